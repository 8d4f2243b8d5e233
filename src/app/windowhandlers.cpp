// The controls' event handlers: each hands its event to the engine. Only the
// pump panel's showing and hiding is the window's own.

#include "app/ttestform.h"

#include "run/runengine.h"

#include <QFrame>
#include <QPlainTextEdit>

void TTestForm::FormCreate()
{
    mmo1->clear();
    engine().create();
}

void TTestForm::btnStartClick() { engine().start(); }

void TTestForm::btnStopClick() { engine().stop(); }

void TTestForm::BitBtn1Click()
{
    engine().close();
    close();
}

void TTestForm::StrClick() { engine().switchDisplayMode(); }

// An emptied box shows its fallback before the run reads it.
void TTestForm::cmbBAUDChange()
{
    restoreEmptiedBox(cmbBAUD, QStringLiteral("9600"));
    engine().changeBaudRate();
}

void TTestForm::cmbCOMMSChange() { restoreEmptiedBox(cmbCOMMS, QStringLiteral("1")); }

void TTestForm::cmbLPTPORTChange() { restoreEmptiedBox(cmbLPTPORT, QStringLiteral("1")); }

void TTestForm::cmbLOOPChange()
{
    restoreEmptiedBox(cmbLOOP, QStringLiteral("1"));
    engine().changeLoop();
}

void TTestForm::chkAutoSMouseUp() { engine().changeAutoSwitching(); }

void TTestForm::btnLastClick() { engine().restoreSavedSetup(); }

void TTestForm::btn1Click() { engine().startPumpPoll(); }

void TTestForm::img1DblClick()
{
    if (!pnlGTest->isHidden()) {
        pnlGTest->hide();
        return;
    }
    // Shown away from its design place, above the panels it overlaps.
    pnlGTest->move(183, 162);
    pnlGTest->show();
    pnlGTest->raise();
}
