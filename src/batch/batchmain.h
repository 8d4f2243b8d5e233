#pragma once
// The front end without a display: batch mode, the port listing, --help and
// --version. Creates its own QCoreApplication.

#include "batch/batchoptions.h"

int batchMain(int argc, char **argv, const BatchOptions &options);
