#pragma once
// The tool as the operator runs it: the real window, shown on the offscreen
// platform, in a temporary program directory whose settings file maps COM1 to
// the benchmark's pseudo-terminal and the I/O ports to a plain file. Runs are
// driven by clicks on the window's own controls; time passes in a blocking event
// loop, so the idle-driven cycle runs exactly as in the program.

#include "app/ttestform.h"
#include "support/programdir.h"
#include "support/ptypair.h"
#include "support/recordingui.h"

#include <QJsonObject>
#include <functional>
#include <memory>

class ToolRig {
public:
    explicit ToolRig(const QString &testSlavePath);
    ~ToolRig();

    TTestForm &form() { return *m_form; }
    // The program directory: its settings file maps COM1 to the test line.
    QString programDir() const { return m_dir.path(); }
    const RecordingUi &ui() const { return m_ui; }

    // Start in single-character or string mode, loop switching off.
    void start(bool stringMode);
    // Switch the display mode during a run, as a click on "Send String" does.
    void setStringMode(bool stringMode);
    // Show the pump panel, tick "Send String" and press "Test".
    void startPumpPoll();
    void stop();

    // Lets the event loop run (blocking between events) for this long.
    void runFor(double seconds);
    // Runs the event loop until done() holds or the time is up; gives done().
    bool runUntil(const std::function<bool()> &done, double timeoutSeconds);

    std::int64_t exchanges() const;
    // The one timed window of the benchmark's lanes: the event loop runs for
    // this long, and what the run did in it comes back.
    struct Timed {
        std::int64_t exchanges = 0;
        std::int64_t errors = 0;
        double seconds = 0;
        double cpuUser = 0;
        double cpuSys = 0;

        void add(const Timed &t)
        {
            exchanges += t.exchanges;
            errors += t.errors;
            seconds += t.seconds;
            cpuUser += t.cpuUser;
            cpuSys += t.cpuSys;
        }
        double perSecond() const { return seconds > 0 ? double(exchanges) / seconds : 0.0; }
    };
    Timed measureFor(double seconds);
    // Lines in the log that begin with this text.
    int logLinesStartingWith(const QString &text) const;
    // What the operator was shown and the log's last lines, to check a run by.
    QJsonObject diagnostics() const;

private:
    void tickStr(bool checked);

    ProgramDir m_dir;
    PtyPair m_loopPty;
    RecordingUi m_ui;
    std::unique_ptr<TTestForm> m_form;
};
