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

// What a run came to, told apart from how it ended: the unit passed or
// failed its limits, the bench failed (a port lost or never opened, a loop
// selection refused), or the run was cut short (a signal) before a verdict.
enum class RunResult : std::uint8_t { Passed, Failed, Error, Aborted };
// "passed", "failed", "error", "aborted"
QString runResultText(RunResult result);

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
    // The bench as the plant names it ([HISTORY] Station=), the host name
    // unless set.
    QString station;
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
    std::optional<QString> unit; // the window's "Unit under test" or batch mode's --unit
    std::optional<QString> part; // the unit's part number, when named
    std::optional<QString> operatorName;
    std::vector<Field> batchOptions; // the run's own options: loops, per loop, limits
    std::vector<LoopVerdict> loopVerdicts;
    std::optional<bool> runPassed;
    // Batch mode says it with its verdicts; otherwise it follows from the
    // ending (resultOf()).
    std::optional<RunResult> result;

    // A record for a run starting now on this machine, with this build's
    // version and a new run id.
    static RunRecord startingNow();
    static QString currentBootId();
    // The run's result as the record gives it: the one batch mode set, else
    // an error or abort read from the ending, else the verdict; none for a
    // window run that ended normally, or one still running.
    std::optional<RunResult> resultOf() const;
    void addSetupChange(std::int64_t wallClockMs, const QString &field, const QString &value);
};
