#include "app/ttestform.h"

#include "app/captioninks.h"
#include "app/clickarea.h"
#include "app/firstlinevalidator.h"
#include "app/historywindow.h"
#include "assembly/runassembly.h"
#include "app/logfollowsign.h"
#include "app/palettefollower.h"
#include "app/operatorcombobox.h"
#include "app/paintpacer.h"
#include "app/screensaverinhibitor.h"
#include "app/serialportsdialog.h"
#include "app/sidewindowplacement.h"
#include "app/widgets/fonts.h"
#include "app/widgets/glyphs.h"
#include "app/widgets/growinglineedit.h"
#include "app/widgets/leddisplay.h"
#include "core/millisec.h"
#include "stats/runrecorder.h"
#include "ports/comportmap.h"
#include "ports/deviceadvice.h"
#include "ports/serialportcatalog.h"
#include "ports/systemportoutput.h"
#include "run/operatorui.h"
#include "run/runengine.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>

#include <map>

namespace {

const QColor kMaroon(128, 0, 0);

// The window paints at most this often while exchanges run back to back.
constexpr int kFrameIntervalMs = 40;

// The log keeps its newest lines up to this many; a tool left polling over a
// weekend must not eat the machine's memory.
constexpr int kLogLineLimit = 100000;

QStringList numberItems(int first, int last)
{
    QStringList items;
    for (int i = first; i <= last; ++i)
        items << QString::number(i);
    return items;
}

template <class W>
W *place(W *widget, const char *name, QRect geometry)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

// A framed panel: a raised outer bevel and a lowered inner one, each two
// pixels wide, so the panel reads as a ridge.
QFrame *panel(QWidget *parent, const char *name, QRect geometry)
{
    auto *frame = place(new QFrame(parent), name, geometry);
    frame->setFrameStyle(QFrame::Box | QFrame::Raised);
    frame->setLineWidth(2);
    frame->setMidLineWidth(0);
    return frame;
}

// Labels size themselves to their text, keeping their top left: the faces
// standing in for the layout's fonts run a pixel or three wider, and a label
// never cuts its caption.
void fitToText(QLabel *l)
{
    l->resize(qMax(l->width(), l->sizeHint().width()), qMax(l->height(), l->sizeHint().height()));
}

// Text at the top left, in the window's font.
QLabel *label(QWidget *parent, const char *name, QRect geometry, const QString &text)
{
    auto *l = place(new QLabel(text, parent), name, geometry);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    fitToText(l);
    return l;
}

// A caption in its own font; in a named colour where the layout gives one,
// else in the palette's text colour.
QLabel *label(QWidget *parent, const char *name, QRect geometry, const QString &text, const QFont &font,
              const QColor &named = {})
{
    auto *l = label(parent, name, geometry, text);
    l->setFont(font);
    if (named.isValid())
        CaptionInks::setNamed(l, named);
    fitToText(l);
    return l;
}

QLabel *title(QWidget *parent, const char *name, QRect geometry, const QString &text)
{
    return label(parent, name, geometry, text, Fonts::msSansSerif(19, true), kMaroon);
}

OperatorComboBox *combo(QWidget *parent, const char *name, QRect geometry, const QString &text,
                        const QStringList &items)
{
    auto *c = place(new OperatorComboBox(parent), name, geometry);
    c->setFont(Fonts::msSansSerif(16, true));
    c->addItems(items);
    c->setEditText(text);
    return c;
}

template <class Line = QLineEdit>
Line *edit(QWidget *parent, const char *name, QRect geometry, const QString &text = {})
{
    auto *e = place(new Line(text, parent), name, geometry);
    e->setValidator(new FirstLineValidator(e));
    return e;
}

// Box: QCheckBox (caption right of the box), LeftCaptionCheckBox or
// MouseUpCheckBox.
template <class Box>
Box *checkBox(QWidget *parent, const char *name, QRect geometry, const QString &text, bool checked)
{
    auto *c = place(new Box(text, parent), name, geometry);
    c->setChecked(checked);
    return c;
}

template <class Box>
Box *checkBox(QWidget *parent, const char *name, QRect geometry, const QString &text, bool checked, const QFont &font)
{
    auto *c = checkBox<Box>(parent, name, geometry, text, checked);
    c->setFont(font);
    return c;
}

QPushButton *button(QWidget *parent, const char *name, QRect geometry, const QString &text)
{
    auto *b = place(new QPushButton(text, parent), name, geometry);
    b->setFont(Fonts::tahoma(12, true));
    return b;
}

// One display cell: 25 x 32, one character, read-only, hidden until the
// single-character mode shows it.
QLineEdit *displayCell(QWidget *parent, const QString &name, QPoint at)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(QRect(at, QSize(25, 32)));
    e->setFont(Fonts::msSansSerif(19, true));
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignCenter);
    e->setTextMargins(0, 0, 0, 0);
    e->setVisible(false);
    return e;
}

