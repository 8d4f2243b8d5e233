// Run control: Start, Stop, Close, the test port's configuration, the idle
// step and the heartbeat, the display-mode switch and the setup boxes.

#include "app/ttestform.h"

#include "app/operatorui.h"
#include "app/widgets/leddisplay.h"
#include "core/conversions.h"
#include "core/errors.h"
#include "loop/intervalrule.h"
#include "ports/apdexceptions.h"
#include "ports/deviceadvice.h"
#include "ports/testserialport.h"
#include "run/idledriver.h"
#include "run/screensaverinhibitor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>


void TTestForm::FormCreate()
{
    mmo1->clear();
    nCellPos = 0;
    nCharPos = 0;
    bLoopSet = false;
    readLoopWait();
    tmr2->setInterval(3000);
    nLoopCnt = 0;
    readOverrideAddress();
}

void TTestForm::btnStartClick()
{
    edtPPort->setEnabled(false);
    edt1->setEnabled(false);
    btnStart->setEnabled(false);
    btnStop->setEnabled(true);
    cmbBAUD->setEnabled(true);
    cmbCOMMS->setEnabled(false);
    cmbLPTPORT->setEnabled(false);
    Str->setEnabled(true);
    chkUseLpt->setEnabled(false);
    chkComm->setEnabled(false);
    btnLast->setEnabled(false);

    bTestRunning = true;
    bLoopActive = true;
    m_testDeviceLost = false;
    CommsSet();

    m_idle->install([this] { guarded([this] { AppIdle(); }); });
    if (!m_messageFilterInstalled) {
        qApp->installEventFilter(this);
        m_messageFilterInstalled = true;
    }
    m_screenSaver->inhibit(QCoreApplication::applicationName(), QStringLiteral("Serial interface test running"));

    tmr2->setInterval(tmr2IntervalFor(edt1->text()));
    if (chkAutoS->isChecked() && chkComm->isChecked()) {
        edtp->setVisible(true);
        edtf->setVisible(true);
    }
    SetLoop(StrToInt(cmbLOOP->currentText()));
    bPortReleased = false;

    log(QStringLiteral("Saving Current Config "));
    SaveRegistry();
    log(QStringLiteral("Current Config Saved "));
}

void TTestForm::releaseTestPort()
{
    if (!bPortReleased) {
        try {
            if (TestCom->Open()) {
                TestCom->FlushInBuffer();
                TestCom->FlushOutBuffer();
                TestCom->RemoveAllTriggers();
            }
        } catch (...) {
            // Releasing never fails Stop or Close.
        }
    }
    bPortReleased = true;
}

void TTestForm::btnStopClick()
{
    if (chkAutoS->isChecked())
        tmr2->stop();
    m_idle->remove();
    releaseTestPort();
    const std::initializer_list<QWidget *> setup{edtPPort,   edt1, chkComm,   cmbBAUD, cmbCOMMS,
                                                 cmbLPTPORT, Str,  chkUseLpt, btnLast};
    for (QWidget *w : setup)
        w->setEnabled(true);
    bTestRunning = false;
    bLoopActive = false;
    btnStart->setEnabled(true);
    btnStop->setEnabled(false);
}

void TTestForm::BitBtn1Click()
{
    // From here on the program ends: the close() below must not run Close a
    // second time, and a wait this ran inside gives up without another step.
    m_ending = true;
    tmr2->stop();
    m_idle->remove();
    releaseTestPort();
    close();
    endProgram(0);
}

