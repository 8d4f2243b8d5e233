// The setup as the engine reads it: the controls' texts and check states, at
// the moment it asks.

#include "app/ttestform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>

QString TTestForm::baudText() const { return cmbBAUD->currentText(); }
void TTestForm::setBaudText(const QString &text) { cmbBAUD->setEditText(text); }
QString TTestForm::comPortText() const { return cmbCOMMS->currentText(); }
void TTestForm::setComPortText(const QString &text) { cmbCOMMS->setEditText(text); }
QString TTestForm::lptPortText() const { return cmbLPTPORT->currentText(); }
void TTestForm::setLptPortText(const QString &text) { cmbLPTPORT->setEditText(text); }
QString TTestForm::overrideAddressText() const { return edtPPort->text(); }
void TTestForm::setOverrideAddressText(const QString &text) { edtPPort->setText(text); }
// The combo boxes raise their change handlers for the operator's edits only,
// so the program's own writes stay silent.
QString TTestForm::loopText() const { return cmbLOOP->currentText(); }
void TTestForm::setLoopText(const QString &text) { cmbLOOP->setEditText(text); }
bool TTestForm::loopSwitching() const { return chkUseLpt->isChecked(); }
void TTestForm::setLoopSwitching(bool on) { chkUseLpt->setChecked(on); }
bool TTestForm::comSwitching() const { return chkComm->isChecked(); }
void TTestForm::setComSwitching(bool on) { chkComm->setChecked(on); }
bool TTestForm::autoSwitch() const { return chkAutoS->isChecked(); }
void TTestForm::setAutoSwitch(bool on) { chkAutoS->setChecked(on); }
QString TTestForm::intervalText() const { return edt1->text(); }
QString TTestForm::switchCountText() const { return edtp->text(); }
void TTestForm::setSwitchCountText(const QString &text) { edtp->setText(text); }
bool TTestForm::stringMode() const { return Str->isChecked(); }
// A changed state raises StrClick, as the operator's click would.
void TTestForm::setStringMode(bool on) { Str->setChecked(on); }
bool TTestForm::pumpPanelShown() const { return !pnlGTest->isHidden(); }
QString TTestForm::pumpNumberText() const { return edtPmp->text(); }
QString TTestForm::pumpBaudText() const { return edt2->text(); }
void TTestForm::setPumpBaudText(const QString &text) { edt2->setText(text); }
QString TTestForm::sweepStepText() const { return edt3->text(); }
bool TTestForm::sweepIncrease() const { return chkInc->isChecked(); }
QString TTestForm::sweepLoopsText() const { return edtLoop->text(); }