QPoint cellPosition(int n, bool transmit)
{
    const int row = (n - 1) < 9 ? 0 : (n - 1) < 18 ? 1 : 2;
    const int column = (n - 1) - row * 9;
    static constexpr int kRowTops[] = {35, 68, 101};
    int left = 8 + 23 * column;
    if (column == 8)
        left = (transmit && n == 18) ? 192 : 193;
    return {left, kRowTops[row]};
}

} // namespace

TTestForm::TTestForm(OperatorUi &ui, QString programDir, QWidget *parent)
      : TTestForm(ui, programDir, std::make_unique<SystemPortOutput>(ComPortMap(programDir)), nullptr, parent)
{
}

TTestForm::TTestForm(OperatorUi &ui, QString programDir, std::unique_ptr<PortOutput> portOutput,
                     std::unique_ptr<TickSource> ticks, QWidget *parent)
      : QWidget(parent), m_ui(ui), m_programDir(programDir)
{
    setObjectName(QStringLiteral("TestForm"));
    setWindowTitle(QStringLiteral("ZQX Interface Test Ver : 8.5  X11.3"));
    // Minimize only, no close box. (Qt itself adds the system-menu hint to a
    // window with a minimize button; the window manager still gets no close
    // function.)
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    setFont(Fonts::window());
    // Button face behind every control, also after the desktop's palette
    // changes (a dark theme switched on).
    showButtonFace();
    setAutoFillBackground(true);
    new PaletteFollower(this, [this] {
        showButtonFace();
        // A control with a style sheet took its colours when it was
        // polished; polished again it takes the new ones.
        for (QWidget *w : findChildren<QWidget *>())
            if (!w->styleSheet().isEmpty())
                w->setStyleSheet(w->styleSheet());
    });
    // The client area, 850 x 392, in the centre of the screen.
    const QScreen *screen = QGuiApplication::primaryScreen();
    setGeometry(screen ? QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(850, 392), screen->geometry())
                       : QRect(0, 0, 850, 392));

    buildControls();
    findDisplayCells();
    describeForAssistiveTechnology();
    m_paintPacer = new PaintPacer(this, kFrameIntervalMs);
    m_run = std::make_unique<RunAssembly>(*this, *this, m_ui, programDir, std::move(portOutput), std::move(ticks));
    // The run history keeps every record the recorder writes, on a thread of
    // its own; the unit typed in "Run History" goes into the next runs.
    m_run->keepRecords({programDir, QString()});
    // Without its test port the tool has nothing to do: it ends, saying what
    // it could not open and the fix (in a box too when nobody reads standard
    // error).
    connect(&engine(), &RunEngine::testPortOpenFailed, this, [this](const TestPortOpenFailure &failure) {
        m_ui.reportEnding(
            QStringLiteral("vodrik2: cannot open test port COM%1 (%2): %3%4")
                .arg(failure.comNumber, failure.device, failure.reason, openFailureAdvice(failure.device)));
        engine().endProgram(0);
    });
    // The desktop's screen saver stays off from the first Start on, for as
    // long as the window is open; a run without the window keeps it.
    m_screenSaver = std::make_unique<ScreenSaverInhibitor>();
    connect(&engine(), &RunEngine::runStarting, this, [this] {
        m_screenSaver->inhibit(QCoreApplication::applicationName(), QStringLiteral("Serial interface test running"));
    });
    connect(&m_unitUnderTest, &UnitUnderTest::unitChanged, &m_run->recorder(), &RunRecorder::setUnit);
    connect(&m_unitUnderTest, &UnitUnderTest::partChanged, &m_run->recorder(), &RunRecorder::setPart);
    // The statistics window reads the recorder's account of the run.
    RunRecorder *recorder = &m_run->recorder();
    setStatisticsSource({[recorder]() -> const LoopStatistics & { return recorder->statistics(); },
                         [recorder] { return recorder->currentLoop(); }, [recorder] { return recorder->saveNow(); },
                         [recorder] { return recorder->lastWriteError(); }});
    wireEvents();
    guarded([this] { FormCreate(); });
}

