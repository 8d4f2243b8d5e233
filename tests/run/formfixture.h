#pragma once
// One window wired to a pseudo-terminal test port with an echoing far end (see
// EchoBench). A message box or error report the test never looked at fails
// the test.

#include "app/ttestform.h"
#include "run/runengine.h"
#include "support/echobench.h"
#include "support/runengineprobe.h"
#include "support/waituntil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

// Single characters, the loops stepped automatically through the loop port
// (COM2) every `interval` minutes; after each switch the engine waits
// `loopWaitMs` (the LoopWait setting) before it goes on.
inline void stepLoopsThroughLoopPort(TTestForm &w, const QString &interval, std::int32_t loopWaitMs)
{
    w.Str->setChecked(false);
    w.chkUseLpt->setChecked(true);
    w.chkComm->setChecked(true);
    w.cmbLPTPORT->setEditText(QStringLiteral("2"));
    w.chkAutoS->setChecked(true);
    w.edt1->setText(interval);
    RunEngineProbe::setMillDelay(w.engine(), loopWaitMs);
}

// The echoing bench with a silent loop port as COM2, and the window on it.
struct FormFixture : EchoBench {
    PtyPair loopPty;
    std::unique_ptr<TTestForm> form;

    FormFixture()
    {
        mapPorts({{2, loopPty.slavePath()}});
        form = std::make_unique<TTestForm>(ui, dir.path());
    }
    ~FormFixture()
    {
        form.reset();
        ui.failOnUnseen();
    }
    FormFixture(const FormFixture &) = delete;
    FormFixture &operator=(const FormFixture &) = delete;

    QStringList logLines() const { return form->mmo1->toPlainText().split(u'\n'); }
    QString cellText(const char *prefix, int n) const { return form->cell(QLatin1String(prefix), n)->text(); }
    // Start with the port open and the loop counted as set, no switching.
    void startWithoutSwitching()
    {
        form->chkUseLpt->setChecked(false);
        form->btnStart->click();
    }
    bool waitForPasses(int count, int timeoutMs = 20000)
    {
        return waitUntil([&] { return form->engine().snapshot().passes >= count; }, timeoutMs);
    }
};
