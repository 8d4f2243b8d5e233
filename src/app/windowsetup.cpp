// The setup as the engine reads it: the controls' texts and check states, at
// the moment it asks; and what the run changed in it, shown in the controls.

#include "app/ttestform.h"

#include "run/savedsetupkeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QSignalBlocker>

SetupNumber TTestForm::baud() const { return SetupNumber::typed(cmbBAUD->currentText()); }
SetupNumber TTestForm::comPort() const { return SetupNumber::typed(cmbCOMMS->currentText()); }
SetupNumber TTestForm::lptPort() const { return SetupNumber::typed(cmbLPTPORT->currentText()); }
QString TTestForm::overrideAddress() const { return edtPPort->text(); }
SetupNumber TTestForm::loop() const { return SetupNumber::typed(cmbLOOP->currentText()); }
bool TTestForm::loopSwitching() const { return chkUseLpt->isChecked(); }
bool TTestForm::comSwitching() const { return chkComm->isChecked(); }
bool TTestForm::autoSwitch() const { return chkAutoS->isChecked(); }
QString TTestForm::switchInterval() const { return edt1->text(); }
bool TTestForm::stringMode() const { return Str->isChecked(); }
bool TTestForm::pumpPanelShown() const { return !pnlGTest->isHidden(); }
SetupNumber TTestForm::pumpNumber() const { return SetupNumber::typed(edtPmp->text()); }
SetupNumber TTestForm::pumpBaud() const { return SetupNumber::typed(edt2->text()); }
SetupNumber TTestForm::sweepStep() const { return SetupNumber::typed(edt3->text()); }
bool TTestForm::sweepIncrease() const { return chkInc->isChecked(); }
SetupNumber TTestForm::sweepLoops() const { return SetupNumber::typed(edtLoop->text()); }

// The combo boxes raise their change handlers for the operator's edits only,
// so the program's own writes stay silent.
void TTestForm::setLoopText(const QString &text) { cmbLOOP->setEditText(text); }

void TTestForm::showSwitchCount(std::int32_t count)
{
    edtp->setText(QString::number(count));
    repaintNow(edtp);
}

void TTestForm::showSweepBaud(std::int32_t baud)
{
    edt2->setText(QString::number(baud));
    cmbBAUD->setEditText(edt2->text());
    repaintNow(cmbBAUD);
    repaintNow(edt2);
}

void TTestForm::showBaud(const QString &text) { cmbBAUD->setEditText(text); }

void TTestForm::showLoopStep(std::int32_t loop) { cmbLOOP->setEditText(QString::number(loop)); }

void TTestForm::showLoopSwitchingOff() { chkUseLpt->setChecked(false); }

void TTestForm::showOverrideAddress(const QString &text) { edtPPort->setText(text); }

void TTestForm::showRestoredSetup(const SavedSetup &setup)
{
    cmbBAUD->setEditText(setup.baud);
    cmbCOMMS->setEditText(setup.comPort);
    cmbLPTPORT->setEditText(setup.lptPort);
    edtPPort->setText(setup.overrideAddress);
    cmbLOOP->setEditText(setup.loop);
    chkComm->setChecked(setup.comSwitching);
    chkAutoS->setChecked(setup.autoSwitch);
    {
        // The run switches the display itself: no click handler here.
        const QSignalBlocker quiet(Str);
        Str->setChecked(setup.stringMode);
    }
    chkUseLpt->setChecked(setup.loopSwitching);
}

void TTestForm::restoreEmptiedBox(QComboBox *box, const QString &text)
{
    if (box->currentText().isEmpty())
        box->setEditText(text);
}
