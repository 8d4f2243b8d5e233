// The main window as the operator sees it: places, captions and fonts of the
// controls, the focus order, the enabled and visible states through a run, Esc
// as Close, and the hidden pump panel.

#include "../run/formfixture.h"

#include "app/captioninks.h"
#include "app/clickarea.h"
#include "app/desktopidentity.h"
#include "app/inkcontrast.h"
#include "app/logfollowsign.h"
#include "app/widgets/fonts.h"
#include "app/widgets/growinglineedit.h"
#include "app/widgets/leddisplay.h"
#include "support/darkpalette.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QScopeGuard>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFile>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

namespace {

// The exact ink of the four panel titles on the light palette. On a dark one only its hue has to
// remain.
const QColor kMaroon(128, 0, 0);

// Looks through all levels below the window. A name that is not found ends the whole test program
// instead of giving null, so callers use the result unchecked, and a misspelt name in a table
// stops the run with that name in the message.
QWidget *byName(TTestForm &w, const QString &name)
{
    auto *found = w.findChild<QWidget *>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

// What the operator reads on a control.
QString captionOf(QWidget *w)
{
    // The kinds are tried one after the other. Anything else, such as a panel, gives an empty
    // string, which is what the layout table expects for it.
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        return m->toPlainText();
    return {};
}

QStringList cellNames()
{
    // Transmit and receive names alternate: edtTX1, edtR1, edtTX2 and so on up to 26, which makes
    // 52.
    QStringList names;
    for (int n = 1; n <= 26; ++n)
        names << QStringLiteral("edtTX%1").arg(n) << QStringLiteral("edtR%1").arg(n);
    return names;
}

// "cells" in a list of names stands for the 52 display cells.
QStringList expanded(const QStringList &names)
{
    // Replaces the one word in its place and leaves the other names in their order, so a table row
    // can mix cells with single controls.
    QStringList out;
    for (const QString &n : names)
        out << (n == QLatin1String("cells") ? cellNames() : QStringList{n});
    return out;
}

// Shows the window and gives it the keyboard, as on the operator's screen.
bool shownActive(TTestForm &w)
{
    // Waits until the window system has made the window active. Until then no widget has the
    // keyboard focus, and tests of keys and focus would read a null focus widget, so callers stop
    // when this gives false.
    w.show();
    QApplication::setActiveWindow(&w);
    return QTest::qWaitForWindowActive(&w);
}

// In the window's coordinates, since clicks are sent to the window and not to the control.
QPoint centreOf(TTestForm &w, QWidget *child) { return child->mapTo(&w, child->rect().center()); }

// Keys and clicks go through the window system to the control that has the
// focus or lies under the pointer, as the operator's keyboard and mouse
// deliver them.
void press(TTestForm &w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(w.windowHandle(), key, modifiers);
}

void type(TTestForm &w, const QString &text)
{
    // One key per character, sent to the window. An empty text sends nothing, so what was selected
    // before stays selected and a paste that follows replaces it.
    for (const QChar c : text)
        QTest::keyClick(w.windowHandle(), c.toLatin1());
}

// Clicks into the control's text and selects all of it, ready to type over.
void clickIntoAndSelectAll(TTestForm &w, QWidget *control)
{
    // In a combo box the text belongs to the line edit inside it. The centre of that edit is
    // clicked, not the centre of the whole box, which includes the arrow.
    auto *combo = qobject_cast<QComboBox *>(control);
    QWidget *text = combo ? combo->lineEdit() : control;
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, centreOf(w, text));
    press(w, Qt::Key_A, Qt::ControlModifier);
}

// The text an operator reads in an edit or a combo box.
QString textOf(QWidget *control)
{
    // Takes combo boxes and line edits only; the cast at the end is not checked, so another kind
    // of control must not be passed.
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return combo->currentText();
    return qobject_cast<QLineEdit *>(control)->text();
}

// Where a control paints its caption (and a check box its box), in its own
// coordinates, measured with the font it paints in.
QRect captionArea(QWidget *w)
{
    // Each kind of control is measured its own way, and a control without a caption gives a null
    // rectangle, which the caller skips.
    const QFontMetrics metrics(w->font());
    if (auto *l = qobject_cast<QLabel *>(w)) {
        // A label lays its text out inside its contents less its margin on all four sides. The
        // alignment then decides where in that room the text stands.
        const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        return metrics.boundingRect(room, int(l->alignment()), l->text());
    }
    // Has to come before the plain check box, because this class is a QCheckBox too and would be
    // measured with the caption on the wrong side. The area joins caption and box, so either of
    // them leaving the panel is noticed.
    if (auto *box = qobject_cast<LeftCaptionCheckBox *>(w))
        return metrics.boundingRect(box->captionRect(), Qt::AlignLeft | Qt::AlignVCenter, box->text())
            .united(box->indicatorRect());
    if (auto *box = qobject_cast<QCheckBox *>(w)) {
        // The style is asked with the button's own state and text, so the places of box and
        // caption are the ones the style in use would choose.
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        return metrics.boundingRect(contents, Qt::AlignLeft | Qt::AlignVCenter, box->text()).united(indicator);
    }
    if (auto *b = qobject_cast<QPushButton *>(w)) {
        // Icon and caption are centred together, with 4 pixels for the gap between them. For an
        // icon 18 wide this adds 22 to the width of the text.
        const int iconWidth = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        const QSize caption(metrics.horizontalAdvance(b->text()) + iconWidth, metrics.height());
        return QRect(b->rect().center() - QPoint(caption.width() / 2, caption.height() / 2), caption);
    }
    return {};
}

// The application palette for one scope, the one before put back after.
struct AppPalette {
    // Initialised before the constructor's body runs, so it holds the palette from before the
    // change.
    QPalette before = QApplication::palette();
    explicit AppPalette(const QPalette &p) { QApplication::setPalette(p); }
    ~AppPalette() { QApplication::setPalette(before); }
};

// What a caption or a check box's text is painted in, and on what.
QPair<QColor, QColor> inkAndGround(QWidget *w)
{
    // The colour is read through the widget's foreground role, so a caption that uses another role
    // than the usual one is judged by what it really takes.
    const QColor ink = w->palette().color(w->foregroundRole());
    // A widget that does not fill its own background shows its parent's, so the parent's colour is
    // the ground then. Only one level is looked at.
    QWidget *ground = w->autoFillBackground() ? w : w->parentWidget();
    return {ink, ground->palette().color(ground->backgroundRole())};
}

// Qt owns the interface it returns, so callers keep it no longer than the widget and do not delete
// it.
QAccessibleInterface *accessible(QObject *o) { return QAccessible::queryAccessibleInterface(o); }

void wheel(QWidget *target, int notches)
{
    // One notch is 120 units, the usual step of a wheel. A positive count turns away from the user
    // and scrolls up, a negative one scrolls down.
    const QPointF at = target->rect().center();
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Sent directly rather than posted, so the scroll position has changed by the time the call
    // returns.
    QApplication::sendEvent(target, &event);
}

} // namespace

// Most tests build their own FormFixture, as they change the window or run exchanges. The ones
// that only read it share a single window through shared(), since their tables have a row for each
// control and building a window per row would be a waste.
class TestWindow : public QObject {
    Q_OBJECT

    // The tool looks for its settings file in the current directory; run the
    // tests in an empty one so no settings file is found there.
    QTemporaryDir m_cwd;
    // One untouched window serves the rows of the read-only tables.
    std::unique_ptr<FormFixture> m_shared;
    // Built on first use, which falls after initTestCase() has changed the directory, so this
    // window finds no settings file either. A test that uses it must leave it as it was, or the
    // rows after it see the change.
    FormFixture &shared()
    {
        if (!m_shared)
            m_shared = std::make_unique<FormFixture>();
        return *m_shared;
    }

private Q_SLOTS:
    // Runs before all tests. The directory is that of the whole process, so it holds for each
    // window built afterwards.
    void initTestCase() { QVERIFY(QDir::setCurrent(m_cwd.path())); }
    // Takes the shared window down as soon as the last test is done, before the temporary
    // directory goes away with the test object.
    void cleanupTestCase() { m_shared.reset(); }

    void window()
    {
        // A window of its own, because this test shows and activates it, and the shared one must
        // stay untouched.
        FormFixture f;
        TTestForm &w = *f.form;
        QCOMPARE(w.windowTitle(), QStringLiteral("ZQX Interface Test Ver : 8.5  X11.3"));
        QCOMPARE(w.size(), QSize(850, 392));
        const Qt::WindowFlags flags = w.windowFlags();
        // Minimize only. (Qt adds the system-menu hint itself to any window
        // with a minimize button, except on Windows; no close box either way.)
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        // No close box: the window is closed with its own Close button or with Esc.
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(w.font().pixelSize(), 11);
        QVERIFY(!w.font().bold());
        QVERIFY(shownActive(w));
        // The centre of a rectangle with an even side is rounded down to a whole pixel, so window
        // and screen can be a pixel apart in each direction. The limit of 2 allows for that and no
        // more.
        const QPoint screenCentre = w.screen()->geometry().center();
        QVERIFY2((w.geometry().center() - screenCentre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("window centre %1,%2, screen centre %3,%4")
                                .arg(w.geometry().center().x())
                                .arg(w.geometry().center().y())
                                .arg(screenCentre.x())
                                .arg(screenCentre.y())));
    }

