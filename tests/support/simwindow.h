#pragma once
// The window against zqx-sim, for tests that link the app: a program
// directory of its own, the simulator started on it with the test's options,
// and once the simulator is ready the window opened there, telling a
// RecordingUi what the operator would see. The window closes before the
// simulator ends.

#include "app/ttestform.h"
#include "support/programdir.h"
#include "support/recordingui.h"
#include "support/simunit.h"

#include <memory>

struct SimWindow {
    SimWindow(const QString &simPath, const QStringList &simOptions) : sim(simPath, dir, simOptions) {}

    // False when the simulator did not say it was ready within timeoutMs.
    bool open(int timeoutMs)
    {
        if (!sim.waitReady(timeoutMs))
            return false;
        form = std::make_unique<TTestForm>(ui, dir.path());
        return true;
    }

    ProgramDir dir;
    SimUnit sim;
    RecordingUi ui;
    std::unique_ptr<TTestForm> form;
};
