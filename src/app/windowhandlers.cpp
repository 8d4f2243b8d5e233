// The controls' event handlers: each hands its event to the engine. Only the
// pump panel's showing and hiding is the window's own.

#include "app/ttestform.h"

#include "run/runengine.h"

#include <QFrame>
#include <QPlainTextEdit>

void TTestForm::FormCreate()
{
    mmo1->clear();
    m_engine->create();
}

void TTestForm::btnStartClick() { m_engine->start(); }

void TTestForm::btnStopClick() { m_engine->stop(); }

void TTestForm::BitBtn1Click()
{
    m_engine->close();
    close();
}

void TTestForm::StrClick() { m_engine->switchDisplayMode(); }

void TTestForm::cmbBAUDChange() { m_engine->changeBaudRate(); }

void TTestForm::cmbCOMMSChange() { m_engine->repairComPortBox(); }

void TTestForm::cmbLPTPORTChange() { m_engine->repairLptPortBox(); }

void TTestForm::cmbLOOPChange() { m_engine->selectLoopInBox(); }

void TTestForm::chkAutoSMouseUp() { m_engine->applyAutoSwitch(); }

void TTestForm::btnLastClick() { m_engine->restoreSavedSetup(); }

void TTestForm::btn1Click() { m_engine->startPumpPoll(); }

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
