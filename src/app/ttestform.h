#pragma once
// The tool's one window. How a Start becomes exchanges:
//
//   btnStartClick -> CommsSet opens TestCom -> SetLoop selects the loop
//   -> each time the event queue runs empty the IdleDriver calls AppIdle
//   -> DataRequest -> DataSend writes and dispatches events until the port's
//      TestComTriggerAvail (reply) or TestComTriggerTimer (time-out) ends it
//   -> DataSetup compares and counts -> AppIdle shows the counters, whose
//      repaint wakes the thread for the next step.
//
// The controls are the working state: every handler reads the setup from their
// texts and check states. Handlers live in the file of their subsystem:
// run/runcontrol.cpp, run/exchange.cpp, run/pumppoll.cpp,
// loop/loopselector.cpp, settings/savedsettings.cpp; the construction from the
// layout tables in app/ttestform.cpp.

#include <QByteArray>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class ClickArea;
class IdleDriver;
class LedDisplay;
class LoopSerialPort;
class OperatorUi;
class PaintPacer;
class PortOutput;
class ScreenSaverInhibitor;
class SerialPortsDialog;
class TestSerialPort;
class TIniReg;

class TTestForm : public QWidget {
    Q_OBJECT
public:
    // programDir: the program's directory with its trailing separator; the
    // settings file and the COM-number mapping live there.
    TTestForm(OperatorUi &ui, QString programDir, QWidget *parent = nullptr);
    // The same with the port output the parallel-port switch writes through.
    TTestForm(OperatorUi &ui, QString programDir, std::unique_ptr<PortOutput> portOutput, QWidget *parent = nullptr);
    ~TTestForm() override;

    // Top level
    QPushButton *BitBtn1 = nullptr, *btnStart = nullptr, *btnStop = nullptr;
    QCheckBox *Str = nullptr, *chkUseLpt = nullptr;
    QPlainTextEdit *mmo1 = nullptr;
    QFrame *pnlGTest = nullptr, *pnlSetup1 = nullptr, *pnlSetup2 = nullptr;
    QFrame *CoolPanel3 = nullptr, *CoolPanel5 = nullptr;
    // Setup
    QLabel *lbl3 = nullptr, *lbl1 = nullptr, *lblPORT = nullptr, *lblLPT = nullptr, *lbl9 = nullptr, *lbl2 = nullptr;
    QComboBox *cmbBAUD = nullptr, *cmbCOMMS = nullptr, *cmbLPTPORT = nullptr, *cmbLOOP = nullptr;
    QLineEdit *edtPPort = nullptr, *edt1 = nullptr;
    QCheckBox *chkComm = nullptr, *chkAutoS = nullptr;
    // Error Checking
    QLabel *lbl6 = nullptr, *lbl4 = nullptr, *lbl5 = nullptr;
    ClickArea *img1 = nullptr;
    LedDisplay *ledDisp1 = nullptr, *ledDisp2 = nullptr;
    QLineEdit *edtf = nullptr, *edtp = nullptr;
    QPushButton *btnLast = nullptr;
    // Transmit and Receive (the cells edtTX1..26 and edtR1..26 are found by name)
    QLabel *Label11 = nullptr, *Label12 = nullptr;
    QLineEdit *edtSTX = nullptr, *edtSRX = nullptr;
    // Pump panel
    QLabel *lblblb = nullptr, *lbl7 = nullptr, *lbl8 = nullptr;
    QLineEdit *edtPmp = nullptr, *edt3 = nullptr, *edt2 = nullptr, *edtLoop = nullptr;
    QCheckBox *chkInc = nullptr;
    QPushButton *btn1 = nullptr;
    // Components without a place on the screen
    TestSerialPort *TestCom = nullptr;
    LoopSerialPort *LoopPort = nullptr;
    QTimer *tmr1 = nullptr, *tmr2 = nullptr;
    TIniReg *RegistrySetup = nullptr;

    // Fields
    std::array<std::uint8_t, 128> aReceiveData{};
    QByteArray cTxData;
    bool StopIt = false;
    bool CommsOK = false;
    bool bLoopActive = false;
    bool bLoopSet = false;
    quint16 TESTHandle = 0;
    std::int32_t nLoopCnt = 0;
    std::int32_t nMillDelay = 0;