    void layout_data()
    {
        // The row's name is the object name of the control, and its geometry is relative to the
        // parent in the first column. A control moved to another panel therefore needs both
        // changed.
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QColor>("ink"); // invalid: not checked

        const QString top = QStringLiteral("TestForm");
        // Takes the caption as Latin-1. Without the last argument the colour is invalid, which
        // layout() reads as "do not check".
        const auto row = [](const char *name, const QString &parent, QRect geometry, const char *caption, int pixelSize,
                            bool bold, QColor ink = {}) {
            QTest::newRow(name) << parent << geometry << QString::fromLatin1(caption) << pixelSize << bold << ink;
        };
        row("BitBtn1", top, {497, 306, 108, 47}, "Close", 12, true);
        row("btnStart", top, {497, 189, 108, 57}, "Start", 12, true);
        row("btnStop", top, {497, 248, 108, 56}, "Stop", 12, true);
        row("Str", top, {5, 357, 214, 33}, "Send String", 19, true);
        row("chkUseLpt", top, {259, 357, 261, 33}, "Use Port Loop Switching", 19, true);
        row("mmo1", top, {614, 1, 234, 386}, "", 11, false);
        // The place the pump panel is created at. It stays hidden there and is moved when a double
        // click opens it.
        row("pnlGTest", top, {186, 187, 265, 164}, "", 11, false);
        row("pnlSetup1", top, {2, 1, 342, 187}, "", 11, false);
        row("pnlSetup2", top, {343, 0, 268, 187}, "", 11, false);
        row("CoolPanel3", top, {2, 186, 245, 167}, "", 11, false);
        row("CoolPanel5", top, {246, 186, 245, 167}, "", 11, false);

        const QString setup = QStringLiteral("pnlSetup1");
        row("lbl3", setup, {8, 4, 55, 24}, "Setup", 19, true, kMaroon);
        row("lbl1", setup, {41, 29, 97, 20}, "Baud Rate :", 16, true);
        row("cmbBAUD", setup, {145, 24, 97, 28}, "57600", 16, true);
        row("lblPORT", setup, {52, 57, 85, 20}, "Com Port :", 16, true);
        row("cmbCOMMS", setup, {145, 54, 65, 28}, "1", 16, true);
        row("lblLPT", setup, {12, 87, 126, 20}, "Lpt / Com Port :", 16, true);
        row("cmbLPTPORT", setup, {145, 84, 65, 28}, "1", 16, true);
        // Compared character by character, so the two spaces after the first word and the one at
        // the end are part of the expected caption.
        row("lbl9", setup, {218, 64, 125, 26}, "Override  IO Port Address\neg 0x3040-0x3047 ", 11, false);
        // No caption here, as the cue shown in the empty edit is placeholder text and not its
        // contents.
        row("edtPPort", setup, {215, 91, 100, 21}, "", 11, false);
        row("chkComm", setup, {13, 112, 218, 17}, "Use Com Port For Loop Switching", 11, true);
        row("lbl2", setup, {89, 135, 51, 20}, "Loop :", 16, true);
        row("cmbLOOP", setup, {146, 135, 65, 28}, "1", 16, true);
        row("chkAutoS", setup, {4, 167, 224, 11}, "Auto Switch Loop Every ? Seconds >", 11, true);
        row("edt1", setup, {228, 159, 26, 21}, "3", 11, false);

        const QString errors = QStringLiteral("pnlSetup2");
        row("lbl6", errors, {8, 4, 142, 24}, "Error Checking", 19, true, kMaroon);
        row("img1", errors, {195, 4, 69, 43}, "", 11, false);
        row("lbl4", errors, {7, 28, 109, 24}, "Error Count", 19, true, Qt::black);
        row("ledDisp1", errors, {8, 52, 168, 36}, "", 11, false);
        row("edtf", errors, {182, 66, 81, 21}, "0", 11, false);
        row("lbl5", errors, {7, 91, 106, 24}, "Pass Count", 19, true, Qt::black);
        row("ledDisp2", errors, {8, 113, 168, 36}, "", 11, false);
        row("edtp", errors, {181, 128, 81, 21}, "0", 11, false);
        row("btnLast", errors, {6, 155, 256, 28}, "Use Last Saved Settings", 12, true);

        const QString transmit = QStringLiteral("CoolPanel3"), receive = QStringLiteral("CoolPanel5");
        row("Label11", transmit, {8, 8, 81, 24}, "Transmit", 19, true, kMaroon);
        row("Label12", receive, {8, 8, 77, 24}, "Receive", 19, true, kMaroon);
        row("edtSTX", transmit, {8, 139, 210, 21}, "", 11, false);
        row("edtSRX", receive, {7, 139, 215, 21}, "", 11, false);
        static constexpr int kTops[] = {35, 68, 101};
        for (int n = 1; n <= 26; ++n) {
            // Rows of nine, counted from 0: cell 10 is column 0 of row 1, and cell 26 is column 7
            // of row 2, so the last row has eight.
            const int column = (n - 1) % 9, rowIndex = (n - 1) / 9;
            for (bool tx : {true, false}) {
                // Cells are 25 wide but only 23 apart, so neighbours overlap by 2 pixels and share
                // a border.
                int left = 8 + 23 * column;
                // By the rule above the ninth column would start at 8 + 184 = 192. Only edtTX18
                // stands there; edtTX9, edtR9 and edtR18 are one pixel further right.
                if (column == 8)
                    left = (tx && n == 18) ? 192 : 193;
                // A variable of its own, so that the bytes stay alive while row() uses the pointer
                // into them.
                const QByteArray name = (tx ? "edtTX" : "edtR") + QByteArray::number(n);
                row(name.constData(), tx ? transmit : receive, {left, kTops[rowIndex], 25, 32}, "", 19, true);
            }
        }

        const QString pump = QStringLiteral("pnlGTest");
        row("lblblb", pump, {69, 15, 49, 13}, "Pump No :", 11, false);
        row("edtPmp", pump, {133, 12, 40, 21}, "8", 11, false);
        row("chkInc", pump, {36, 41, 82, 17}, "Increase By:", 11, false);
        row("edt3", pump, {133, 39, 40, 21}, "8", 11, false);
        row("lbl7", pump, {84, 71, 34, 13}, "Baud : ", 11, false);
        row("edt2", pump, {133, 68, 121, 21}, "5787", 11, false);
        row("lbl8", pump, {12, 92, 106, 26}, "Amount of loops \nbefore Baud Change :", 11, false);
        row("edtLoop", pump, {133, 95, 40, 21}, "4", 11, false);
        row("btn1", pump, {94, 122, 160, 25}, "Test", 11, false);
    }

    void layout()
    {
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        QFETCH(QColor, ink);
        // The row's tag is used as the object name, so renaming a row means looking for another
        // control.
        QWidget *w = byName(*shared().form, QString::fromLatin1(QTest::currentDataTag()));
        QCOMPARE(w->parentWidget()->objectName(), parent);
        if (qobject_cast<QLabel *>(w)) {
            // Labels grow to their text where the stand-in face runs wider.
            QCOMPARE(w->pos(), geometry.topLeft());
            // The range is one-sided: up to 5 pixels wider and 2 higher than designed, never
            // smaller. The position has no such room and must match exactly, like the whole
            // geometry of other controls.
            QVERIFY2(w->width() >= geometry.width() && w->width() <= geometry.width() + 5,
                     qPrintable(QString::number(w->width())));
            QVERIFY2(w->height() >= geometry.height() && w->height() <= geometry.height() + 2,
                     qPrintable(QString::number(w->height())));
        } else {
            QCOMPARE(w->geometry(), geometry);
        }
        QCOMPARE(captionOf(w), caption);
        QCOMPARE(w->font().pixelSize(), pixelSize);
        QCOMPARE(w->font().bold(), bold);
        // Read through the label's foreground role, so it is the colour the caption is painted in
        // and not just an entry of the palette.
        if (ink.isValid())
            QCOMPARE(w->palette().color(w->foregroundRole()), ink);
    }

