// The controls' event handlers: each hands its event to the engine. Only the
// pump panel's showing and hiding is the window's own.

#include "app/ttestform.h"

#include "run/runengine.h"

#include <QFrame>
#include <QPlainTextEdit>

void TTestForm::FormCreate()
{
    mmo1->clear();
    m_engine->FormCreate();
}

void TTestForm::btnStartClick() { m_engine->btnStartClick(); }

void TTestForm::btnStopClick() { m_engine->btnStopClick(); }

void TTestForm::BitBtn1Click()
{
    m_engine->BitBtn1Click();
    close();
}

void TTestForm::StrClick() { m_engine->StrClick(); }

void TTestForm::cmbBAUDChange() { m_engine->cmbBAUDChange(); }

void TTestForm::cmbCOMMSChange() { m_engine->cmbCOMMSChange(); }

void TTestForm::cmbLPTPORTChange() { m_engine->cmbLPTPORTChange(); }

void TTestForm::cmbLOOPChange() { m_engine->cmbLOOPChange(); }

void TTestForm::chkAutoSMouseUp() { m_engine->chkAutoSMouseUp(); }

void TTestForm::btnLastClick() { m_engine->btnLastClick(); }

void TTestForm::btn1Click() { m_engine->btn1Click(); }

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
