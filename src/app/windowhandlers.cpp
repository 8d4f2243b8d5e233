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

void TTestForm::cmbBAUDChange() { engine().changeBaudRate(); }

void TTestForm::cmbCOMMSChange() { engine().repairComPortBox(); }

void TTestForm::cmbLPTPORTChange() { engine().repairLptPortBox(); }

void TTestForm::cmbLOOPChange() { engine().selectLoopInBox(); }

void TTestForm::chkAutoSMouseUp() { engine().applyAutoSwitch(); }

void TTestForm::btnLastClick() { engine().restoreSavedSetup(); }

void TTestForm::btn1Click() { engine().startPumpPoll(); }

void TTestForm::img1DblClick()
{
    if (pumpPanelShown()) {
        pnlGTest->hide();
        return;
    }
    // Shown away from its design place, above the panels it overlaps.
    pnlGTest->move(183, 162);
    pnlGTest->show();
    pnlGTest->raise();
}
