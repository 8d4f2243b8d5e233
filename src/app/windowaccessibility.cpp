// What a screen reader says of the window's controls: each caption tied to
// its control, a name for every box that has no caption of its own.

#include "app/ttestform.h"

#include "app/widgets/growinglineedit.h"
#include "app/widgets/leddisplay.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

void TTestForm::describeForAssistiveTechnology()
{
    const std::initializer_list<std::pair<QLabel *, QWidget *>> captions{
        {lbl1, cmbBAUD},  {lblPORT, cmbCOMMS}, {lblLPT, cmbLPTPORT}, {lbl2, cmbLOOP}, {lbl9, edtPPort},
        {lbl4, ledDisp1}, {lbl5, ledDisp2},    {lblblb, edtPmp},     {lbl7, edt2},    {lbl8, edtLoop},
    };
    for (const auto &[caption, control] : captions)
        caption->setBuddy(control);

    // The caption above the override address runs on into its example.
    edtPPort->setAccessibleName(QStringLiteral("Override IO Port Address"));
    edt1->setAccessibleName(QStringLiteral("Auto Switch Seconds"));
    edt3->setAccessibleName(QStringLiteral("Increase By"));
    edtp->setAccessibleName(QStringLiteral("Loop Port Switches"));
    ledDisp1->setAccessibleName(QStringLiteral("Error Count"));
    ledDisp2->setAccessibleName(QStringLiteral("Pass Count"));
    edtSTX->setAccessibleName(QStringLiteral("Transmit String"));
    edtSRX->setAccessibleName(QStringLiteral("Receive String"));
    mmo1->setAccessibleName(QStringLiteral("Log"));
    for (int n = 1; n <= 26; ++n) {
        cell(QStringLiteral("edtTX"), n)->setAccessibleName(QStringLiteral("Transmit %1").arg(n));
        cell(QStringLiteral("edtR"), n)->setAccessibleName(QStringLiteral("Receive %1").arg(n));
    }
}