RunEngine &TTestForm::engine() const { return m_run->engine(); }

RunRecorder &TTestForm::runRecorder() const { return m_run->recorder(); }

TTestForm::~TTestForm()
{
    setStatisticsSource({});
    m_run.reset();
    // QWidget's own destructor hides the window and moves the focus, which
    // raises signals of the children; none may reach a handler of the part
    // of the window that is already gone.
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
}

void TTestForm::buildControls()
{
    // Top level, in the order of creation: a later control lies above an
    // earlier one where they overlap; the pump panel is raised when shown.
    BitBtn1 = button(this, "BitBtn1", {497, 306, 108, 47}, QStringLiteral("Close"));
    BitBtn1->setIcon(cancelGlyph());
    btnStart = button(this, "btnStart", {497, 189, 108, 57}, QStringLiteral("Start"));
    btnStop = button(this, "btnStop", {497, 248, 108, 56}, QStringLiteral("Stop"));
    btnStop->setEnabled(false);
    const QFont bold19 = Fonts::msSansSerif(19, true);
    Str = checkBox<LeftCaptionCheckBox>(this, "Str", {5, 357, 214, 33}, QStringLiteral("Send String"), true, bold19);
    chkUseLpt = checkBox<LeftCaptionCheckBox>(this, "chkUseLpt", {259, 357, 261, 33},
                                              QStringLiteral("Use Port Loop Switching"), true, bold19);
    mmo1 = place(new QPlainTextEdit(QStringLiteral("mmo1"), this), "mmo1", {614, 1, 234, 386});
    mmo1->setReadOnly(true);
    mmo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mmo1->setMaximumBlockCount(kLogLineLimit);
    mmo1->setTabChangesFocus(true);
    new LogFollowSign(mmo1);

    pnlGTest = place(new QFrame(this), "pnlGTest", {186, 187, 265, 164});
    pnlGTest->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnlGTest->setLineWidth(1);
    pnlGTest->setAutoFillBackground(true);
    pnlGTest->setVisible(false);
    pnlSetup1 = panel(this, "pnlSetup1", {2, 1, 342, 187});
    pnlSetup2 = panel(this, "pnlSetup2", {343, 0, 268, 187});
    CoolPanel3 = panel(this, "CoolPanel3", {2, 186, 245, 167});
    CoolPanel5 = panel(this, "CoolPanel5", {246, 186, 245, 167});

    // Setup
    const QFont bold16 = Fonts::msSansSerif(16, true);
    const QFont tahomaBold11 = Fonts::tahoma(11, true);
    lbl3 = title(pnlSetup1, "lbl3", {8, 4, 55, 24}, QStringLiteral("Setup"));
    lbl1 = label(pnlSetup1, "lbl1", {41, 29, 97, 20}, QStringLiteral("Baud Rate :"), bold16);
    cmbBAUD =
        combo(pnlSetup1, "cmbBAUD", {145, 24, 97, 28}, QStringLiteral("57600"),
              {QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
               QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"), QStringLiteral("115200")});
    lblPORT = label(pnlSetup1, "lblPORT", {52, 57, 85, 20}, QStringLiteral("Com Port :"), bold16);
    cmbCOMMS = combo(pnlSetup1, "cmbCOMMS", {145, 54, 65, 28}, QStringLiteral("1"), numberItems(1, 12));
    lblLPT = label(pnlSetup1, "lblLPT", {12, 87, 126, 20}, QStringLiteral("Lpt / Com Port :"), bold16);
    cmbLPTPORT = combo(pnlSetup1, "cmbLPTPORT", {145, 84, 65, 28}, QStringLiteral("1"), numberItems(1, 10));
    lbl9 = label(pnlSetup1, "lbl9", {218, 64, 125, 26}, QStringLiteral("Override  IO Port Address\neg 0x3040-0x3047 "));
    // At its place the caption's first line runs up to the panel's right edge
    // and over its bevel; letters set a third of a pixel closer keep it inside.
    QFont tighter = lbl9->font();
    tighter.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    lbl9->setFont(tighter);
    edtPPort = edit(pnlSetup1, "edtPPort", {215, 91, 100, 21});
    edtPPort->setPlaceholderText(QStringLiteral("0x3040 enter 3040"));
    // The cue runs a pixel wider than the style's margins leave; Qt would
    // elide it.
    edtPPort->setTextMargins(-1, 0, -1, 0);
    chkComm = checkBox<QCheckBox>(pnlSetup1, "chkComm", {13, 112, 218, 17},
                                  QStringLiteral("Use Com Port For Loop Switching"), false, tahomaBold11);
    lbl2 = label(pnlSetup1, "lbl2", {89, 135, 51, 20}, QStringLiteral("Loop :"), bold16);
    cmbLOOP = combo(pnlSetup1, "cmbLOOP", {146, 135, 65, 28}, QStringLiteral("1"), numberItems(1, 8));
    chkAutoS = checkBox<MouseUpCheckBox>(pnlSetup1, "chkAutoS", {4, 167, 224, 11},
                                         QStringLiteral("Auto Switch Loop Every ? Seconds >"), false, tahomaBold11);
    // The control is lower than the style's box: the box shrinks to fit it.
    chkAutoS->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 10px; height: 10px; }"));
    edt1 = edit(pnlSetup1, "edt1", {228, 159, 26, 21}, QStringLiteral("3"));
    // Hints are off for the window; the text is kept with the control only.
    edt1->setProperty("hint",
                      QStringLiteral("You Can use 0.125 ,0.250 ,0.5 \r\n0.1 ,0.2  or 1 to 9 sec default 3 sec"));

    // Error Checking
    lbl6 = title(pnlSetup2, "lbl6", {8, 4, 142, 24}, QStringLiteral("Error Checking"));
    img1 = place(new ClickArea(pnlSetup2), "img1", {195, 4, 69, 43});
    lbl4 = label(pnlSetup2, "lbl4", {7, 28, 109, 24}, QStringLiteral("Error Count"), bold19, Qt::black);
    ledDisp1 = place(new LedDisplay(pnlSetup2), "ledDisp1", {8, 52, 168, 36});
    ledDisp1->setLitColor(Qt::red);
    edtf = edit(pnlSetup2, "edtf", {182, 66, 81, 21}, QStringLiteral("0"));
    edtf->setReadOnly(true);
    edtf->setVisible(false);
    lbl5 = label(pnlSetup2, "lbl5", {7, 91, 106, 24}, QStringLiteral("Pass Count"), bold19, Qt::black);
    ledDisp2 = place(new LedDisplay(pnlSetup2), "ledDisp2", {8, 113, 168, 36});
    ledDisp2->setLitColor(QColor(0, 255, 0));
    edtp = edit(pnlSetup2, "edtp", {181, 128, 81, 21}, QStringLiteral("0"));
    edtp->setReadOnly(true);
    edtp->setVisible(false);
    btnLast = button(pnlSetup2, "btnLast", {6, 155, 256, 28}, QStringLiteral("Use Last Saved Settings"));
    btnLast->setIcon(lastSettingsGlyph());
    btnLast->setIconSize(QSize(18, 18));

    // Transmit and Receive
    Label11 = title(CoolPanel3, "Label11", {8, 8, 81, 24}, QStringLiteral("Transmit"));
    Label12 = title(CoolPanel5, "Label12", {8, 8, 77, 24}, QStringLiteral("Receive"));
    for (int n = 1; n <= 26; ++n)
        displayCell(CoolPanel3, QStringLiteral("edtTX%1").arg(n), cellPosition(n, true));
    for (int n = 1; n <= 26; ++n)
        displayCell(CoolPanel5, QStringLiteral("edtR%1").arg(n), cellPosition(n, false));
    edtSTX = edit(CoolPanel3, "edtSTX", {8, 139, 210, 21});
    edtSTX->setReadOnly(true);
    edtSRX = edit<GrowingLineEdit>(CoolPanel5, "edtSRX", {7, 139, 215, 21});
    edtSRX->setReadOnly(true);

    // Pump panel, in the window's font
    lblblb = label(pnlGTest, "lblblb", {69, 15, 49, 13}, QStringLiteral("Pump No :"));
    edtPmp = edit(pnlGTest, "edtPmp", {133, 12, 40, 21}, QStringLiteral("8"));
    chkInc = checkBox<QCheckBox>(pnlGTest, "chkInc", {36, 41, 82, 17}, QStringLiteral("Increase By:"), false);
    edt3 = edit(pnlGTest, "edt3", {133, 39, 40, 21}, QStringLiteral("8"));
    lbl7 = label(pnlGTest, "lbl7", {84, 71, 34, 13}, QStringLiteral("Baud : "));
    edt2 = edit(pnlGTest, "edt2", {133, 68, 121, 21}, QStringLiteral("5787"));
    lbl8 = label(pnlGTest, "lbl8", {12, 92, 106, 26}, QStringLiteral("Amount of loops \nbefore Baud Change :"));
    edtLoop = edit(pnlGTest, "edtLoop", {133, 95, 40, 21}, QStringLiteral("4"));
    btn1 = place(new QPushButton(QStringLiteral("Test"), pnlGTest), "btn1", {94, 122, 160, 25});

    setFocusOrder();
    cmbBAUD->setFocus();
}

void TTestForm::setFocusOrder()
{
    // Keyboard focus order by container: the window's own order, each panel
    // taking its controls in its place.
    QList<QWidget *> transmit, receive;
    for (int n = 1; n <= 26; ++n) {
        transmit << cell(QStringLiteral("edtTX"), n);
        receive << cell(QStringLiteral("edtR"), n);
    }
    const std::map<QWidget *, QList<QWidget *>> panels{
        {pnlSetup1, {cmbBAUD, cmbCOMMS, cmbLPTPORT, cmbLOOP, chkComm, chkAutoS, edt1, edtPPort}},
        {pnlSetup2, {btnLast, edtp, edtf}},
        {CoolPanel3, transmit << edtSTX},
        {CoolPanel5, receive << edtSRX},
        {pnlGTest, {edt2, chkInc, edt3, edtLoop, btn1, edtPmp}},
    };
    const QList<QWidget *> window{pnlSetup1,  pnlSetup2, BitBtn1,   btnStart, btnStop, CoolPanel3,
                                  CoolPanel5, Str,       chkUseLpt, mmo1,     pnlGTest};
    QList<QWidget *> chain;
    for (QWidget *w : window) {
        const auto panel = panels.find(w);
        if (panel != panels.end())
            chain << panel->second;
        else
            chain << w;
    }
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

void TTestForm::wireEvents()
{
    const auto on = [this](auto *sender, auto signal, void (TTestForm::*handler)()) {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on(btnStart, &QPushButton::clicked, &TTestForm::btnStartClick);
    on(btnStop, &QPushButton::clicked, &TTestForm::btnStopClick);
    on(BitBtn1, &QPushButton::clicked, &TTestForm::BitBtn1Click);
    on(Str, &QCheckBox::toggled, &TTestForm::StrClick);
    on(static_cast<OperatorComboBox *>(cmbBAUD), &OperatorComboBox::changed, &TTestForm::cmbBAUDChange);
    on(static_cast<OperatorComboBox *>(cmbCOMMS), &OperatorComboBox::changed, &TTestForm::cmbCOMMSChange);
    on(static_cast<OperatorComboBox *>(cmbLPTPORT), &OperatorComboBox::changed, &TTestForm::cmbLPTPORTChange);
    on(static_cast<OperatorComboBox *>(cmbLOOP), &OperatorComboBox::changed, &TTestForm::cmbLOOPChange);
    on(static_cast<MouseUpCheckBox *>(chkAutoS), &MouseUpCheckBox::mouseReleased, &TTestForm::chkAutoSMouseUp);
    on(btnLast, &QPushButton::clicked, &TTestForm::btnLastClick);
    on(img1, &ClickArea::doubleClicked, &TTestForm::img1DblClick);
    on(btn1, &QPushButton::clicked, &TTestForm::btn1Click);
    // The port picker: F3 anywhere in the window, and the Setup panel's
    // context menu, which shows the key.
    auto *serialPorts = new QAction(QStringLiteral("Serial Ports\u2026"), this);
    serialPorts->setObjectName(QStringLiteral("actSerialPorts"));
    serialPorts->setShortcut(QKeySequence(Qt::Key_F3));
    serialPorts->setShortcutContext(Qt::WindowShortcut);
    addAction(serialPorts);
    on(serialPorts, &QAction::triggered, &TTestForm::showSerialPorts);
    pnlSetup1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pnlSetup1, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { guarded([this, at] { setupPanelMenu(at); }); });
    // The statistics: F2 anywhere in the window, and the Error Checking
    // panel's context menu.
    auto *statistics = new QAction(QStringLiteral("Loop Statistics\u2026"), this);
    statistics->setObjectName(QStringLiteral("actLoopStatistics"));
    statistics->setShortcut(QKeySequence(Qt::Key_F2));
    statistics->setShortcutContext(Qt::WindowShortcut);
    addAction(statistics);
    on(statistics, &QAction::triggered, &TTestForm::showStatistics);
    // The run history: F4, and beside the statistics in the same menu.
    auto *history = new QAction(QStringLiteral("Run History\u2026"), this);
    history->setObjectName(QStringLiteral("actRunHistory"));
    history->setShortcut(QKeySequence(Qt::Key_F4));
    history->setShortcutContext(Qt::WindowShortcut);
    addAction(history);
    on(history, &QAction::triggered, &TTestForm::showRunHistory);
    pnlSetup2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pnlSetup2, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { guarded([this, at] { errorCheckingPanelMenu(at); }); });
}

void TTestForm::setupPanelMenu(QPoint at)
{
    // Only over the panel itself and its captions: a right click on a control
    // stays the control's (chkAutoS acts on any button's release).
    QWidget *under = pnlSetup1->childAt(at);
    if (under && !qobject_cast<QLabel *>(under))
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("mnuSetup"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(findChild<QAction *>(QStringLiteral("actSerialPorts"), Qt::FindDirectChildrenOnly));
    menu->popup(pnlSetup1->mapToGlobal(at));
}

void TTestForm::errorCheckingPanelMenu(QPoint at)
{
    // As the Setup panel's menu: a control keeps its own right click. The
    // counters have none, and they are what the statistics break down.
    QWidget *under = pnlSetup2->childAt(at);
    if (under && !qobject_cast<QLabel *>(under) && !qobject_cast<LedDisplay *>(under))
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("mnuErrorChecking"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(findChild<QAction *>(QStringLiteral("actLoopStatistics"), Qt::FindDirectChildrenOnly));
    menu->addAction(findChild<QAction *>(QStringLiteral("actRunHistory"), Qt::FindDirectChildrenOnly));
    menu->popup(pnlSetup2->mapToGlobal(at));
}

// Opens beside the main window where the screen has room, else off Start,
// Stop, Close and the counters, and always wholly on the screen.
void TTestForm::placeBeside(QWidget &other) const
{
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    // The other window has no frame yet; the main window's own decorations,
    // drawn by the same window manager, stand for it.
    const QRect inner = geometry(), outer = frameGeometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    QRect keepClear;
    for (const QWidget *w :
         std::initializer_list<const QWidget *>{btnStart, btnStop, BitBtn1, lbl4, ledDisp1, lbl5, ledDisp2})
        keepClear |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    const QSize smallest = other.minimumSizeHint().expandedTo(StatisticsWindow::kSmallestUsefulSize);
    const SideWindowPlacement placement{
        screen->availableGeometry(), outer, keepClear, frame, other.sizeHint(), smallest};
    const QRect at = placement.frame();
    // QWidget::move places the frame, resize the contents.
    other.resize(placement.contents().size());
    other.move(at.topLeft());
}

void TTestForm::showStatistics()
{
    if (!m_statisticsWindow) {
        m_statisticsWindow = new StatisticsWindow([this](const std::function<void()> &h) { guarded(h); }, this);
        m_statisticsWindow->setSource(m_statisticsSource);
        placeBeside(*m_statisticsWindow);
    }
    m_statisticsWindow->show();
    m_statisticsWindow->raise();
    m_statisticsWindow->activateWindow();
}

void TTestForm::showRunHistory()
{
    if (!m_historyWindow) {
        m_historyWindow = new HistoryWindow([this](const std::function<void()> &h) { guarded(h); },
                                            m_run->historyShown(), m_unitUnderTest, this);
        placeBeside(*m_historyWindow);
    }
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
}

void TTestForm::setStatisticsSource(StatisticsSource source)
{
    m_statisticsSource = std::move(source);
    if (m_statisticsWindow)
        m_statisticsWindow->setSource(m_statisticsSource);
}

void TTestForm::showSerialPorts()
{
    if (!m_serialPortsDialog) {
        m_serialPortsDialog = new SerialPortsDialog(
            SerialPortCatalog(ComPortMap(m_programDir)), [this](const std::function<void()> &h) { guarded(h); }, this);
    }
    m_serialPortsDialog->show();
    m_serialPortsDialog->raise();
    m_serialPortsDialog->activateWindow();
}

void TTestForm::guarded(const std::function<void()> &handler) { engine().guarded(handler); }

bool TTestForm::ending() const { return engine().ending(); }

void TTestForm::findDisplayCells()
{
    // Found by name once: the exchange reaches a cell many thousand times a
    // second.
    for (int n = 1; n <= 26; ++n) {
        m_transmitCells[size_t(n)] = findChild<QLineEdit *>(QStringLiteral("edtTX%1").arg(n));
        m_receiveCells[size_t(n)] = findChild<QLineEdit *>(QStringLiteral("edtR%1").arg(n));
    }
}

QLineEdit *TTestForm::cell(const QString &prefix, std::int32_t n) const
{
    QLineEdit *found = nullptr;
    if (n >= 1 && n <= 26)
        found = prefix == u"edtTX"  ? m_transmitCells[size_t(n)]
                : prefix == u"edtR" ? m_receiveCells[size_t(n)]
                                    : nullptr;
    return found ? found : findChild<QLineEdit *>(prefix + QString::number(n));
}

void TTestForm::repaintNow(QWidget *widget) { m_paintPacer->repaintNow(widget); }

void TTestForm::keyPressEvent(QKeyEvent *event)
{
    // Close is the window's cancel button: Esc reaches here only when the
    // focused control did not use it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        BitBtn1->click();
        return;
    }
    // Return and Enter press the focused button, as Space does.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (auto *button = qobject_cast<QPushButton *>(focusWidget()); button && button->isEnabled()) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TTestForm::showButtonFace()
{
    // Only this one role is the window's own; the others follow the
    // desktop's palette as it changes.
    QPalette face;
    face.setColor(QPalette::Window, QApplication::palette(this).color(QPalette::Button));
    setPalette(face);
}

void TTestForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The named caption colours are weighed again against a new background.
    if (event->type() == QEvent::PaletteChange)
        CaptionInks::refresh(this);
}

void TTestForm::closeEvent(QCloseEvent *event)
{
    // The title bar has no close box; a window manager that closes anyway
    // gets the same orderly end as Close.
    if (!engine().ending())
        guarded([this] { BitBtn1Click(); });
    event->accept();
}
