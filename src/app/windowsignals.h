#pragma once
// SIGINT, SIGTERM and SIGHUP to the window program. During a run the run
// record is written, ending "interrupted", and the program ends at once with
// 128 + the signal's number; Close is not run, so no port is written and no
// setup saved. Outside a run the signal ends the program as it always did.

#include "core/signalwatch.h"

#include <QObject>

class RunRecorder;

class WindowSignals : public QObject {
    Q_OBJECT
public:
    explicit WindowSignals(RunRecorder &recorder, QObject *parent = nullptr);

private:
    void onSignal(int signalNumber);

    RunRecorder &m_recorder;
    SignalWatch m_watch;
};
