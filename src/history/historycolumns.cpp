/*
 * Two tables tie the history database to the JSON run record: one for a run, one for each of its
 * loops. An entry gives a column name, the slash-separated path of its value in the JSON, the kind
 * of value and, for some, what a null means for the JSON. The code here only holds the tables and
 * reads or writes nothing itself, so a change to an entry changes the mapping for whatever uses
 * the table.
 */
#include "history/historycolumns.h"

namespace {
using K = JsonColumn::Kind;
using N = JsonColumn::WhenNull;
} // namespace

namespace HistoryColumns {

// The path "counters/start/nPassCount" names the member nPassCount within start within counters,
// and its column is start_pass_count. Column names are flat, so the two sides often differ, as
// with operator_name and "operator".
const JsonColumns &run()
{
    // Columns under the same parent carry the same null setting, as both "end" entries do with
    // NullParent; keep it so when adding one, or the parent would get two conflicting rules.
    static const JsonColumns columns{
        {"format", "format", K::Integer},
        {"tool_name", "tool/name", K::Text},
        {"tool_version", "tool/version", K::Text},
        {"tool_commit", "tool/commit", K::Text},
        {"host", "host", K::Text},
        {"station", "station", K::Text, N::OmitParent},
        {"process_pid", "process/pid", K::Integer, N::OmitParent},
        {"process_boot_id", "process/bootId", K::Text, N::OmitParent},
        {"start_utc", "start/utc", K::Text},
        {"start_local", "start/local", K::Text},
        {"end_utc", "end/utc", K::Text, N::NullParent},
        {"end_local", "end/local", K::Text, N::NullParent},
        {"ending", "ending", K::Text},
        {"duration_seconds", "durationSeconds", K::Real, N::OmitParent},
        {"setup_changes_not_kept", "setupChangesNotKept", K::Integer},
        {"devices", "devices", K::JsonText},
        {"line_rate", "lineRate", K::Text, N::OmitParent},
        {"start_pass_count", "counters/start/nPassCount", K::Integer},
        {"start_error_count", "counters/start/nErrorCount", K::Integer},
        {"end_pass_count", "counters/end/nPassCount", K::Integer},
        {"end_error_count", "counters/end/nErrorCount", K::Integer},
        {"passes_not_on_counter", "counters/notOnCounters/passes", K::Integer, N::OmitParent},
        {"errors_not_on_counter", "counters/notOnCounters/errors", K::Integer, N::OmitParent},
        {"current_loop", "currentLoop", K::Text},
        {"unit", "unit", K::Text, N::OmitParent},
        {"part", "part", K::Text, N::OmitParent},
        {"operator_name", "operator", K::Text, N::OmitParent},
        {"verdict_passed", "verdict/passed", K::Bool, N::OmitParent},
        {"result", "result", K::Text, N::OmitParent},
        {"batch_options", "batchOptions", K::JsonText, N::OmitParent},
    };
    // Built on the first call and kept until the program ends, so the reference may be held.
    return columns;
}

// The certificate's query reads exchanges, errors, error_rate_percent, verdict_passed and
// verdict_reason by these very names, so a renamed column has to be changed there too. The label,
// row_order and run_id it also uses are not in this table.
const JsonColumns &loop()
{
    // The nested "selected/first" and "selected/last" are parents of their own: their times may be
    // null while "selected/times" beside them has no null setting.
    static const JsonColumns columns{
        {"loop_number", "loop", K::Integer},
        {"switched", "switched", K::Bool, N::OmitParent},
        {"exchanges", "exchanges", K::Integer},
        {"passes", "passes", K::Integer},
        {"errors", "errors", K::Integer},
        {"error_rate_percent", "errorRatePercent", K::Real},
        {"time_outs", "errorKinds/timeOut", K::Integer},
        {"mismatches", "errorKinds/mismatch", K::Integer},
        {"short_replies", "errorKinds/shortReply", K::Integer},
        {"not_sent", "errorKinds/notSent", K::Integer},
        {"abandoned", "abandoned", K::Integer},
        {"round_trip_count", "roundTripUs/count", K::Integer},
        {"round_trip_min_us", "roundTripUs/min", K::Integer},
        {"round_trip_median_us", "roundTripUs/median", K::Integer},
        {"round_trip_p99_us", "roundTripUs/p99", K::Integer},
        {"round_trip_max_us", "roundTripUs/max", K::Integer},
        {"frame_errors", "lineErrors/frame", K::Integer, N::NullParent},
        {"parity_errors", "lineErrors/parity", K::Integer, N::NullParent},
        {"overruns", "lineErrors/overrun", K::Integer, N::NullParent},
        {"breaks", "lineErrors/break", K::Integer, N::NullParent},
        {"buffer_overruns", "lineErrors/bufferOverrun", K::Integer, N::NullParent},
        {"bytes_sent", "bytesSent", K::Integer},
        {"bytes_received", "bytesReceived", K::Integer},
        {"first_error_utc", "firstError/utc", K::Text, N::NullParent},
        {"first_error_local", "firstError/local", K::Text, N::NullParent},
        {"last_error_utc", "lastError/utc", K::Text, N::NullParent},
        {"last_error_local", "lastError/local", K::Text, N::NullParent},
        {"times_selected", "selected/times", K::Integer},
        {"first_selected_utc", "selected/first/utc", K::Text, N::NullParent},
        {"first_selected_local", "selected/first/local", K::Text, N::NullParent},
        {"last_selected_utc", "selected/last/utc", K::Text, N::NullParent},
        {"last_selected_local", "selected/last/local", K::Text, N::NullParent},
        {"verdict_passed", "verdict/passed", K::Bool, N::OmitParent},
        {"verdict_reason", "verdict/reason", K::Text, N::OmitParent},
    };
    return columns;
}

} // namespace HistoryColumns