    // Every caption is readable whole in the font the machine gives it.
    void captionsFitTheirControls()
    {
        // Goes through all controls and collects what does not fit, so that one run names each of
        // them instead of stopping at the first.
        FormFixture f;
        QStringList clipped;
        for (QWidget *w : f.form->findChildren<QWidget *>()) {
            // Starts as the full width and is cut down by kind: check boxes lose the square and
            // its gap, buttons 12 pixels and their icon, while labels keep it all. Controls of
            // other kinds are passed over.
            int room = w->width();
            if (auto *box = qobject_cast<LeftCaptionCheckBox *>(w))
                room = box->captionRect().width();
            else if (qobject_cast<QCheckBox *>(w))
                room -= w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                        w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
            else if (auto *b = qobject_cast<QPushButton *>(w))
                room -= 12 + (b->icon().isNull() ? 0 : b->iconSize().width() + 4);
            else if (!qobject_cast<QLabel *>(w))
                continue;
            const QFontMetrics metrics(w->font());
            // A caption of several lines is measured line by line. Spaces at the ends are dropped
            // first, since nobody misses them when they are cut off.
            for (const QString &line : captionOf(w).split(u'\n')) {
                const int width = metrics.horizontalAdvance(line.trimmed());
                if (width > room)
                    clipped << QStringLiteral("%1 \"%2\": %3 > %4").arg(w->objectName(), line).arg(width).arg(room);
            }
            // The square itself has to fit as well: chkAutoS is only 11 pixels high, less than the
            // square of some styles.
            if (auto *box = qobject_cast<QCheckBox *>(w)) {
                const int boxHeight = w->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, w);
                if (boxHeight > box->height())
                    clipped << QStringLiteral("%1: box %2 high in %3")
                                   .arg(w->objectName())
                                   .arg(boxHeight)
                                   .arg(box->height());
            }
            // Labels are also checked for height, with 2 pixels to spare. The number of lines is
            // the count of line breaks plus one, so the two-line captions need twice the height of
            // their font.
            if (auto *l = qobject_cast<QLabel *>(w)) {
                const int lines = int(captionOf(w).count(u'\n')) + 1;
                if (metrics.height() * lines > l->height() + 2)
                    clipped << QStringLiteral("%1: %2 lines of %3 > %4")
                                   .arg(w->objectName())
                                   .arg(lines)
                                   .arg(metrics.height())
                                   .arg(l->height());
            }
        }
        // The cue text of the override address, inside the edit's frame and margins.
        QLineEdit *cue = f.form->edtPPort;
        // The frame takes its width on both sides, and 4 more pixels go to the space a line edit
        // keeps beside its text, next to the text margins set on it.
        const int cueRoom = cue->width() - 2 * cue->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, cue) -
                            4 - cue->textMargins().left() - cue->textMargins().right();
        const int cueWidth = QFontMetrics(cue->font()).horizontalAdvance(cue->placeholderText());
        if (cueWidth > cueRoom)
            clipped << QStringLiteral("edtPPort cue: %1 > %2").arg(cueWidth).arg(cueRoom);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
    }

    // Checks what the operator can choose and change before anything has run: the lists, ticks,
    // read-only fields, bevels and glyphs of a new window.
    void controlSettings()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        // numbers(3) gives "1", "2", "3"; the lists of ports and loops have no gaps and start at
        // 1.
        const auto numbers = [](int last) {
            QStringList items;
            for (int n = 1; n <= last; ++n)
                items << QString::number(n);
            return items;
        };
        const QList<QPair<QComboBox *, QStringList>> combos{
            {w.cmbBAUD,
             {QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
              QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"), QStringLiteral("115200")}},
            {w.cmbCOMMS, numbers(12)},
            {w.cmbLPTPORT, numbers(10)},
            {w.cmbLOOP, numbers(8)}};
        for (const auto &[combo, expected] : combos) {
            QStringList items;
            // Each list is compared as a whole, so an entry added, lost or out of order shows up.
            for (int k = 0; k < combo->count(); ++k)
                items << combo->itemText(k);
            QCOMPARE(items, expected);
            // Editable, so the operator may type a value that is not in the list; the tests on
            // typing and pasting below depend on it.
            QVERIFY2(combo->isEditable(), qPrintable(combo->objectName()));
        }
        // Check states, and which side of the box the caption stands on.
        QVERIFY(w.Str->isChecked() && w.chkUseLpt->isChecked());
        QVERIFY(!w.chkComm->isChecked() && !w.chkAutoS->isChecked() && !w.chkInc->isChecked());
        for (QCheckBox *left : {w.Str, w.chkUseLpt}) {
            auto *box = qobject_cast<LeftCaptionCheckBox *>(left);
            QVERIFY2(box, qPrintable(left->objectName()));
            // The square ends at the last pixel column of the control, since right() is the left
            // edge plus the width less one.
            QCOMPARE(box->indicatorRect().right(), box->width() - 1);
            QVERIFY(box->captionRect().right() < box->indicatorRect().left());
        }
        for (QCheckBox *right : {w.chkComm, w.chkAutoS, w.chkInc})
            QVERIFY2(!qobject_cast<LeftCaptionCheckBox *>(right), qPrintable(right->objectName()));
        // The log: read-only, no scroll bars, lines wrap.
        QVERIFY(w.mmo1->isReadOnly());
        QCOMPARE(w.mmo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(w.mmo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(w.mmo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // The cells, both strings and both small counters only display. The edits in the loop
        // after this one are those that take input.
        for (const QString &name : cellNames() + QStringList{QStringLiteral("edtSTX"), QStringLiteral("edtSRX"),
                                                             QStringLiteral("edtf"), QStringLiteral("edtp")})
            QVERIFY2(qobject_cast<QLineEdit *>(byName(w, name))->isReadOnly(), qPrintable(name));
        for (QLineEdit *e : {w.edtPPort, w.edt1, w.edtPmp, w.edt3, w.edt2, w.edtLoop})
            QVERIFY2(!e->isReadOnly(), qPrintable(e->objectName()));
        QCOMPARE(w.edtPPort->placeholderText(), QStringLiteral("0x3040 enter 3040"));
        // Bevels: four ridged panels, the pump panel plainly raised.
        for (QFrame *panel : {w.pnlSetup1, w.pnlSetup2, w.CoolPanel3, w.CoolPanel5}) {
            // QFrame draws this shape with a line outside and one inside, so the bevel is twice
            // the line width: 2 + 2 gives the 4 checked below. captionsStayInsideTheirPanels()
            // relies on that width.
            QCOMPARE(panel->frameShape(), QFrame::Box);
            QCOMPARE(panel->frameShadow(), QFrame::Raised);
            QCOMPARE(panel->lineWidth(), 2);
            QCOMPARE(panel->frameWidth(), 4);
        }
        QCOMPARE(w.pnlGTest->frameShape(), QFrame::Panel);
        QCOMPARE(w.pnlGTest->frameShadow(), QFrame::Raised);
        // A plain raised panel has a single line, so here the bevel is only as wide as that line.
        QCOMPARE(w.pnlGTest->frameWidth(), 1);
        // Glyphs: Close and "Use Last Saved Settings" have one, Start and Stop none.
        QVERIFY(!w.BitBtn1->icon().isNull() && !w.btnLast->icon().isNull());
        QVERIFY(w.btnStart->icon().isNull() && w.btnStop->icon().isNull());
        QCOMPARE(w.btnLast->iconSize(), QSize(18, 18));
        // Red for errors and green for passes, compared as exact colours.
        QCOMPARE(w.ledDisp1->litColor(), QColor(Qt::red));
        QCOMPARE(w.ledDisp2->litColor(), QColor(0, 255, 0));
    }

    void focusOrder_data()
    {
        // For each container the names of its direct children, in the order the focus chain meets
        // them. Hidden and disabled controls are listed too, as the chain runs through them all.
        QTest::addColumn<QString>("container");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("window") << QStringLiteral("TestForm")
                                << QStringList{QStringLiteral("pnlSetup1"),  QStringLiteral("pnlSetup2"),
                                               QStringLiteral("BitBtn1"),    QStringLiteral("btnStart"),
                                               QStringLiteral("btnStop"),    QStringLiteral("CoolPanel3"),
                                               QStringLiteral("CoolPanel5"), QStringLiteral("Str"),
                                               QStringLiteral("chkUseLpt"),  QStringLiteral("mmo1"),
                                               QStringLiteral("pnlGTest")};
        QTest::newRow("pnlSetup1") << QStringLiteral("pnlSetup1")
                                   << QStringList{QStringLiteral("cmbBAUD"),    QStringLiteral("cmbCOMMS"),
                                                  QStringLiteral("cmbLPTPORT"), QStringLiteral("cmbLOOP"),
                                                  QStringLiteral("chkComm"),    QStringLiteral("chkAutoS"),
                                                  QStringLiteral("edt1"),       QStringLiteral("edtPPort")};
        QTest::newRow("pnlSetup2") << QStringLiteral("pnlSetup2")
                                   << QStringList{QStringLiteral("btnLast"), QStringLiteral("edtp"),
                                                  QStringLiteral("edtf")};
        QStringList transmit, receive;
        // The cells come in the order of their numbers, and the string field of the panel follows
        // after the last one.
        for (int n = 1; n <= 26; ++n) {
            transmit << QStringLiteral("edtTX%1").arg(n);
            receive << QStringLiteral("edtR%1").arg(n);
        }
        QTest::newRow("CoolPanel3") << QStringLiteral("CoolPanel3") << (transmit << QStringLiteral("edtSTX"));
        QTest::newRow("CoolPanel5") << QStringLiteral("CoolPanel5") << (receive << QStringLiteral("edtSRX"));
        QTest::newRow("pnlGTest") << QStringLiteral("pnlGTest")
                                  << QStringList{QStringLiteral("edt2"), QStringLiteral("chkInc"),
                                                 QStringLiteral("edt3"), QStringLiteral("edtLoop"),
                                                 QStringLiteral("btn1"), QStringLiteral("edtPmp")};
    }

    // The focus chain from cmbBAUD once round, seen per container: the window
    // sees each panel once, in its place.
    void focusOrder()
    {
        QFETCH(QString, container);
        QFETCH(QStringList, order);
        // The chain does not depend on what is shown, so the shared window serves without being
        // opened.
        TTestForm &w = *shared().form;
        QStringList seen;
        QWidget *next = w.cmbBAUD;
        do {
            QWidget *level = next;
            // Climbs from the widget to the one standing directly in the container. For "TestForm"
            // the edit edt1 leads to pnlSetup1; for "pnlSetup1" it is edt1 itself. A widget
            // outside the container ends at the window, which has no parent, and is skipped.
            while (level->parentWidget() && level->parentWidget()->objectName() != container)
                level = level->parentWidget();
            const bool named = order.contains(level->objectName());
            // Neighbours with the same name are taken as one, so a panel with many fields appears
            // once. A chain that left a panel and came back would list it twice and fail the
            // comparison.
            if (level->parentWidget() && named && next->focusPolicy() & Qt::TabFocus &&
                (seen.isEmpty() || seen.last() != level->objectName()))
                seen << level->objectName();
            // The focus chain is a ring, so the loop ends when it is back at its first widget.
            next = next->nextInFocusChain();
        } while (next != w.cmbBAUD);
        QCOMPARE(seen, order);
    }

    // Tab and Shift+Tab as the operator presses them, over the controls shown
    // and enabled when the window opens.
    void tabKeyWalk()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        QVERIFY(shownActive(w));
        // Fewer stops than in focusOrder(), because Tab passes over what is hidden or disabled:
        // Stop, the saved settings button, the cells, both small counters and the pump panel. The
        // first control stands at the end again to show that the walk closes.
        const QList<QWidget *> walk{w.cmbBAUD, w.cmbCOMMS,  w.cmbLPTPORT, w.cmbLOOP,  w.chkComm, w.chkAutoS,
                                    w.edt1,    w.edtPPort,  w.BitBtn1,    w.btnStart, w.edtSTX,  w.edtSRX,
                                    w.Str,     w.chkUseLpt, w.mmo1,       w.cmbBAUD};
        // Gives the named control the operator would point at, or null when nothing has the focus;
        // the message below allows for null.
        const auto focused = [] {
            QWidget *f = QApplication::focusWidget();
            while (f && f->objectName().isEmpty())
                f = f->parentWidget(); // the line edit inside a combo box
            return f;
        };
        QCOMPARE(focused(), w.cmbBAUD);
        for (qsizetype i = 1; i < walk.size(); ++i) {
            // The key goes to whatever has the focus now, so one wrong stop shows at once and
            // names the control it came from.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY2(focused() == walk.at(i),
                     qPrintable(QStringLiteral("after %1 came %2, expected %3")
                                    .arg(walk.at(i - 1)->objectName(), focused() ? focused()->objectName() : QString(),
                                         walk.at(i)->objectName())));
        }
        // Backwards from the first control the walk has to wrap round to the last one, the log.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(focused(), w.mmo1);
    }

    // The window as it opens, before any key: empty strings and counters, no cells, no pump panel,
    // Stop greyed, the keyboard on the first box and no error reported.
    void opensReady()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        QVERIFY(shownActive(w));
        for (QLineEdit *e : std::initializer_list<QLineEdit *>{w.edtSTX, w.edtSRX}) {
            QVERIFY2(e->isVisible(), qPrintable(e->objectName()));
            QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
        }
        for (const QString &name : cellNames())
            QVERIFY2(!byName(w, name)->isVisible(), qPrintable(name));
        QVERIFY(w.ledDisp1->caption().isEmpty() && w.ledDisp2->caption().isEmpty());
        QVERIFY(w.mmo1->toPlainText().isEmpty());
        QVERIFY(!w.btnStop->isEnabled());
        QVERIFY(!w.pnlGTest->isVisible());
        QWidget *focus = QApplication::focusWidget();
        // An editable combo box may hand the keyboard to the line edit inside it, so the box or
        // its direct child both count.
        QVERIFY(focus == w.cmbBAUD || (focus && focus->parentWidget() == w.cmbBAUD));
        QVERIFY(f.ui.errors.isEmpty());
    }

    // A click anywhere on "Send String", its caption included, unticks it: the
    // panels then show rows of 9, 9 and 8 empty cells instead of the strings.
    void untickingSendStringShowsTheCells()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        QVERIFY(shownActive(w));
        // The cell is filled while it is still hidden, so the check for empty cells shows that
        // unticking clears them and not just that they began empty.
        w.cell(QStringLiteral("edtTX"), 5)->setText(QStringLiteral("E"));
        // The square stands at the right edge of this control, so a click 3 pixels from the left
        // lands on the caption.
        QTest::mouseClick(w.Str, Qt::LeftButton, {}, QPoint(3, w.Str->height() / 2));
        QVERIFY(!w.Str->isChecked());
        QVERIFY(!w.edtSTX->isVisible() && !w.edtSRX->isVisible());
        for (const char *prefix : {"edtTX", "edtR"}) {
            // The map is sorted by its key, so the counts come out from the top row to the bottom
            // one and can be compared as 9, 9, 8.
            QMap<int, int> cellsInRow; // top -> cells
            for (int n = 1; n <= 26; ++n) {
                QLineEdit *c = w.cell(QLatin1String(prefix), n);
                QVERIFY2(c->isVisible() && c->text().isEmpty(), qPrintable(c->objectName()));
                ++cellsInRow[c->y()];
            }
            QCOMPARE(cellsInRow.values(), (QList<int>{9, 9, 8}));
        }
    }

    void states_data()
    {
        // The first word of the state says how far the run goes, and a last word "single" or
        // "auto" picks the mode. The four lists need not name each control, only those the row is
        // about.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("disabled");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");

        // Enabled in all six rows, running or not: the operator can close the program, change the
        // rate or the loop and use the pump panel at any time.
        const QStringList always{QStringLiteral("BitBtn1"), QStringLiteral("cmbBAUD"),  QStringLiteral("Str"),
                                 QStringLiteral("cmbLOOP"), QStringLiteral("chkAutoS"), QStringLiteral("btn1"),
                                 QStringLiteral("edtPmp"),  QStringLiteral("edt3"),     QStringLiteral("edt2"),
                                 QStringLiteral("edtLoop"), QStringLiteral("chkInc")};
        // What a run holds fast: enabled before Start and after Stop, disabled in between.
        const QStringList setup{QStringLiteral("cmbCOMMS"), QStringLiteral("cmbLPTPORT"), QStringLiteral("edtPPort"),
                                QStringLiteral("edt1"),     QStringLiteral("chkUseLpt"),  QStringLiteral("chkComm")};
        const QString start = QStringLiteral("btnStart"), stop = QStringLiteral("btnStop"),
                      last = QStringLiteral("btnLast");
        const QStringList strings{QStringLiteral("edtSTX"), QStringLiteral("edtSRX")};
        // These two belong to automatic switching: they appear in the rows with that mode, stay
        // after its Stop, and are hidden in the others.
        const QStringList counters{QStringLiteral("edtp"), QStringLiteral("edtf")};
        const QStringList cells{QStringLiteral("cells")};
        const QString pump = QStringLiteral("pnlGTest");

        // No settings file in the current directory: "Use Last Saved Settings" starts greyed.
        QTest::newRow("window created") << QStringLiteral("created") << (always + setup << start)
                                        << QStringList{stop, last} << strings << (cells + counters << pump);
        QTest::newRow("string mode run") << QStringLiteral("running") << (always + QStringList{stop})
                                         << (setup + QStringList{start, last}) << strings << (cells + counters << pump);
        QTest::newRow("single-character run")
            << QStringLiteral("running single") << (always + QStringList{stop}) << (setup + QStringList{start, last})
            << cells << (strings + counters << pump);
        QTest::newRow("automatic switching run")
            << QStringLiteral("running auto") << (always + QStringList{stop}) << (setup + QStringList{start, last})
            << (strings + counters) << (cells + QStringList{pump});
        // Here the saved settings button is enabled, unlike in the first row where the directory
        // held no settings file.
        QTest::newRow("after Stop") << QStringLiteral("stopped") << (always + setup + QStringList{start, last})
                                    << QStringList{stop} << strings << (cells + counters << pump);
        QTest::newRow("after Stop of an automatic run")
            << QStringLiteral("stopped auto") << (always + setup + QStringList{start, last}) << QStringList{stop}
            << (strings + counters) << (cells + QStringList{pump});
    }

    void states()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, disabled);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        FormFixture f;
        TTestForm &w = *f.form;
        // In single-character mode the cells replace both strings, so this has to be set before
        // Start.
        if (state.endsWith(QLatin1String("single")))
            w.Str->setChecked(false);
        if (state.endsWith(QLatin1String("auto"))) {
            // Loop switching over the loop port (COM2, a pseudo-terminal here).
            w.cmbLPTPORT->setEditText(QStringLiteral("2"));
            w.chkComm->setChecked(true);
            // Needs a loop port to switch through, which is why the port and its check box are set
            // first.
            w.chkAutoS->setChecked(true);
        } else {
            // Without automatic switching the loop is left alone, so these runs need no loop port
            // at all.
            w.chkUseLpt->setChecked(false);
        }
        if (state != QLatin1String("created")) {
            w.btnStart->click();
            // The states are read only once exchanges are really going through, not in the moment
            // after the click.
            QVERIFY(f.waitForPasses(3));
        }
        if (state.startsWith(QLatin1String("stopped")))
            w.btnStop->click();
        // Checked before the lists: an error reported during the run explains a wrong state better
        // than the name of a control does.
        QVERIFY2(f.ui.errors.isEmpty(), qPrintable(f.ui.errors.join(u'\n')));
        for (const QString &name : expanded(enabled))
            QVERIFY2(byName(w, name)->isEnabled(), qPrintable(name + QStringLiteral(" disabled")));
        for (const QString &name : expanded(disabled))
            QVERIFY2(!byName(w, name)->isEnabled(), qPrintable(name + QStringLiteral(" enabled")));
        // isVisibleTo() asks whether a control would show along with the window, so the answer
        // does not depend on the window being on screen.
        for (const QString &name : expanded(shown))
            QVERIFY2(byName(w, name)->isVisibleTo(&w), qPrintable(name + QStringLiteral(" hidden")));
        for (const QString &name : expanded(hidden))
            QVERIFY2(!byName(w, name)->isVisibleTo(&w), qPrintable(name + QStringLiteral(" shown")));
    }

    void escapeEndsTheProgram_data()
    {
        // The column "ends" tells what Esc does with the focus there: end the program, or, with a
        // list open, close only that list.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("listOpen");
        QTest::addColumn<bool>("ends");
        QTest::newRow("button Start") << QStringLiteral("btnStart") << false << true;
        QTest::newRow("button Close") << QStringLiteral("BitBtn1") << false << true;
        QTest::newRow("one-line edit") << QStringLiteral("edt1") << false << true;
        QTest::newRow("read-only edit") << QStringLiteral("edtSTX") << false << true;
        QTest::newRow("combo box, list closed") << QStringLiteral("cmbLOOP") << false << true;
        QTest::newRow("check box") << QStringLiteral("Str") << false << true;
        QTest::newRow("combo box, list open: closes the list") << QStringLiteral("cmbLOOP") << true << false;
    }

    void escapeEndsTheProgram()
    {
        QFETCH(QString, focus);
        QFETCH(bool, listOpen);
        QFETCH(bool, ends);
        FormFixture f;
        TTestForm &w = *f.form;
        QVERIFY(shownActive(w));
        // setFocus() on an editable combo box may end up at the line edit inside it. The key is
        // then sent to whatever really holds the focus.
        byName(w, focus)->setFocus();
        QWidget *target = QApplication::focusWidget();
        QVERIFY(target == byName(w, focus) || target->parentWidget() == byName(w, focus));
        auto *combo = qobject_cast<QComboBox *>(byName(w, focus));
        if (listOpen) {
            combo->showPopup();
            // The list is a window of its own and must be on screen before the key is sent to its
            // view, or the key would not meet an open list.
            QVERIFY(QTest::qWaitForWindowExposed(combo->view()->window()));
            target = combo->view();
        }
        QTest::keyClick(target, Qt::Key_Escape);
        // With an open list this has to stay empty: the Esc that closes the list must not reach
        // the window as well.
        QCOMPARE(f.ui.endedWith.has_value(), ends);
        // The list may close only when the event loop runs, so this check waits instead of looking
        // once.
        if (listOpen)
            QTRY_VERIFY(!combo->view()->isVisible());
    }

    // img1 shows nothing; a double click on its place toggles the pump panel,
    // which then covers parts of all four framed panels.
    void doubleClickTogglesThePumpPanel()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        QVERIFY(shownActive(w));
        // In window coordinates and taken once, so both double clicks meet the same spot, whatever
        // the first one has brought up.
        const QPoint imageArea = centreOf(w, w.img1);
        QCOMPARE(w.childAt(imageArea), w.img1);
        // Four points in window coordinates, one in each framed panel. All lie under the open pump
        // panel, which spans 183 to 447 across and 162 to 325 down: its place plus its size of 265
        // x 164.
        const QList<QPair<QWidget *, QPoint>> covered{{w.pnlSetup1, {300, 175}},
                                                      {w.pnlSetup2, {440, 170}},
                                                      {w.CoolPanel3, {190, 300}},
                                                      {w.CoolPanel5, {440, 300}}};
        const auto doubleClick = [&] {
            // Looked up anew for each double click, so the event goes to the control on top at
            // that moment, in that control's own coordinates.
            QWidget *under = w.childAt(imageArea);
            QTest::mouseDClick(under, Qt::LeftButton, {}, under->mapFrom(&w, imageArea));
        };
        doubleClick();
        QVERIFY(w.pnlGTest->isVisible());
        // Opening moves the panel here from 186,187, where the layout table has it. Closing does
        // not move it back, as the same check after the second double click shows.
        QCOMPARE(w.pnlGTest->pos(), QPoint(183, 162));
        for (const auto &[panel, at] : covered) {
            QVERIFY2(panel->geometry().contains(at), qPrintable(panel->objectName()));
            QWidget *top = w.childAt(at);
            // The topmost widget may be the panel or one of its fields. Anything else means that a
            // framed panel is drawn over it.
            QVERIFY2(top == w.pnlGTest || w.pnlGTest->isAncestorOf(top),
                     qPrintable(panel->objectName() + QStringLiteral(" above the pump panel")));
        }
        doubleClick();
        QVERIFY(!w.pnlGTest->isVisible());
        QCOMPARE(w.pnlGTest->pos(), QPoint(183, 162));
        // At this point the setup panel has no control of its own, so with the pump panel gone the
        // panel itself is what lies there.
        QCOMPARE(w.childAt(covered.first().second), w.pnlSetup1);
        QVERIFY(f.ui.errors.isEmpty());
    }

    // A caption that runs past its panel's edge paints over the bevel or is
    // cut off by it: every caption, at the width its font really renders,
    // stays within its panel's edges less the bevel.
    void captionsStayInsideTheirPanels()
    {
        FormFixture f;
        QStringList outside;
        for (QWidget *w : f.form->findChildren<QWidget *>()) {
            // Null for controls that paint no caption, such as edits and panels, which are left
            // out.
            const QRect area = captionArea(w);
            if (area.isNull())
                continue;
            QWidget *parent = w->parentWidget();
            auto *frame = qobject_cast<QFrame *>(parent);
            // For a framed parent the room ends inside the bevel: 4 pixels in from each edge for
            // the four ridged panels, 1 for the pump panel. Controls placed on the window itself
            // have its whole area.
            const QRect inside = frame ? frame->contentsRect() : parent->rect();
            // The area was measured in the control's own coordinates and is moved by the control's
            // position, so it can be compared with the parent's room.
            const QRect inParent = area.translated(w->pos());
            if (!inside.contains(inParent))
                outside << QStringLiteral("%1: caption at %2,%3 to %4,%5, %6 leaves %7,%8 to %9,%10")
                               .arg(w->objectName())
                               .arg(inParent.left())
                               .arg(inParent.top())
                               .arg(inParent.right())
                               .arg(inParent.bottom())
                               .arg(parent->objectName())
                               .arg(inside.left())
                               .arg(inside.top())
                               .arg(inside.right())
                               .arg(inside.bottom());
        }
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u'\n')));
    }

    // The window shows no hints: resting the pointer on a control (Qt then
    // sends it a tool-tip event) pops nothing up, not even over "edt1", which
    // keeps its hint text.
    void hintsNeverPopUp()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        QVERIFY(shownActive(w));
        // Sends the event Qt would send after a rest of the pointer, so no time has to pass. It
        // returns the text that popped up, or an empty string. An old tip is dismissed first so it
        // is not taken for the new one.
        const auto toolTipOver = [](QWidget *control) {
            QToolTip::hideText();
            const QPoint at = control->rect().center();
            QHelpEvent rest(QEvent::ToolTip, at, control->mapToGlobal(at));
            QApplication::sendEvent(control, &rest);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        const QString hint = QStringLiteral("You Can use 0.125 ,0.250 ,0.5 \r\n0.1 ,0.2  or 1 to 9 sec default 3 sec");
        // The text is kept as a property of the control and not as its tool tip, which is why it
        // is there and yet nothing pops up.
        QCOMPARE(w.edt1->property("hint").toString(), hint);
        for (QWidget *control : w.findChildren<QWidget *>()) {
            // Hidden controls are passed over, as the pointer cannot rest on them.
            if (control->isVisible())
                QVERIFY2(toolTipOver(control).isEmpty(), qPrintable(control->objectName()));
        }
        // The same probe does see a hint that is switched on.
        w.edt1->setToolTip(QStringLiteral("shown"));
        QCOMPARE(toolTipOver(w.edt1), QStringLiteral("shown"));
        QToolTip::hideText();
    }

    // The combo boxes hold exactly what was typed: no completion inline or in
    // a list, and leaving the box with Tab keeps the text, so the port runs at
    // the rate the box shows and the setup saves it.
    void typedTextStaysAsTyped_data()
    {
        // Each typed text is also the beginning of an entry in the box's list, or a whole entry
        // with a longer one after it, which is where completion would step in.
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("typed");
        QTest::newRow("Baud Rate during a run: 19, as 19200 begins")
            << QStringLiteral("cmbBAUD") << true << QStringLiteral("19");
        QTest::newRow("Baud Rate during a run: 4, as 4800 begins")
            << QStringLiteral("cmbBAUD") << true << QStringLiteral("4");
        QTest::newRow("Baud Rate when stopped: 96") << QStringLiteral("cmbBAUD") << false << QStringLiteral("96");
        QTest::newRow("Com Port: 1, as 10 to 12 begin") << QStringLiteral("cmbCOMMS") << false << QStringLiteral("1");
        QTest::newRow("Lpt / Com Port: 1, as 10 begins")
            << QStringLiteral("cmbLPTPORT") << false << QStringLiteral("1");
        QTest::newRow("Loop during a run: 7") << QStringLiteral("cmbLOOP") << true << QStringLiteral("7");
    }

    void typedTextStaysAsTyped()
    {
        QFETCH(QString, box);
        QFETCH(bool, running);
        QFETCH(QString, typed);
        FormFixture f;
        TTestForm &w = *f.form;
        QVERIFY(shownActive(w));
        if (running) {
            // Turns the string mode off, so the run goes character by character.
            w.Str->setChecked(false);
            w.btnStart->click(); // loop 1 through the parallel port
            QVERIFY(f.waitForPasses(2));
        }
        auto *combo = qobject_cast<QComboBox *>(byName(w, box));
        clickIntoAndSelectAll(w, combo);
        type(w, typed);
        QCOMPARE(combo->currentText(), typed);
        // Inline completion would add the rest of an entry as selected text, so a selection here
        // would mean that "19" had grown towards "19200".
        QVERIFY(!combo->lineEdit()->hasSelectedText());
        // An open popup would be a list of completions.
        QVERIFY(!QApplication::activePopupWidget());
        // Leaving the box is a step of its own: an editable combo box can still swap the text for
        // a matching entry when editing ends, so the text is compared again afterwards.
        press(w, Qt::Key_Tab);
        QVERIFY(!combo->hasFocus());
        QCOMPARE(combo->currentText(), typed);
        if (running && combo == w.cmbBAUD) {
            // The port's own rate is read back, so the typed 19 must have arrived as 19 and not as
            // the entry it begins.
            QCOMPARE(f.testPty.slaveBaudRate(), typed.toInt());
            // The line breaks on both sides pin the whole line. Without the last one "Baud=19"
            // would be found in "Baud=19200" as well.
            QVERIFY(f.dir.readFile(QStringLiteral("Vodrik2.INI")).contains("\nBaud=" + typed.toLatin1() + '\n'));
        }
        // Exactly one line in the log: neither the key nor leaving the box may switch the loop a
        // second time.
        if (running && combo == w.cmbLOOP)
            QCOMPARE(f.logLines().count(QStringLiteral("Loop Port Set to ") + typed), 1);
        QVERIFY2(f.ui.errors.isEmpty(), qPrintable(f.ui.errors.join(u'\n')));
        QVERIFY(f.ui.messages.isEmpty());
    }

    // Return (or Enter) after typing in "Loop :" changes no text: the loop is
    // switched once, for the key that changed the text.
    void returnInTheLoopBoxSwitchesOnce_data()
    {
        // The keypad key differs in its code and carries a modifier, so each row gives both.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }

    void returnInTheLoopBoxSwitchesOnce()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        FormFixture f;
        TTestForm &w = *f.form;
        QVERIFY(shownActive(w));
        w.chkComm->setChecked(true);
        // The loop is switched over the serial loop port here, so the bytes sent for each switch
        // can be read and counted.
        w.cmbLPTPORT->setEditText(QStringLiteral("2")); // the loop port
        w.btnStart->click();
        // A command is three bytes: 0x02, the loop as a digit, 0x03. Start sends the one for loop
        // 1, and it is read away here so that only the command for loop 7 can follow.
        QCOMPARE(f.loopPty.read(3), QByteArray("\x02\x31\x03"));
        QVERIFY(f.waitForPasses(2));
        // The counter stands at 1 before the key and at 2 after it; a second switch caused by
        // Return would take it further.
        QCOMPARE(w.edtp->text(), QStringLiteral("1"));

        clickIntoAndSelectAll(w, w.cmbLOOP);
        type(w, QStringLiteral("7"));
        press(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(w.cmbLOOP->currentText(), QStringLiteral("7"));
        // Asks for six bytes, twice the length of one command. Only three may come within the time
        // given, so a repeated command would be caught.
        QCOMPARE(f.loopPty.read(6, 1000), QByteArray("\x02\x37\x03"));
        QCOMPARE(f.logLines().count(QStringLiteral("Setting Loop Port to 7")), 1);
        QCOMPARE(f.logLines().count(QStringLiteral("Com2 Loop Port Set to 7")), 1);
        QCOMPARE(w.edtp->text(), QStringLiteral("2"));
        QVERIFY2(f.ui.errors.isEmpty(), qPrintable(f.ui.errors.join(u'\n')));
        QVERIFY(f.ui.messages.isEmpty());
    }

    // Text pasted into a one-line control keeps its first line only; what
    // stood after the cursor stays.
    void pastedTextKeepsItsFirstLine_data()
    {
        // "left" is the number of steps the cursor goes back from the end before pasting, so a row
        // can paste into the middle of a text.
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("typed"); // over the selected text, before the paste
        QTest::addColumn<int>("left"); // cursor moves left before the paste
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("after");
        const QString none;
        QTest::newRow("override address, line feed")
            << QStringLiteral("edtPPort") << false << none << 0 << QStringLiteral("3040\n") << QStringLiteral("3040");
        QTest::newRow("override address, CR LF and a second line")
            << QStringLiteral("edtPPort") << false << none << 0 << QStringLiteral("3040\r\n3048\r\n")
            << QStringLiteral("3040");
        // From the end of 3047 two steps lead between 30 and 47. Of the clipboard only the 4 goes
        // in, which gives 30447.
        QTest::newRow("pasted in the middle: the text after the cursor stays")
            << QStringLiteral("edtPPort") << false << QStringLiteral("3047") << 2 << QStringLiteral("4\n0")
            << QStringLiteral("30447");
        // The first line of this clipboard is empty. The 3040 typed before is not selected, so it
        // stays as it is.
        QTest::newRow("a paste that begins with a line break adds nothing")
            << QStringLiteral("edtPPort") << false << QStringLiteral("3040") << 0 << QStringLiteral("\n9999")
            << QStringLiteral("3040");
        // A carriage return alone ends the line too, not only a line feed or the pair of both.
        QTest::newRow("switch interval, carriage return")
            << QStringLiteral("edt1") << false << none << 0 << QStringLiteral("0.5\r2") << QStringLiteral("0.5");
        QTest::newRow("Baud Rate during a run")
            << QStringLiteral("cmbBAUD") << true << none << 0 << QStringLiteral("19200\r\n") << QStringLiteral("19200");
        QTest::newRow("Com Port") << QStringLiteral("cmbCOMMS") << false << none << 0 << QStringLiteral("2\n")
                                  << QStringLiteral("2");
        QTest::newRow("Lpt / Com Port") << QStringLiteral("cmbLPTPORT") << false << none << 0 << QStringLiteral("3\r")
                                        << QStringLiteral("3");
        QTest::newRow("Loop") << QStringLiteral("cmbLOOP") << false << none << 0 << QStringLiteral("4\n5")
                              << QStringLiteral("4");
    }

    void pastedTextKeepsItsFirstLine()
    {
        QFETCH(QString, control);
        QFETCH(bool, running);
        QFETCH(QString, typed);
        QFETCH(int, left);
        QFETCH(QString, clipboard);
        QFETCH(QString, after);
        FormFixture f;
        TTestForm &w = *f.form;
        QVERIFY(shownActive(w));
        if (running) {
            w.Str->setChecked(false);
            // The run goes without loop switching, as only the test port's rate matters to the row
            // that uses it.
            f.startWithoutSwitching();
            QVERIFY(f.waitForPasses(2));
        }
        QWidget *target = byName(w, control);
        // With nothing typed afterwards the whole old text is still selected, and the paste
        // replaces it. A typed text has taken its place already and leaves just the cursor.
        clickIntoAndSelectAll(w, target);
        type(w, typed);
        for (int i = 0; i < left; ++i)
            press(w, Qt::Key_Left);
        // The clipboard is shared by the whole session, so each row sets it right before the
        // paste.
        QGuiApplication::clipboard()->setText(clipboard);
        press(w, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(textOf(target), after);
        if (running) {
            // The change handler saw the first line: the port runs at it and
            // the setup is saved with it.
            QCOMPARE(f.testPty.slaveBaudRate(), after.toInt());
            QVERIFY(f.dir.readFile(QStringLiteral("Vodrik2.INI")).contains("\nBaud=" + after.toLatin1() + '\n'));
        }
        QVERIFY2(f.ui.errors.isEmpty(), qPrintable(f.ui.errors.join(u'\n')));
    }

    // On a dark palette every caption reads against what it stands on;
    // the named colours keep their meaning (the titles stay red, the counter
    // captions plain text). Back on the light palette the named colours
    // return. The same whether the palette is there when the window opens
    // or comes while it is open.
    void captionsReadOnADarkPalette_data()
    {
        QTest::addColumn<bool>("beforeOpening");
        QTest::newRow("dark when the window opens") << true;
        QTest::newRow("dark while it is open") << false;
    }

    void captionsReadOnADarkPalette()
    {
        QFETCH(bool, beforeOpening);
        // An optional, so that the palette can come before or after the window and be taken back
        // while the window is still open. Declared before the fixture, it also outlives the window
        // when a check fails.
        std::optional<AppPalette> dark;
        if (beforeOpening)
            dark.emplace(darkPalette());
        FormFixture f;
        TTestForm &w = *f.form;
        QVERIFY(shownActive(w));
        if (!beforeOpening)
            dark.emplace(darkPalette());
        // The panels stand on the dark button face.
        QCOMPARE(w.palette().color(QPalette::Window), QColor(53, 53, 53));
        QStringList unreadable;
        // Labels and check boxes are the controls that paint text straight onto a panel. Edits and
        // lists bring a background of their own and are left out.
        for (QWidget *c : w.findChildren<QWidget *>()) {
            if (!qobject_cast<QLabel *>(c) && !qobject_cast<QCheckBox *>(c))
                continue;
            const auto [ink, ground] = inkAndGround(c);
            // The measured contrast is compared with the same limit InkContrast uses, and each
            // caption that falls short is collected for the message.
            const double ratio = InkContrast::ratio(ink, ground);
            if (ratio < InkContrast::kReadable)
                unreadable << QStringLiteral("%1: %2 on %3, %4:1")
                                  .arg(c->objectName(), ink.name(), ground.name())
                                  .arg(ratio, 0, 'f', 1);
        }
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(u'\n')));
        for (QLabel *title : {w.lbl3, w.lbl6, w.Label11, w.Label12}) {
            const QColor ink = inkAndGround(title).first;
            // Hue 0 is red, while a grey has the hue -1. So a title that had merely turned white
            // or grey fails here, however well it reads.
            QVERIFY2(ink.hslHue() == 0 && ink.red() > ink.green(), qPrintable(title->objectName() + ink.name()));
        }
        for (QLabel *counter : {w.lbl4, w.lbl5})
            QCOMPARE(inkAndGround(counter).first, QColor(255, 255, 255));

        dark.reset();
        // The window's background follows the palette's button colour, so the captions are judged
        // on that ground.
        QCOMPARE(w.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
        for (QLabel *title : {w.lbl3, w.lbl6, w.Label11, w.Label12})
            QCOMPARE(inkAndGround(title).first, kMaroon);
        for (QLabel *counter : {w.lbl4, w.lbl5})
            QCOMPARE(inkAndGround(counter).first, QColor(Qt::black));
        // Captions with no colour of their own take the palette's text colour.
        for (QLabel *plain : {w.lbl1, w.lblPORT, w.lblLPT, w.lbl2, w.lbl9, w.lblblb})
            QCOMPARE(inkAndGround(plain).first, QApplication::palette().color(QPalette::WindowText));
    }

    // The stand-in rule itself: named colours stay where they read.
    void readableInk_data()
    {
        QTest::addColumn<QColor>("named");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("plainText");
        QTest::addColumn<QColor>("expected"); // invalid: a stand-in, checked by contrast
        // The light value stands for an ordinary button face; the dark one equals the window
        // colour of the dark palette used above.
        const QColor light(239, 239, 239), dark(53, 53, 53);
        QTest::newRow("maroon on the light face: kept") << kMaroon << light << QColor(Qt::black) << kMaroon;
        QTest::newRow("black on the light face: kept")
            << QColor(Qt::black) << light << QColor(Qt::black) << QColor(Qt::black);
        // The expected colour is left invalid: which shade comes out is open, as long as it keeps
        // the hue and reads.
        QTest::newRow("maroon on dark grey: a lighter red") << kMaroon << dark << QColor(Qt::white) << QColor();
        QTest::newRow("black on dark grey: the palette's text")
            << QColor(Qt::black) << dark << QColor(Qt::white) << QColor(Qt::white);
        // Neither the named black nor the text colour (20, 20, 20) reads on black, so the last way
        // out, white, is taken.
        QTest::newRow("black on black, text unreadable too: white")
            << QColor(Qt::black) << QColor(Qt::black) << QColor(20, 20, 20) << QColor(Qt::white);
        QTest::newRow("pale yellow on white: a darker yellow")
            << QColor(255, 236, 153) << QColor(Qt::white) << QColor(Qt::black) << QColor();
    }

    void readableInk()
    {
        QFETCH(QColor, named);
        QFETCH(QColor, background);
        QFETCH(QColor, plainText);
        QFETCH(QColor, expected);
        const QColor ink = InkContrast::readable(named, background, plainText);
        // Holds for each row, whether the named colour was kept or replaced: the result always has
        // to reach the limit.
        QVERIFY2(InkContrast::ratio(ink, background) >= InkContrast::kReadable, qPrintable(ink.name()));
        if (expected.isValid()) {
            QCOMPARE(ink, expected);
        } else {
            QCOMPARE(ink.hslHue(), named.hslHue());
            QVERIFY(ink != named);
        }
    }

    // Return and Enter press the focused button as Space does; after Start
    // the keyboard is on Stop, after Stop on Start.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }

    void returnPressesTheFocusedButton()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        FormFixture f;
        TTestForm &w = *f.form;
        // No loop switching, so Start needs no loop port to get going.
        w.chkUseLpt->setChecked(false);
        QVERIFY(shownActive(w));
        // Tab from the last setup box reaches Close, then Start.
        w.edtPPort->setFocus();
        press(w, Qt::Key_Tab);
        press(w, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.btnStart);
        press(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Start greys itself within the key press, before any exchange has been waited for.
        QVERIFY(!w.btnStart->isEnabled());
        QVERIFY(f.waitForPasses(2));
        // The focused button has just been disabled, so the focus has to be moved on purpose. The
        // next key then stops the run without a Tab in between.
        QCOMPARE(QApplication::focusWidget(), w.btnStop);
        press(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(w.btnStart->isEnabled() && !w.btnStop->isEnabled());
        QCOMPARE(QApplication::focusWidget(), w.btnStart);
        // The second press must act on Stop alone. Had the focus gone to Close, the program would
        // have ended here.
        QVERIFY(!f.ui.endedWith.has_value());
        // One step back from Start is Close, in the order tabKeyWalk() checks, and the same key
        // then ends the program.
        press(w, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), w.BitBtn1);
        press(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(f.ui.endedWith.has_value());
        QVERIFY2(f.ui.errors.isEmpty(), qPrintable(f.ui.errors.join(u'\n')));
    }

    // A click on Start leaves the keyboard on Stop too, not on the
    // read-only transmit line.
    void startWithTheMouseLeavesTheKeyboardOnStop()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        w.chkUseLpt->setChecked(false);
        QVERIFY(shownActive(w));
        // Sent to the window at the button's place, so it takes the path of a real click,
        // including the change of focus a click brings.
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, centreOf(w, w.btnStart));
        QVERIFY(f.waitForPasses(2));
        QCOMPARE(QApplication::focusWidget(), w.btnStop);
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, centreOf(w, w.btnStop));
        QCOMPARE(QApplication::focusWidget(), w.btnStart);
        QVERIFY2(f.ui.errors.isEmpty(), qPrintable(f.ui.errors.join(u'\n')));
    }

    // What a screen reader reads: each box by its caption (the label it is
    // tied to) or by a name of its own, the counters by name and value.
    void accessibleNames_data()
    {
        QTest::addColumn<QString>("control");
        // A control may have a label tied to it, a name of its own, or both, as the two counters
        // do. accessibleNames() checks whichever column is filled.
        QTest::addColumn<QString>("labelledBy"); // the caption tied to it, empty if none
        QTest::addColumn<QString>("name"); // the name it is read by, empty: not checked
        QTest::newRow("Baud Rate") << QStringLiteral("cmbBAUD") << QStringLiteral("Baud Rate :") << QString();
        QTest::newRow("Com Port") << QStringLiteral("cmbCOMMS") << QStringLiteral("Com Port :") << QString();
        QTest::newRow("Lpt / Com Port") << QStringLiteral("cmbLPTPORT") << QStringLiteral("Lpt / Com Port :")
                                        << QString();
        QTest::newRow("Loop") << QStringLiteral("cmbLOOP") << QStringLiteral("Loop :") << QString();
        // The caption has its example and odd spacing, while the name is the short plain form, so
        // the two columns differ on purpose.
        QTest::newRow("override address")
            << QStringLiteral("edtPPort") << QStringLiteral("Override  IO Port Address\neg 0x3040-0x3047 ")
            << QStringLiteral("Override IO Port Address");
        QTest::newRow("switch interval") << QStringLiteral("edt1") << QString()
                                         << QStringLiteral("Auto Switch Seconds");
        QTest::newRow("transmit string") << QStringLiteral("edtSTX") << QString() << QStringLiteral("Transmit String");
        QTest::newRow("receive string") << QStringLiteral("edtSRX") << QString() << QStringLiteral("Receive String");
        QTest::newRow("log") << QStringLiteral("mmo1") << QString() << QStringLiteral("Log");
        QTest::newRow("error counter") << QStringLiteral("ledDisp1") << QStringLiteral("Error Count")
                                       << QStringLiteral("Error Count");
        QTest::newRow("pass counter") << QStringLiteral("ledDisp2") << QStringLiteral("Pass Count")
                                      << QStringLiteral("Pass Count");
        QTest::newRow("pump number") << QStringLiteral("edtPmp") << QStringLiteral("Pump No :") << QString();
        QTest::newRow("transmit cell 12") << QStringLiteral("edtTX12") << QString() << QStringLiteral("Transmit 12");
    }

    void accessibleNames()
    {
        QFETCH(QString, control);
        QFETCH(QString, labelledBy);
        QFETCH(QString, name);
        QAccessibleInterface *box = accessible(byName(*shared().form, control));
        QVERIFY(box && box->isValid());
        if (!labelledBy.isEmpty()) {
            // Asks for the labels tied to the control. Exactly one is allowed, and its own text
            // has to be the caption the operator sees beside the box.
            const auto labels = box->relations(QAccessible::Label);
            QCOMPARE(labels.size(), 1);
            QCOMPARE(labels.first().first->text(QAccessible::Name), labelledBy);
        }
        if (!name.isEmpty())
            QCOMPARE(box->text(QAccessible::Name), name);
        // Every name says what the box is, not what it holds.
        QVERIFY(!box->text(QAccessible::Name).isEmpty() || !labelledBy.isEmpty());
    }

    // The counters' values as assistive technology reads them, and their
    // changes told at a limited rate, the latest value, however many
    // exchanges ran in between.
    void countersTellTheirValues()
    {
        // Switches the listener off again on each way out, also after a failed check, because the
        // setting holds for the whole process and later tests would run with it.
        const auto restore = qScopeGuard([] { QAccessible::setActive(false); });
        FormFixture f;
        TTestForm &w = *f.form;
        QStringList told;
        connect(w.ledDisp2, &LedDisplay::valueAnnounced, this, [&told](const QString &value) { told << value; });
        // A screen reader starts while the window is open.
        QAccessible::setActive(true);
        w.chkUseLpt->setChecked(false);
        w.Str->setChecked(false);
        QVERIFY(shownActive(w));
        QAccessibleInterface *passes = accessible(w.ledDisp2);
        // Before the first run the display is blank, and its value is an empty text, not 0.
        QCOMPARE(passes->text(QAccessible::Value), QString());
        QElapsedTimer running;
        running.start();
        w.btnStart->click();
        QVERIFY(f.waitForPasses(300));
        w.btnStop->click();
        // Whole seconds, rounded down. The limit below adds 2: one for the part of a second cut
        // off here and one for the last value, told after the run. For 300 passes the second limit
        // is fewer than 30 announcements.
        const qint64 seconds = running.elapsed() / 1000;
        // Read after Stop, so the count no longer moves while the display, its value and the
        // announcements are compared with it.
        const std::int32_t count = f.form->engine().snapshot().passes;
        QCOMPARE(passes->text(QAccessible::Value), QString::number(count));
        auto *value = passes->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toLongLong(), qlonglong(count));
        // The error display was blank before the run as well; once it has run it shows 0 and not
        // nothing.
        QCOMPARE(accessible(w.ledDisp1)->text(QAccessible::Value), QStringLiteral("0"));
        // The last value is told once the interval has passed.
        QTRY_COMPARE_WITH_TIMEOUT(told.isEmpty() ? QString() : told.last(), QString::number(count), 10000);
        // Hundreds of exchanges, told at most once a second while they ran
        // and once more after.
        QVERIFY2(told.size() <= seconds + 2 && told.size() < count / 10,
                 qPrintable(QStringLiteral("%1 told in %2 s").arg(told.size()).arg(seconds)));
    }

    // The log has no scroll bars: scrolled up with the wheel it says that it
    // no longer follows new lines, and follows again at its end.
    void logSaysWhenItDoesNotFollow()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        QVERIFY(shownActive(w));
        // Far more lines than fit into the log's 386 pixels, so there is something to scroll.
        for (int i = 1; i <= 200; ++i)
            w.log(QStringLiteral("line %1").arg(i));
        auto *sign = w.mmo1->findChild<LogFollowSign *>();
        QVERIFY(sign);
        // The bar is never shown, yet it still keeps the scroll position, and that is read here.
        // At its maximum the newest line is in view.
        QScrollBar *bar = w.mmo1->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(!sign->isVisible());

        // Sent to the viewport, the part of the log that takes the wheel.
        wheel(w.mmo1->viewport(), 3); // up
        QVERIFY(bar->value() < bar->maximum());
        QVERIFY(sign->isVisible());
        // The sign sits at the bottom edge of the log, give or take a pixel.
        QVERIFY(sign->geometry().bottom() >= w.mmo1->contentsRect().bottom() - 1);
        const int shown = bar->value();
        w.log(QStringLiteral("line 201"));
        // A new line may lengthen the log but must not move the view while the operator reads
        // further up.
        QCOMPARE(bar->value(), shown);
        QVERIFY(sign->isVisible());

        // Scrolls until the end is reached, so the number of notches does not matter. Reaching the
        // end is all it takes to follow again, as the next line shows.
        while (bar->value() < bar->maximum())
            wheel(w.mmo1->viewport(), -3); // down
        QVERIFY(!sign->isVisible());
        w.log(QStringLiteral("line 202"));
        QCOMPARE(bar->value(), bar->maximum());

        // A click on the sign goes to the newest line.
        wheel(w.mmo1->viewport(), 5);
        QVERIFY(sign->isVisible());
        // Goes through the window at the sign's place, so it also shows that nothing lies over the
        // sign and takes the click.
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, centreOf(w, sign));
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(!sign->isVisible());
    }

    // Task bars match the window to the installed desktop entry and show its icon.
    void desktopEntryAndIcon()
    {
        // Has to come first: the name of the desktop entry, read in the next statement, is taken
        // from the application after this call.
        DesktopIdentity::apply();
        QFile entry(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../packaging/") + QGuiApplication::desktopFileName() +
                    QStringLiteral(".desktop.in"));
        // Reads the template from the source tree, so the test does not need an installed program.
        QVERIFY2(entry.open(QIODevice::ReadOnly), qPrintable(entry.fileName()));
        const QByteArray text = entry.readAll();
        // The line breaks on both sides make it the whole line, so a longer icon name that only
        // begins the same does not pass.
        QVERIFY(text.contains("\nIcon=" + DesktopIdentity::iconName().toUtf8() + '\n'));
        QVERIFY(text.contains("\nStartupWMClass=vodrik2\n"));
        FormFixture f;
        QVERIFY(!f.form->windowIcon().isNull());
        // An icon can exist without giving a picture, so a pixmap is asked for as well.
        QVERIFY(!f.form->windowIcon().pixmap(48, 48).isNull());
    }

    // The faces the captions are measured in; ctest runs the layout tests
    // once more with the condensed face hidden from fontconfig.
    void faces()
    {
        // Names the face kept from fontconfig in this run, and is empty in an ordinary one. The
        // two cases expect opposite things of the face in use.
        const QString hidden = qEnvironmentVariable("VODRIK_HIDDEN_FACE");
        const QFont caption = Fonts::msSansSerif(16, true);
        const QString used = QFontInfo(caption).family();
        if (hidden.isEmpty()) {
            QVERIFY2(Fonts::msSansSerifFaces().contains(used), qPrintable(used));
        } else {
            QVERIFY2(used != hidden, qPrintable(used));
            // The regular face stands in, narrowed to the condensed width.
            QFont regular = caption;
            // The same face and size with the narrowing lifted, as the measure for the comparison
            // below.
            regular.setStretch(QFont::AnyStretch);
            const QString text = QStringLiteral("Lpt / Com Port :");
            // The caption may take at most 92 of 100 parts of the regular width, in whole pixels:
            // where the regular face needs 130, the limit is 130 * 92 / 100 = 119.
            QVERIFY(QFontMetrics(caption).horizontalAdvance(text) <=
                    QFontMetrics(regular).horizontalAdvance(text) * 92 / 100);
        }
    }

    // Only a double click of the left button shows or hides the pump panel.
    void onlyTheLeftButtonTogglesThePumpPanel_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("left") << int(Qt::LeftButton) << true;
        QTest::newRow("right") << int(Qt::RightButton) << false;
        QTest::newRow("middle") << int(Qt::MiddleButton) << false;
    }

    void onlyTheLeftButtonTogglesThePumpPanel()
    {
        QFETCH(int, button);
        QFETCH(bool, toggles);
        FormFixture f;
        TTestForm &w = *f.form;
        QVERIFY(shownActive(w));
        // Sent to the window over the place of img1, so the button is judged by whatever control
        // receives it there.
        QTest::mouseDClick(w.windowHandle(), Qt::MouseButton(button), {}, centreOf(w, w.img1));
        // The panel starts hidden, so after one double click it shows only if that button toggles
        // it.
        QCOMPARE(w.pnlGTest->isVisible(), toggles);
        QVERIFY(f.ui.errors.isEmpty());
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
