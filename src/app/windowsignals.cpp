#include "app/windowsignals.h"

#include "stats/runrecorder.h"

#include <csignal>

WindowSignals::WindowSignals(RunRecorder &recorder, QObject *parent)
      : QObject(parent), m_recorder(recorder), m_watch{SIGINT, SIGTERM, SIGHUP}
{
    connect(&m_watch, &SignalWatch::raised, this, &WindowSignals::onSignal);
}

void WindowSignals::onSignal(int signalNumber)
{
    if (!m_recorder.recording())
        SignalWatch::endAsUncaught(signalNumber);
    try {
        m_recorder.interrupt();
    } catch (...) {
        // The program ends either way; a record that failed was said on stderr.
    }
    SignalWatch::exitNow(128 + signalNumber);
}