    // Run state shared by the handlers (one window per program)
    bool bTestRunning = false;
    bool bPortReleased = true;
    std::int32_t nPassCount = 0;
    std::int32_t nErrorCount = 0;
    std::int32_t nCellPos = 0;
    std::int32_t nCharPos = 0;

    // Run control
    void FormCreate();
    void btnStartClick();
    void btnStopClick();
    void BitBtn1Click();
    void CommsSet();
    void AppIdle();
    bool AppMessage(QObject *watched, QEvent *event);
    void tmr1Timer();
    void StrClick();
    void cmbBAUDChange();
    void cmbCOMMSChange();
    void cmbLPTPORTChange();
    // Loop-back exchange
    bool DataRequest();
    bool DataSend(std::int32_t Trigger, std::int32_t Delay, const QByteArray &cData);
    bool DataSetup(const QByteArray &cBlock);
    void TestComTriggerAvail(quint16 Count);
    void TestComTriggerTimer(quint16 TriggerHandle);
    // The test port's device went away during the run (a pulled adapter).
    void TestComDeviceLost(const QString &reason);
    // Pump poll
    void img1DblClick();
    void btn1Click();
    // Loop selector
    void SetLoop(std::int32_t nLoop);
    void tmr2Timer();
    void chkAutoSMouseUp();
    void cmbLOOPChange();
    void LoopPortDataAvailable();
    // A loop port left open by a failed switch lost its device.
    void LoopPortDeviceLost(const QString &reason);
    // Saved settings
    void SaveRegistry();
    void btnLastClick();
    // The port picker (F3, or the Setup panel's context menu): opens it or
    // brings it to the front.
    void showSerialPorts();
    SerialPortsDialog *serialPortsDialog() const { return m_serialPortsDialog; }

    // Helpers of the handlers
    void log(const QString &line);
    QLineEdit *cell(const QString &prefix, std::int32_t n) const;
    // Paints the control at once, even between the window's paced frames.
    void repaintNow(QWidget *widget);
    // The received block: the receive record's bytes before its first zero.
    QByteArray receivedBlock() const;
    bool idleHandlerInstalled() const;
    // Runs a handler; whatever it raises becomes the default error report.
    void guarded(const std::function<void()> &handler);
    // The one way out: releases the ports and asks the platform to end.
    void endProgram(int exitCode);
    bool ending() const { return m_ending; }
    // The loop box's text set by the program, without raising its change handler.
    void setLoopText(const QString &text);
    const QString &programDir() const { return m_programDir; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // How an exchange goes, chosen when it starts and kept to its end.
    enum class ExchangeMode { SingleCharacter, String, PumpPoll };
    // How the wait of a send ended: a reply, its time running out (or the
    // device gone), or the wait given up uncounted (its timer trigger was
    // removed or replaced under it, the run was stopped, the program ends).
    enum class SendEnd { Reply, NoReply, Abandoned };

    void buildControls();
    void findDisplayCells();
    void showCounters();
    void setFocusOrder();
    void wireEvents();
    bool pumpPanelShown() const;
    ExchangeMode exchangeMode() const;
    SendEnd sendAndWait(ExchangeMode mode, std::int32_t Trigger, std::int32_t Delay, const QByteArray &cData);
    bool DataSetup(ExchangeMode mode, const QByteArray &cBlock);
    bool armedTriggerGone(quint16 handle, quint64 serial) const;
    bool pumpRequest();
    SendEnd timedSend(std::int32_t Delay, const QByteArray &cData);
    void sweepStep();
    void releaseTestPort();
    void pointStoreAtSettings();
    void readLoopWait();
    void readOverrideAddress();
    void parallelSwitch(std::int32_t n);
    void comSwitch(std::int32_t n);
    void loopSwitchFailed(const QString &reason);
    void setupPanelMenu(QPoint at);

    OperatorUi &m_ui;
    QString m_programDir;
    std::unique_ptr<IdleDriver> m_idle;
    PaintPacer *m_paintPacer = nullptr;
    std::array<QLineEdit *, 27> m_transmitCells{};
    std::array<QLineEdit *, 27> m_receiveCells{};
    std::unique_ptr<ScreenSaverInhibitor> m_screenSaver;
    std::unique_ptr<PortOutput> m_portOutput;
    SerialPortsDialog *m_serialPortsDialog = nullptr;
    bool m_messageFilterInstalled = false;
    bool m_ending = false;
    // The test port's device went away during this run: a reopen that fails
    // is reported, not taken as a port that was never there.
    bool m_testDeviceLost = false;
};
