#pragma once
// A run as the engine would report it, for the record tests, the writer child
// and the documentation's sample: loops 1 to 8 switched through the loop port
// every 3 s, a faulty loop 5, the baud rate changed once during the run.

#include "support/syntheticrun.h"

using SampleRun = RecordedRun;

SampleRun sampleRun();