void TTestForm::CommsSet()
{
    if (TestCom->Open()) {
        TestCom->FlushInBuffer();
        TestCom->FlushOutBuffer();
        TestCom->RemoveAllTriggers();
    }
    TESTHandle = 0;
    TestCom->setBaud(StrToInt(cmbBAUD->currentText()));
    TestCom->setDataBits(8);
    TestCom->setParity(pumpPanelShown() ? TParity::pEven : TParity::pNone);
    TestCom->setStopBits(1);
    TestCom->setComNumber(StrToInt(cmbCOMMS->currentText()));
    log(QStringLiteral("Using Com Port ") + cmbCOMMS->currentText());
    log(QStringLiteral("Baud Set To ") + cmbBAUD->currentText());

    bLoopActive = false;
    try {
        if (!TestCom->Open())
            TestCom->setOpen(true);
        TESTHandle = TestCom->AddTimerTrigger();
    } catch (const EOpenComm &e) {
        // A device that went away during this run and is not back: reported
        // as its loss was, and the window keeps its counts.
        if (m_testDeviceLost)
            throw ECommError(QStringLiteral("Test port COM%1 (%2): %3").arg(cmbCOMMS->currentText(), e.device(), e.reason()));
        // Without its test port the tool has nothing to do: it ends without a
        // message box, but says on standard error what it could not open.
        m_ui.diagnostic(QStringLiteral("vodrik2: cannot open test port COM%1 (%2): %3%4")
                            .arg(cmbCOMMS->currentText(), e.device(), e.reason(), permissionAdvice(e.device())));
        endProgram(0);
        throw EAbort();
    }
    bLoopActive = true;
}

void TTestForm::AppIdle()
{
    if (!bLoopActive || !bLoopSet)
        return;
    bLoopActive = false;
    DataRequest();
    if (m_ending)
        return; // Close inside the exchange: nothing more runs
    if (pumpPanelShown())
        sweepStep();
    bLoopActive = true;
    showCounters();
}

void TTestForm::showCounters()
{
    const QString passes = QString::number(nPassCount);
    const QString errors = QString::number(nErrorCount);
    if (passes == ledDisp2->caption() && errors == ledDisp1->caption())
        return;
    ledDisp2->setCaption(passes);
    ledDisp1->setCaption(errors);
    // A changed counter brings the next step at once, as its repaint would;
    // an unchanged one leaves the thread asleep.
    m_idle->wake();
}

bool TTestForm::AppMessage(QObject *, QEvent *)
{
    // The desktop's screen-saver request does not come as an event here; the
    // tool keeps it off through the session bus from the first Start on.
    return false;
}

bool TTestForm::eventFilter(QObject *watched, QEvent *event)
{
    return AppMessage(watched, event) || QWidget::eventFilter(watched, event);
}

void TTestForm::tmr1Timer()
{
    if (m_ending)
        return;
    m_idle->handleMessage();
}

void TTestForm::StrClick()
{
    const bool running = !btnStart->isEnabled();
    if (running)
        tmr1->stop();
    tmr2->stop();
    const bool stringMode = Str->isChecked();
    edtSRX->setVisible(stringMode);
    edtSTX->setVisible(stringMode);
    for (int n = 1; n <= 26; ++n) {
        QLineEdit *tx = cell(QStringLiteral("edtTX"), n);
        QLineEdit *rx = cell(QStringLiteral("edtR"), n);
        tx->setVisible(!stringMode);
        rx->setVisible(!stringMode);
        if (!stringMode) {
            tx->clear();
            rx->clear();
        }
    }
    if (running)
        tmr1->start();
    tmr2->start();
    if (bTestRunning)
        SaveRegistry();
}

void TTestForm::cmbBAUDChange()
{
    const bool running = !btnStart->isEnabled();
    if (running)
        tmr1->stop();
    if (cmbBAUD->currentText().isEmpty())
        cmbBAUD->setEditText(QStringLiteral("9600"));
    if (running) {
        if (TestCom->Open()) {
            TestCom->FlushInBuffer();
            TestCom->FlushOutBuffer();
            TestCom->RemoveAllTriggers();
        }
        CommsSet();
        tmr1->start();
    }
    if (bTestRunning)
        SaveRegistry();
}

void TTestForm::cmbCOMMSChange()
{
    if (cmbCOMMS->currentText().isEmpty())
        cmbCOMMS->setEditText(QStringLiteral("1"));
}

void TTestForm::cmbLPTPORTChange()
{
    if (cmbLPTPORT->currentText().isEmpty())
        cmbLPTPORT->setEditText(QStringLiteral("1"));
}
