#pragma once
// How run records of each format name what the history stores, in one table
// so a new format is one place to change.
//
// Format 1 records carry no run id: the id is derived from the host and the
// start, which stay the same in every periodic write of a run. The window's
// format 1 records name their setup fields in words ("baud", "string mode" =
// "on"); the history keeps the saved-settings keys ("Baud", "SendString" =
// "Y") for every record, so the same question finds window and batch runs.

#include <QJsonObject>
#include <QString>

namespace RecordFormat {

// The field holding the run id in records that carry one.
inline constexpr auto kRunIdField = "runId";
// The newest format this build reads; a record of a later one is refused.
inline constexpr int kNewestFormat = 2;

// The setup key as the history stores it ("baud" -> "Baud"); keys without a
// mapping are kept as they are.
QString setupKey(const QString &recordKey);
// The value as the history stores it: switches as "Y"/"N".
QString setupValue(const QString &storedKey, const QString &recordValue);

// The record's run id, or the stable id derived from it when it has none.
QString runIdOf(const QJsonObject &record);

} // namespace RecordFormat

namespace RecordFormat {
// "window" or "batch": the record's own "mode" when it names one; batch
// records of format 1 are known by their "Loops" setup field or verdict.
QString modeOf(const QJsonObject &record);

// A run's setup as the history keeps it, once per distinct setup: the
// object as compact JSON (keys in order), and its key in the setups table.
QString setupText(const QJsonObject &setup);
QString setupKeyOf(const QString &setupText);
} // namespace RecordFormat
