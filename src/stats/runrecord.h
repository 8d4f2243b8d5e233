#pragma once
// What a run record holds besides the statistics: who made it, when, how the
// run ended, the setup and its changes, the devices, the window's counters,
// and for batch runs the unit, the operator and the verdicts. A plain struct
// that the engine (or batch mode) fills in; RunRecordWriter writes it with a
// LoopStatistics beside it.

#include "run/runend.h"
#include "stats/loopkey.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The record's word for it: "running", "stopped", "port lost"...
QString runEndText(RunEnd ending);

struct RunRecord {
    struct Field {
        QString field;
        QString value;
    };
    struct SetupChange {
        std::int64_t wallClockMs = 0;
        QString field;
        QString value;
    };
    struct Device {
        QString role; // "test port", "loop port", "port output"
        QString device; // as resolved, e.g. "COM3 /dev/ttyUSB0"
    };
    struct Counters {
        std::int32_t nPassCount = 0;
        std::int32_t nErrorCount = 0;
    };
    struct LoopVerdict {
        LoopKey loop;
        bool passed = true;
        QString reason; // why it failed, e.g. "3 errors (time-out 3) over 0"
    };

    // Setup changes kept per run; later ones are only counted, so a run that
    // changes its setup endlessly keeps a bounded record.
    static constexpr std::size_t kSetupChangeLimit = 1000;

    // Names this run in every write of its record, and later in the run
    // history: a UUID without braces.
    QString runId;
    QString toolVersion; // toolVersion() and toolCommit() unless a test says otherwise
    QString toolCommit;
    QString host;
    // The process that makes the record: with the host, a later program
    // tells a run still going from one whose process is gone.
    qint64 pid = 0;
    QString bootId; // /proc/sys/kernel/random/boot_id; empty when unknown
    QDateTime started;
    std::optional<QDateTime> ended; // absent while running
    RunEnd ending = RunEnd::Running;
    std::vector<Field> setup; // the saved-setup keys and Interval, as the controls held them at Start
    std::vector<SetupChange> setupChanges;
    std::int64_t setupChangesNotKept = 0;
    std::vector<Device> devices;
    // "asked 5787, line 5791" when the test port's driver made another rate.
    std::optional<QString> lineRate;
    Counters countersAtStart;
    Counters countersAtEnd;
    // Batch mode only.
    std::optional<QString> unit;
    std::optional<QString> operatorName;
    std::vector<Field> batchOptions; // the run's own options: loops, per loop, limits
    std::vector<LoopVerdict> loopVerdicts;
    std::optional<bool> runPassed;

    // A record for a run starting now on this machine, with this build's
    // version and a new run id.
    static RunRecord startingNow();
    static QString currentBootId();
    void addSetupChange(std::int64_t wallClockMs, const QString &field, const QString &value);
};
