// What the engine shows, painted by the window.

#include "app/ttestform.h"

#include "app/paintpacer.h"
#include "app/widgets/growinglineedit.h"
#include "app/widgets/leddisplay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

void TTestForm::log(const QString &line) { mmo1->appendPlainText(line); }

void TTestForm::showRunState(RunState state)
{
    QWidget *focused = focusWidget();
    switch (state) {
    case RunState::Running:
        // Locked except the baud rate, the string mode, the loop and the
        // automatic switching.
        for (QWidget *w : std::initializer_list<QWidget *>{edtPPort, edt1, btnStart})
            w->setEnabled(false);
        btnStop->setEnabled(true);
        cmbBAUD->setEnabled(true);
        cmbCOMMS->setEnabled(false);
        cmbLPTPORT->setEnabled(false);
        Str->setEnabled(true);
        for (QWidget *w : std::initializer_list<QWidget *>{chkUseLpt, chkComm, btnLast})
            w->setEnabled(false);
        break;
    case RunState::Stopped:
        for (QWidget *w : std::initializer_list<QWidget *>{edtPPort, edt1, chkComm, cmbBAUD, cmbCOMMS, cmbLPTPORT, Str,
                                                           chkUseLpt, btnLast})
            w->setEnabled(true);
        btnStart->setEnabled(true);
        btnStop->setEnabled(false);
        break;
    case RunState::Ready:
    case RunState::Ended:
        break;
    }
    // A control that was just greyed loses the keyboard to the button that
    // now acts (Stop after Start, Start after Stop), not to the next control
    // in the chain, a read-only line.
    if (focused && !focused->isEnabled()) {
        if (state == RunState::Running)
            btnStop->setFocus(Qt::OtherFocusReason);
        else if (state == RunState::Stopped)
            btnStart->setFocus(Qt::OtherFocusReason);
    }
}

void TTestForm::showCounters(std::int32_t errors, std::int32_t passes)
{
    ledDisp2->setCaption(QString::number(passes));
    ledDisp1->setCaption(QString::number(errors));
}

void TTestForm::showTransmitCell(std::int32_t n, const QString &text)
{
    if (QLineEdit *tx = cell(QStringLiteral("edtTX"), n))
        m_paintPacer->setTextInFrame(tx, text);
}

void TTestForm::showReceiveCell(std::int32_t n, const QString &text)
{
    if (QLineEdit *rx = cell(QStringLiteral("edtR"), n))
        m_paintPacer->setTextInFrame(rx, text);
}

void TTestForm::showTransmitString(const QString &text) { edtSTX->setText(text); }

// Each step of the received line is painted as it happens; the display shows
// the steps of one frame together, and the last one before the next block
// goes out.
void TTestForm::clearReceiveString()
{
    edtSRX->startGrowth();
    m_paintPacer->paintInFrame(edtSRX, edtSRX->rect(), edtSRX->rect());
}

void TTestForm::appendReceiveString(const QString &text)
{
    // The whole line goes to the screen with the frame: a step may have
    // moved its pixels along.
    GrowingLineEdit::Move move;
    const QRect part = edtSRX->grow(text, &move);
    if (!edtSRX->paintsGrowth(part)) {
        m_paintPacer->paintInFrame(edtSRX, part, edtSRX->rect(), move.area, move.dx);
        return;
    }
    m_paintPacer->paintInFrame(edtSRX, part, edtSRX->rect(), move.area, move.dx,
                               [this](QPainter &painter, const QRect &area) { edtSRX->paintGrowth(painter, area); });
}

void TTestForm::finishReceiveString()
{
    edtSRX->endGrowth();
    m_paintPacer->presentPainted();
}

void TTestForm::showDisplayMode(bool stringMode)
{
    edtSRX->setVisible(stringMode);
    edtSTX->setVisible(stringMode);
    for (int n = 1; n <= 26; ++n) {
        QLineEdit *tx = cell(QStringLiteral("edtTX"), n);
        QLineEdit *rx = cell(QStringLiteral("edtR"), n);
        tx->setVisible(!stringMode);
        rx->setVisible(!stringMode);
        if (!stringMode) {
            m_paintPacer->dropHeldText(tx);
            m_paintPacer->dropHeldText(rx);
            tx->clear();
            rx->clear();
        }
    }
}

void TTestForm::showSwitchCounters()
{
    edtp->setVisible(true);
    edtf->setVisible(true);
}

void TTestForm::showSavedSettingsFound(bool found) { btnLast->setEnabled(found); }
