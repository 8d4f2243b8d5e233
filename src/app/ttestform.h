#pragma once
// The tool's one window: the operator's panel over the run engine. The
// controls are the working state: the engine reads the setup from their texts
// and check states through RunSetup at the moment it needs a value, and shows
// what it does, and what it changed in the setup, through RunView; the handlers, named after their controls'
// events, hand each event to the engine. The construction from the layout
// tables is in app/ttestform.cpp, the two interfaces in app/windowsetup.cpp
// and app/windowview.cpp. How a Start becomes exchanges: run/runengine.h.

#include "app/statisticswindow.h"
#include "core/millisec.h"
#include "history/historytarget.h"
#include "ports/portoutput.h"
#include "run/runsetup.h"
#include "run/runview.h"
#include "stats/unitundertest.h"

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
class ClickArea;
class GrowingLineEdit;
class HistoryWindow;
class LedDisplay;
class OperatorUi;
class PaintPacer;
class RunAssembly;
class RunEngine;
class RunRecorder;
class ScreenSaverInhibitor;
class SerialPortsDialog;

class TTestForm : public QWidget, public RunSetup, public RunView {
    Q_OBJECT
public:
    // programDir: the program's directory with its trailing separator; the
    // settings file and the COM-number mapping live there.
    TTestForm(OperatorUi &ui, QString programDir, QWidget *parent = nullptr);
    // The same with the port output the parallel-port switch writes through
    // and the tick source of the fixed pauses (null: the machine's own).
    TTestForm(OperatorUi &ui, QString programDir, std::unique_ptr<PortOutput> portOutput,
              std::unique_ptr<TickSource> ticks = nullptr, QWidget *parent = nullptr);
    ~TTestForm() override;

    RunEngine &engine() const;
    // The statistics and the run record of the runs, for the statistics window.
    RunRecorder &runRecorder() const;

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
    QLineEdit *edtSTX = nullptr;
    GrowingLineEdit *edtSRX = nullptr;
    // Pump panel
    QLabel *lblblb = nullptr, *lbl7 = nullptr, *lbl8 = nullptr;
    QLineEdit *edtPmp = nullptr, *edt3 = nullptr, *edt2 = nullptr, *edtLoop = nullptr;
    QCheckBox *chkInc = nullptr;
    QPushButton *btn1 = nullptr;

    // Handlers of the controls' events
    void FormCreate();
    void btnStartClick();
    void btnStopClick();
    void BitBtn1Click();
    void StrClick();
    void cmbBAUDChange();
    void cmbCOMMSChange();
    void cmbLPTPORTChange();
    void cmbLOOPChange();
    void chkAutoSMouseUp();
    void btnLastClick();
    void img1DblClick();
    void btn1Click();
    // The port picker (F3, or the Setup panel's context menu): opens it or
    // brings it to the front.
    void showSerialPorts();
    SerialPortsDialog *serialPortsDialog() const { return m_serialPortsDialog; }
    // "Loop Statistics" (F2, or the Error Checking panel's context menu):
    // opens it or brings it to the front. It reads from the source given
    // here; without one it shows an empty table.
    void showStatistics();
    void placeBeside(QWidget &other) const;
    void setStatisticsSource(StatisticsSource source);
    StatisticsWindow *statisticsWindow() const { return m_statisticsWindow; }
    // "Run History" (F4, or the Error Checking panel's context menu): opens
    // it or brings it to the front. It reads the bench's history only while
    // shown.
    void showRunHistory();
    HistoryWindow *historyWindow() const { return m_historyWindow; }
    // The unit the window's next runs record, as set in "Run History".
    UnitUnderTest &unitUnderTest() { return m_unitUnderTest; }

    QLineEdit *cell(const QString &prefix, std::int32_t n) const;
    // Paints the control at once, even between the window's paced frames.
    void repaintNow(QWidget *widget);
    // Runs a handler; whatever it raises becomes the default error report.
    void guarded(const std::function<void()> &handler);
    bool ending() const;

    // RunSetup: the controls' texts and check states.
    SetupNumber baud() const override;
    SetupNumber comPort() const override;
    SetupNumber lptPort() const override;
    QString overrideAddress() const override;
    SetupNumber loop() const override;
    bool loopSwitching() const override;
    bool comSwitching() const override;
    bool autoSwitch() const override;
    QString switchInterval() const override;
    bool stringMode() const override;
    bool pumpPanelShown() const override;
    SetupNumber pumpNumber() const override;
    SetupNumber pumpBaud() const override;
    SetupNumber sweepStep() const override;
    bool sweepIncrease() const override;
    SetupNumber sweepLoops() const override;
    // The loop box written by the program: no change handler runs.
    void setLoopText(const QString &text);

    // RunView: what the engine shows.
    void log(const QString &line) override;
    void showRunState(RunState state) override;
    void showCounters(std::int32_t errors, std::int32_t passes) override;
    void showTransmitCell(std::int32_t n, const QString &text) override;
    void showReceiveCell(std::int32_t n, const QString &text) override;
    void showTransmitString(const QString &text) override;
    void clearReceiveString() override;
    void appendReceiveString(const QString &text) override;
    void finishReceiveString() override;
    void showDisplayMode(bool stringMode) override;
    void showSwitchCounters() override;
    void showSavedSettingsFound(bool found) override;
    void showSwitchCount(std::int32_t count) override;
    void showSweepBaud(std::int32_t baud) override;
    void showBaud(const QString &text) override;
    void showLoopStep(std::int32_t loop) override;
    void showLoopSwitchingOff() override;
    void showOverrideAddress(const QString &text) override;
    void showRestoredSetup(const SavedSetup &setup) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showButtonFace();
    void buildControls();
    void findDisplayCells();
    void setFocusOrder();
    void describeForAssistiveTechnology();
    void wireEvents();
    void setupPanelMenu(QPoint at);
    // A combo box the operator emptied shows text again.
    static void restoreEmptiedBox(QComboBox *box, const QString &text);
    void errorCheckingPanelMenu(QPoint at);

    OperatorUi &m_ui;
    // The program's directory: its settings file and COM map.
    QString m_programDir;
    // The engine, its recorder and the run history, as batch mode has them.
    std::unique_ptr<RunAssembly> m_run;
    std::unique_ptr<ScreenSaverInhibitor> m_screenSaver;
    PaintPacer *m_paintPacer = nullptr;
    std::array<QLineEdit *, 27> m_transmitCells{};
    std::array<QLineEdit *, 27> m_receiveCells{};
    SerialPortsDialog *m_serialPortsDialog = nullptr;
    StatisticsSource m_statisticsSource;
    StatisticsWindow *m_statisticsWindow = nullptr;
    UnitUnderTest m_unitUnderTest;
    HistoryWindow *m_historyWindow = nullptr;
};
