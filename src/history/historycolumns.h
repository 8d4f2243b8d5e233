#pragma once
// Which record field goes to which column of the runs and loops tables.

#include "history/jsoncolumns.h"

namespace HistoryColumns {
// The record's own fields kept in a run's row (the derived ones, such as the
// run id, the mode and the baud, are the store's).
const JsonColumns &run();
// Every figure of a loop's row (and of the total).
const JsonColumns &loop();
} // namespace HistoryColumns
