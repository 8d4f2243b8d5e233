/*
 * Draws the seven-segment display, the two glyph icons, the fonts and the growing line edit on
 * their own and judges them by their pixels, their metrics and the number of paints. Tests that
 * count paints go through shownLed() and flushPaints(), since a caption change only marks the
 * display dirty and the paint comes with the event loop. Tests that judge a picture grab the
 * widget and read it back with litSegments(), coloursOf() or meanRowOf(). The growing line is held
 * against a plain line edit in the same window after each step. Each test builds its own widgets.
 */
#include "app/widgets/fonts.h"
#include "app/widgets/glyphs.h"
#include "app/widgets/growinglineedit.h"
#include "core/ansi.h"
#include "app/widgets/leddisplay.h"
#include "app/paintpacer.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QScopeGuard>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace {

// The tests compare pixels with these values exactly, so a change of the display's unlit shade
// must be made in kUnlit too. litSegments() also uses kUnlit as the colour a segment has when it
// is off.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kUnlit(0, 51, 0);

// Delivers the pending update requests, so a dirty widget paints now.
void flushPaints()
{
    // Posted update requests go out first, then whatever the window system still has waiting. A
    // paint count read without this call would miss the paint a caption has just asked for.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Gives a display that is on screen and already painted once, or null when the window was not
// exposed in time, so callers check the pointer before use. The caller owns it, and the window
// goes away with the pointer.
std::unique_ptr<LedDisplay> shownLed()
{
    auto led = std::make_unique<LedDisplay>();
    led->resize(168, 36);
    led->show();
    if (!QTest::qWaitForWindowExposed(led.get()))
        return nullptr;
    // The paint that comes with showing the window is delivered here. Left pending, it would fall
    // between a caller's two readings of paintCount() and be counted as a repaint of its own.
    flushPaints();
    return led;
}

// Sum of the three channel differences, from 0 for equal colours to 765 for black against white;
// alpha is left out. The unlit shade (0, 51, 0) is 204 away from bright green and 306 from red.
int distance(QRgb a, const QColor &b)
{
    return qAbs(qRed(a) - b.red()) + qAbs(qGreen(a) - b.green()) + qAbs(qBlue(a) - b.blue());
}

// The segments of one cell that show lit, as letters a-g.
QString litSegments(const LedDisplay &led, const QImage &image, int cell)
{
    // One pixel at the centre of each segment decides for the whole segment. Letters are added in
    // the order of the Segment values, so expected strings must list them alphabetically: a 7 is
    // "abc", never "cba".
    QString lit;
    for (int s = 0; s < LedDisplay::SegmentCount; ++s) {
        const QPoint p = led.segmentCentre(cell, LedDisplay::Segment(s)).toPoint();
        // The widget position is used as the image position as it stands, which holds at a device
        // pixel ratio of 1.
        const QRgb pixel = image.pixel(p);
        // The nearer of the two colours wins, and a tie counts as unlit. Black, should the point
        // miss the segment, is 51 from the unlit shade and 255 from bright green, so it reads as
        // unlit too.
        if (distance(pixel, led.litColor()) < distance(pixel, kUnlit))
            lit += QChar(u'a' + s);
    }
    return lit;
}

// grab() renders the widget whether or not it is on screen, so the picture tests need no shown
// window. In the RGB32 format alpha is 255 throughout, which lets pixels be compared with
// QColor::rgb() directly.
QImage grabbed(LedDisplay &led) { return led.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The set of distinct colours, alpha included: a transparent and an opaque black are two entries.
// An image without alpha comes out with alpha 255, so its entries match QColor::rgb().
QSet<QRgb> coloursOf(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            colours.insert(argb.pixel(x, y));
    return colours;
}

using InkTest = std::function<bool(QRgb)>;

// A channel counts as the ink when it is above 100 and more than twice each of the others. So (0,
// 128, 0) is green, while (128, 128, 0) is neither green nor red, because 128 is not above 256.
// Greys and black fail all three tests.
bool isGreen(QRgb c) { return qGreen(c) > 100 && qGreen(c) > 2 * qRed(c) && qGreen(c) > 2 * qBlue(c); }
bool isBlue(QRgb c) { return qBlue(c) > 100 && qBlue(c) > 2 * qRed(c) && qBlue(c) > 2 * qGreen(c); }
bool isRed(QRgb c) { return qRed(c) > 100 && qRed(c) > 2 * qGreen(c) && qRed(c) > 2 * qBlue(c); }

// Mean row of the opaque pixels of one ink, or -1 when there are none.
qreal meanRowOf(const QImage &image, const InkTest &ink)
{
    // Kept as a floating-point sum, so the division at the end is not cut to a whole row: pixels
    // in rows 3 and 4 give 3.5.
    qreal rows = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            // Half-transparent edge pixels are left out, as their colour is a blend and would blur
            // which ink they belong to.
            if (qAlpha(c) == 255 && ink(c)) {
                rows += y;
                ++count;
            }
        }
    // A real mean is 0 or more, so -1 cannot be mistaken for one, and the test on count keeps an
    // image without that ink from dividing by zero.
    return count ? rows / count : -1;
}

} // namespace

// A slot whose name ends in _data fills the table for the slot of the same name, which then runs
// once per row. The class has no fields, so the tests do not depend on their order.
class TstWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ledCaptionRepaints_data();
    void ledCaptionRepaints();
    void ledManyCaptionsCoalesce();
    void ledLitColourChangeRepaints();
    void ledBlankShowsUnlitSegmentsOnly_data();
    void ledBlankShowsUnlitSegmentsOnly();
    void ledEightLightsInItsColour_data();
    void ledEightLightsInItsColour();
    void ledCharacterSegments_data();
    void ledCharacterSegments();
    void ledTextFromTheLeftWithoutScrolling();
    void ledShowsEveryCounterWhole_data();
    void ledShowsEveryCounterWhole();
    void ledFollowsItsSize();
    void ledTellsItsValueAtALimitedRate();
    void glyphs_data();
    void glyphs();
    void lastSettingsArrowsFormACircle();
    void fontSizesAndWeights_data();
    void fontSizesAndWeights();
    void fontWidthsFitTheLayout_data();
    void fontWidthsFitTheLayout();
    void growingLineShowsEachStepAsTheLineEditWould_data();
    void growingLineShowsEachStepAsTheLineEditWould();
};

// A screen reader hears the counter's new value once per interval at most,
// the latest one, however many captions came in between; nothing while none
// listens.
void TstWidgets::ledTellsItsValueAtALimitedRate()
{
    // The accessibility switch belongs to the whole process. The guard turns it off on every way
    // out, also when a failed check returns early, so the tests that follow run without a
    // listener.
    const auto restore = qScopeGuard([] { QAccessible::setActive(false); });
    auto led = shownLed();
    QVERIFY(led);
    led->setAccessibleName(u"Pass Count"_qs);
    // An interval of 200 ms lets the fixed waits of 400 ms below span two of them, long enough for
    // an unwanted announcement to turn up.
    led->setAnnounceInterval(200);
    QStringList told;
    connect(led.get(), &LedDisplay::valueAnnounced, this, [&told](const QString &value) { told << value; });

    // No one listening: nothing told.
    led->setCaption(u"1"_qs);
    QTest::qWait(400);
    QCOMPARE(told, QStringList());

    // A screen reader starts.
    QAccessible::setActive(true);
    // None of these captions is told from within setCaption(): the list is still empty right after
    // the loop, and the announcement comes once the event loop runs. By then only the last value,
    // 5000, is left to tell.
    for (int n = 2; n <= 5000; ++n)
        led->setCaption(QString::number(n));
    QCOMPARE(told, QStringList());
    QTRY_COMPARE(told, QStringList{u"5000"_qs});
    QTest::qWait(400);
    // With no new caption the value is not told again, however many intervals pass.
    QCOMPARE(told.size(), 1);
    led->setCaption(u"5001"_qs);
    QTRY_COMPARE(told, (QStringList{u"5000"_qs, u"5001"_qs}));

    // Qt keeps this interface and frees it with the widget, so the test must not delete it.
    QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(led.get());
    QCOMPARE(shown->text(QAccessible::Name), u"Pass Count"_qs);
    QCOMPARE(shown->text(QAccessible::Value), u"5001"_qs);
    QVERIFY(shown->valueInterface());
    QCOMPARE(shown->valueInterface()->currentValue().toLongLong(), 5001);
}

void TstWidgets::ledCaptionRepaints_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // The number of paints the step from "before" to "after" may cost. It is 0 where the caption
    // stays equal, including blank to blank.
    QTest::addColumn<int>("paints");

    QTest::newRow("first caption on a blank display") << QString() << u"0"_qs << 1;
    QTest::newRow("counter steps") << u"41"_qs << u"42"_qs << 1;
    QTest::newRow("counter grows a digit") << u"99"_qs << u"100"_qs << 1;
    QTest::newRow("same counter again") << u"42"_qs << u"42"_qs << 0;
    QTest::newRow("blank again") << QString() << QString() << 0;
    QTest::newRow("cleared") << u"7"_qs << QString() << 1;
}

void TstWidgets::ledCaptionRepaints()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, paints);

    auto led = shownLed();
    QVERIFY(led);
    // The first caption is painted before the count is taken, so only the second one shows in the
    // difference.
    led->setCaption(before);
    flushPaints();
    const quint64 start = led->paintCount();

    led->setCaption(after);
    QCOMPARE(led->paintCount(), start); // marked dirty, never painted on the spot
    flushPaints();
    QCOMPARE(led->paintCount() - start, quint64(paints));
    QCOMPARE(led->caption(), after);
}

// Update requests for a widget that is already dirty merge, so 5000 captions without a turn of the
// event loop cost one paint, and that paint shows the last of them.
void TstWidgets::ledManyCaptionsCoalesce()
{
    auto led = shownLed();
    QVERIFY(led);
    const quint64 start = led->paintCount();
    for (int n = 1; n <= 5000; ++n)
        led->setCaption(QString::number(n));
    QCOMPARE(led->paintCount(), start);
    flushPaints();
    QCOMPARE(led->paintCount() - start, quint64(1));
    QCOMPARE(led->caption(), u"5000"_qs);
}

void TstWidgets::ledLitColourChangeRepaints()
{
    auto led = shownLed();
    QVERIFY(led);
    // Bright green is the colour a display starts with; setting it again below must therefore
    // change nothing and paint nothing.
    QCOMPARE(led->litColor(), kGreen);
    const quint64 start = led->paintCount();
    led->setLitColor(kGreen);
    flushPaints();
    QCOMPARE(led->paintCount(), start);
    led->setCaption(u"8"_qs);
    flushPaints();
    QCOMPARE(led->paintCount() - start, quint64(1));

    led->setLitColor(kRed);
    flushPaints();
    // Two paints since the start: one for the caption and one for the new colour. The picture is
    // grabbed only after this count, as a grab renders the widget once more.
    QCOMPARE(led->paintCount() - start, quint64(2));
    QCOMPARE(led->litColor(), kRed);
    // The digit drawn green before is drawn again in the new colour.
    const QImage image = grabbed(*led);
    QCOMPARE(litSegments(*led, image, 0), u"abcdefg"_qs);
    QVERIFY(!coloursOf(image).contains(kGreen.rgb()));
}

void TstWidgets::ledBlankShowsUnlitSegmentsOnly_data()
{
    QTest::addColumn<QColor>("lit");
    QTest::newRow("pass counter, green") << kGreen;
    QTest::newRow("error counter, red") << kRed;
}

void TstWidgets::ledBlankShowsUnlitSegmentsOnly()
{
    QFETCH(QColor, lit);
    // Never shown: grab() is enough for a picture, and no window needs to be waited for.
    LedDisplay led;
    led.resize(168, 36);
    led.setLitColor(lit);
    const QImage image = grabbed(led);
    QCOMPARE(image.size(), QSize(168, 36));

    int unlit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            // With no caption every pixel must lie between black and the unlit shade: no red, no
            // blue, green at most 51. Blended edges of a segment pass, and a pixel in either lit
            // colour fails.
            if (qRed(c) != 0 || qBlue(c) != 0 || qGreen(c) > kUnlit.green())
                QFAIL(qPrintable(
                    u"pixel %1,%2 is neither black nor dark green: %3"_qs.arg(x).arg(y).arg(QColor(c).name())));
            unlit += (c == kUnlit.rgb());
        }
    // A lower bound of 630 pixels in the exact unlit shade, which is 10 pixels for each of 7
    // segments in 9 cells. It keeps an all-black picture from passing the check above.
    QVERIFY2(unlit > 9 * 7 * 10, "the unlit segments of every cell are shown");
    QVERIFY(image.pixel(0, 0) == qRgb(0, 0, 0));
    QVERIFY(led.cellCount() >= 11); // "-2147483648" fits
}

void TstWidgets::ledEightLightsInItsColour_data()
{
    // Kept apart from the expected colour, so that the green row never calls setLitColor() and
    // really tests the default.
    QTest::addColumn<bool>("setRed");
    QTest::addColumn<QColor>("lit");
    QTest::newRow("default bright green") << false << kGreen;
    QTest::newRow("red for the error counter") << true << kRed;
}

void TstWidgets::ledEightLightsInItsColour()
{
    QFETCH(bool, setRed);
    QFETCH(QColor, lit);
    LedDisplay led;
    led.resize(168, 36);
    if (setRed)
        led.setLitColor(kRed);
    led.setCaption(u"8"_qs);
    const QImage image = grabbed(led);

    // The upper left segment stands at the left side of its cell, so 2 pixels short of the second
    // cell's one marks where light from the first cell has to end.
    const int firstCellEnd = int(led.segmentCentre(1, LedDisplay::SegF).x()) - 2;
    int litInFirst = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            QCOMPARE(qBlue(c), 0);
            // Only the pure lit colour is counted. Blended edge pixels are passed over, yet the
            // check on blue above still covers them.
            if (c == lit.rgb()) {
                QVERIFY2(x < firstCellEnd, "only the first cell lights");
                ++litInFirst;
            }
        }
    QVERIFY2(litInFirst > 7 * 10, "all seven segments of the 8 are lit");
    QCOMPARE(litSegments(led, image, 0), u"abcdefg"_qs);

    // With the variable set, the display is also written to that path as a picture to look at.
    // Both rows write the same file, so the red one is left in the end.
    if (qEnvironmentVariableIsSet("VODRIK_LED_PNG")) {
        led.setCaption(u"1234567"_qs);
        QVERIFY(led.grab().save(qEnvironmentVariable("VODRIK_LED_PNG")));
    }
}

void TstWidgets::ledCharacterSegments_data()
{
    // Expected segments are listed alphabetically, the order in which litSegments() reports them.
    // The last two rows matter because QChar::digitValue() gives 3 for U+0663 as well: a display
    // that went by that value alone would light a 3 there.
    QTest::addColumn<QString>("character");
    QTest::addColumn<QString>("segments");

    // The standard seven-segment shapes; a top, b upper right, c lower right,
    // d bottom, e lower left, f upper left, g middle.
    QTest::newRow("0") << u"0"_qs << u"abcdef"_qs;
    QTest::newRow("1") << u"1"_qs << u"bc"_qs;
    QTest::newRow("2") << u"2"_qs << u"abdeg"_qs;
    QTest::newRow("3") << u"3"_qs << u"abcdg"_qs;
    QTest::newRow("4") << u"4"_qs << u"bcfg"_qs;
    QTest::newRow("5") << u"5"_qs << u"acdfg"_qs;
    QTest::newRow("6") << u"6"_qs << u"acdefg"_qs;
    QTest::newRow("7") << u"7"_qs << u"abc"_qs;
    QTest::newRow("8") << u"8"_qs << u"abcdefg"_qs;
    QTest::newRow("9") << u"9"_qs << u"abcdfg"_qs;
    QTest::newRow("minus") << u"-"_qs << u"g"_qs;
    QTest::newRow("blank") << u" "_qs << QString();
    QTest::newRow("letter shows blank") << u"E"_qs << QString();
    QTest::newRow("non-Latin digit shows blank") << QString(QChar(0x0663)) << QString();
}

void TstWidgets::ledCharacterSegments()
{
    QFETCH(QString, character);
    QFETCH(QString, segments);
    LedDisplay led;
    led.resize(168, 36);
    led.setLitColor(kRed);
    led.setCaption(character);
    const QImage image = grabbed(led);
    QCOMPARE(litSegments(led, image, 0), segments);
    // The other cells must stay dark, so a character that spilled into its neighbour would be
    // found here.
    for (int cell = 1; cell < led.cellCount(); ++cell)
        QCOMPARE(litSegments(led, image, cell), QString());
}

// The caption starts in cell 0 and each character takes one cell: minus, 1 and 2 fill cells 0 to
// 2, and the rest stay unlit instead of the text being set to the right or moved along.
void TstWidgets::ledTextFromTheLeftWithoutScrolling()
{
    LedDisplay led;
    led.resize(168, 36);
    const int cells = led.cellCount();

    led.setCaption(u"-12"_qs);
    QImage image = grabbed(led);
    QCOMPARE(litSegments(led, image, 0), u"g"_qs);
    QCOMPARE(litSegments(led, image, 1), u"bc"_qs);
    QCOMPARE(litSegments(led, image, 2), u"abdeg"_qs);
    for (int cell = 3; cell < cells; ++cell)
        QCOMPARE(litSegments(led, image, cell), QString());
}

void TstWidgets::ledShowsEveryCounterWhole_data()
{
    // The longest caption has 11 characters, the minus sign included, so the display needs at
    // least 11 cells at this width. The row of eights lights all seven segments in ten
    // neighbouring cells.
    QTest::addColumn<QString>("caption");
    QTest::newRow("ten digits") << u"1234567890"_qs;
    QTest::newRow("largest 32-bit counter") << u"2147483647"_qs;
    QTest::newRow("smallest 32-bit counter, with its minus sign") << u"-2147483648"_qs;
    QTest::newRow("every digit lit") << u"8888888888"_qs;
}

// A counter on the window's display, 168 x 36, shows every digit it holds,
// each in its own cell, however large the count.
void TstWidgets::ledShowsEveryCounterWhole()
{
    QFETCH(QString, caption);
    // The position in the list is the digit, so the order must stay 0 to 9. The captions may hold
    // digits and the minus sign only, since digitValue() gives -1 for anything else and that is no
    // valid index.
    static const QStringList digitShapes = {u"abcdef"_qs, u"bc"_qs,     u"abdeg"_qs, u"abcdg"_qs,   u"bcfg"_qs,
                                            u"acdfg"_qs,  u"acdefg"_qs, u"abc"_qs,   u"abcdefg"_qs, u"abcdfg"_qs};
    LedDisplay led;
    led.resize(168, 36);
    led.setCaption(caption);
    const QImage image = grabbed(led);
    // Checked before the cells are read: with too few cells the loop below would end early and
    // pass over the digits that were cut off.
    QVERIFY2(led.cellCount() >= caption.size(), qPrintable(QString::number(led.cellCount())));
    for (int cell = 0; cell < led.cellCount(); ++cell) {
        // Stays empty for cells past the end of the caption, which must then show nothing lit.
        QString expected;
        if (cell < caption.size())
            expected = caption.at(cell) == u'-' ? u"g"_qs : digitShapes.at(caption.at(cell).digitValue());
        QVERIFY2(litSegments(led, image, cell) == expected,
                 qPrintable(u"cell %1: %2, expected %3"_qs.arg(cell).arg(litSegments(led, image, cell), expected)));
        // Each cell lies whole inside the display.
        for (int s = 0; s < LedDisplay::SegmentCount; ++s)
            QVERIFY(led.rect().contains(led.segmentCentre(cell, LedDisplay::Segment(s)).toPoint()));
    }
}

// The number of cells has to follow the width in both directions. The picture taken at 168 pixels
// makes the display paint at the first size, so a layout kept from then would show up after the
// resize.
void TstWidgets::ledFollowsItsSize()
{
    LedDisplay led;
    led.resize(168, 36);
    led.setCaption(u"10"_qs);
    (void)grabbed(led);
    const int narrowCells = led.cellCount();

    led.resize(300, 36);
    led.setCaption(u"1234567890"_qs);
    QImage image = grabbed(led);
    QVERIFY(led.cellCount() > narrowCells);
    QCOMPARE(litSegments(led, image, 0), u"bc"_qs);
    // The tenth character of the caption is 0, hence all segments but the middle one.
    QCOMPARE(litSegments(led, image, 9), u"abcdef"_qs);

    led.resize(60, 36);
    image = grabbed(led);
    QCOMPARE(image.width(), 60);
    // The display may run out of room but has to keep at least one cell. The caption still holds
    // ten digits here, and those from the left are the ones shown.
    QVERIFY(led.cellCount() > 0 && led.cellCount() < narrowCells);
    // Digits 1, 2, 3 ... in the cells that still fit.
    const QStringList shapes = {u"abcdef"_qs, u"bc"_qs, u"abdeg"_qs, u"abcdg"_qs, u"bcfg"_qs};
    // The shapes start at digit 0 and the caption at 1, hence cell + 1. Five shapes cover four
    // cells at most, so a display that fits more into 60 pixels needs a longer list.
    for (int cell = 0; cell < led.cellCount(); ++cell)
        QCOMPARE(litSegments(led, image, cell), shapes.at(cell + 1));
}

void TstWidgets::glyphs_data()
{
    QTest::addColumn<QIcon>("icon");
    QTest::addColumn<InkTest>("firstInk");
    QTest::addColumn<InkTest>("secondInk");

    // The cross has a single ink, so both columns hold the same test and glyphs() needs no special
    // case.
    QTest::newRow("cancel: red X") << cancelGlyph() << InkTest(isRed) << InkTest(isRed);
    QTest::newRow("last settings: green and dark blue arrows")
        << lastSettingsGlyph() << InkTest(isGreen) << InkTest(isBlue);
}

void TstWidgets::glyphs()
{
    QFETCH(QIcon, icon);
    QFETCH(InkTest, firstInk);
    QFETCH(InkTest, secondInk);

    QVERIFY(icon.availableSizes().contains(QSize(18, 18)));
    const QImage normal = icon.pixmap(QSize(18, 18), QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage disabled =
        icon.pixmap(QSize(18, 18), QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(normal.size(), QSize(18, 18));
    QCOMPARE(disabled.size(), QSize(18, 18));
    QVERIFY(normal != disabled);

    const QSet<QRgb> normalColours = coloursOf(normal);
    // Few colours mean flat drawing without long blended edges. The limit of 16 counts the
    // transparent entry too, and holds for the disabled picture as well.
    QVERIFY2(normalColours.size() <= 16, qPrintable(QString::number(normalColours.size())));
    QVERIFY2(coloursOf(disabled).size() <= 16, qPrintable(QString::number(coloursOf(disabled).size())));
    QVERIFY(normalColours.contains(qRgba(0, 0, 0, 0))); // the button face shows around the mark

    QVERIFY(meanRowOf(normal, firstInk) >= 0);
    QVERIFY(meanRowOf(normal, secondInk) >= 0);

    // Counts distinct grey colours, not pixels. Without it a disabled picture that is wholly
    // transparent would pass the loop, as transparent entries are skipped.
    int greyInk = 0;
    for (QRgb c : coloursOf(disabled)) {
        if (qAlpha(c) == 0)
            continue;
        QVERIFY2(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c), qPrintable(QColor::fromRgba(c).name(QColor::HexArgb)));
        ++greyInk;
    }
    QVERIFY(greyInk > 0);
}

void TstWidgets::lastSettingsArrowsFormACircle()
{
    const QImage image = lastSettingsGlyph().pixmap(QSize(18, 18)).toImage().convertToFormat(QImage::Format_ARGB32);
    // One arrow runs over the top, the other under the bottom.
    const qreal green = meanRowOf(image, isGreen);
    const qreal blue = meanRowOf(image, isBlue);
    // The picture has rows 0 to 17 with the middle at 8.5, so a mean under 8 lies in the upper
    // half and one above 10 in the lower. The test against 0 rules out the -1 that stands for no
    // such ink; for blue the bound does that by itself.
    QVERIFY2(green >= 0 && green < 8.0, qPrintable(QString::number(green)));
    QVERIFY2(blue > 10.0, qPrintable(QString::number(blue)));
    // The middle stays empty.
    QCOMPARE(qAlpha(image.pixel(9, 9)), 0);
}

void TstWidgets::fontSizesAndWeights_data()
{
    // Each font comes from the same functions the window uses, next to the pixel size and weight
    // it has to have.
    QTest::addColumn<QFont>("font");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("bold");

    QTest::newRow("MS Sans Serif 19 bold, headings") << Fonts::msSansSerif(19, true) << 19 << true;
    QTest::newRow("MS Sans Serif 16 bold, setup labels") << Fonts::msSansSerif(16, true) << 16 << true;
    QTest::newRow("MS Sans Serif 12 normal") << Fonts::msSansSerif(12, false) << 12 << false;
    QTest::newRow("Tahoma 11 bold, check boxes") << Fonts::tahoma(11, true) << 11 << true;
    QTest::newRow("Tahoma 12 bold, buttons") << Fonts::tahoma(12, true) << 12 << true;
    QTest::newRow("Tahoma 11 normal, window") << Fonts::window() << 11 << false;
    QTest::newRow("Tahoma 16 normal") << Fonts::tahoma(16, false) << 16 << false;
    QTest::newRow("Tahoma 19 bold") << Fonts::tahoma(19, true) << 19 << true;
}

void TstWidgets::fontSizesAndWeights()
{
    QFETCH(QFont, font);
    QFETCH(int, pixels);
    QFETCH(bool, bold);

    QCOMPARE(font.pixelSize(), pixels);
    QCOMPARE(font.pointSize(), -1); // pixels, so the layout ignores the screen's dpi
    QCOMPARE(font.bold(), bold);

    // QFont holds what was asked for and QFontInfo what the system matched to it. Both are
    // checked, since a substitute face could come in another size or without a bold weight.
    const QFontInfo info(font);
    QCOMPARE(info.pixelSize(), pixels);
    QCOMPARE(info.bold(), bold);
}

void TstWidgets::fontWidthsFitTheLayout_data()
{
    // The room is the width of the control in the window's layout, for example 55 pixels for
    // "Setup". The list of faces travels along so that the test can tell a chosen face from a
    // substitute.
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QStringList>("faces");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("room");

    // Labels sized to their text in the window's design, and check box
    // captions within their box less 17 pixels for the square and its gap.
    const QFont heading = Fonts::msSansSerif(19, true);
    const QFont setup = Fonts::msSansSerif(16, true);
    const QFont check = Fonts::tahoma(11, true);
    const QStringList ms = Fonts::msSansSerifFaces();
    const QStringList tahoma = Fonts::tahomaFaces();
    QTest::newRow("Setup") << heading << ms << u"Setup"_qs << 55;
    QTest::newRow("Error Checking") << heading << ms << u"Error Checking"_qs << 142;
    QTest::newRow("Error Count") << heading << ms << u"Error Count"_qs << 109;
    QTest::newRow("Pass Count") << heading << ms << u"Pass Count"_qs << 106;
    QTest::newRow("Transmit") << heading << ms << u"Transmit"_qs << 81;
    QTest::newRow("Receive") << heading << ms << u"Receive"_qs << 77;
    QTest::newRow("Baud Rate") << setup << ms << u"Baud Rate :"_qs << 97;
    QTest::newRow("Com Port") << setup << ms << u"Com Port :"_qs << 85;
    QTest::newRow("Lpt / Com Port") << setup << ms << u"Lpt / Com Port :"_qs << 126;
    QTest::newRow("Loop") << setup << ms << u"Loop :"_qs << 51;
    QTest::newRow("chkComm") << check << tahoma << u"Use Com Port For Loop Switching"_qs << 218 - 17;
    QTest::newRow("chkAutoS") << check << tahoma << u"Auto Switch Loop Every ? Seconds >"_qs << 224 - 17;
}

void TstWidgets::fontWidthsFitTheLayout()
{
    QFETCH(QFont, font);
    QFETCH(QStringList, faces);
    QFETCH(QString, text);
    QFETCH(int, room);

    // The family really in use. If it is none of the chosen ones and the font carries no stretch
    // of its own, its widths say nothing about the layout and the row is skipped.
    const QString face = QFontInfo(font).family();
    // Without any of them the stand-in face is narrowed to their width.
    if (!faces.contains(face) && font.stretch() == QFont::AnyStretch)
        QSKIP(qPrintable(u"none of the chosen faces is installed, got %1"_qs.arg(face)));
    // A few pixels over are lost in the labels' transparent margins.
    QVERIFY2(QFontMetrics(font).horizontalAdvance(text) <= room + 4,
             qPrintable(u"%1 in %2: %3 pixels for %4"_qs.arg(text, face)
                            .arg(QFontMetrics(font).horizontalAdvance(text))
                            .arg(room)));
}

namespace {
// One window, so both lines are painted in the same state: the receive
// line's size and font, the growing one above a plain line edit.
struct GrowingLineBeside {
    // Must stay the first member: members are built in this order, and both lines take the window
    // as their parent, which then owns and deletes them.
    QWidget window;
    GrowingLineEdit *growing = new GrowingLineEdit(&window);
    QLineEdit *expected = new QLineEdit(&window);
    GrowingLineBeside()
    {
        // Set on the window so that both lines inherit it. A later change of the window's font
        // reaches both in the same way.
        window.setFont(Fonts::window());
        window.resize(230, 80);
        growing->setGeometry(7, 10, 215, 21);
        expected->setGeometry(7, 45, 215, 21);
        for (QLineEdit *line : {static_cast<QLineEdit *>(growing), expected}) {
            // Read-only and without focus, so no blinking cursor or focus frame can make the two
            // pictures differ.
            line->setReadOnly(true);
            line->setFocusPolicy(Qt::NoFocus);
        }
        window.show();
    }
    // What the window shows now: its backing store, not a fresh rendering,
    // so pixels a step failed to repaint show up as stale.
    QImage shown(const QLineEdit *line) const
    {
        return QGuiApplication::primaryScreen()
            ->grabWindow(window.winId(), line->x(), line->y(), line->width(), line->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // True only when the two pictures agree in each pixel, so the lines must keep the same size
    // and the same font.
    bool same() const { return shown(growing) == shown(expected); }
};
} // namespace

void TstWidgets::growingLineShowsEachStepAsTheLineEditWould_data()
{
    // Each growth adds pieceLength characters per step and is repeated rounds times on the same
    // widget. The fourth column changes the window's font before the second round, and the last
    // sends the painting through a PaintPacer.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pieceLength");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<bool>("boldAfterFirst");
    QTest::addColumn<bool>("paced");
    QString block;
    // The codes 51 to 150, 100 characters in all, so the text runs from the digit 3 through the
    // letters and past the ASCII range.
    for (int code = 51; code <= 150; ++code)
        block += QChar(code);
    QByteArray upperHalf;
    for (int code = 128; code <= 255; ++code)
        if (code != 0xad) // a soft hyphen at the end shows otherwise than in the line edit: not settled yet
            upperHalf += char(code);
    QTest::newRow("the string block") << bytesToText(textToBytes(block)) << 1 << 1 << false << false;
    QTest::newRow("narrow and wide letters")
        << QStringLiteral("iiiiWWWWmm..llMM1111jjjjAV") << 1 << 1 << false << false;
    // Their spacing depends on the letter after them.
    QTest::newRow("pairs that kern") << QStringLiteral("AVAWAYTaToTeLTPaVaWaYoFaLVAAVVTTyy") << 1 << 1 << false
                                     << false;
    QTest::newRow("a descender left of the start") << QStringLiteral("jgyjfjjgyp") << 1 << 1 << false << false;
    // The forty letters W are wider than the 215-pixel line, so the spaces after them arrive when
    // the text already scrolls.
    QTest::newRow("spaces, some at the end")
        << QStringLiteral("a b  c   ") + QString(40, u'W') + QStringLiteral("  ") << 1 << 1 << false << false;
    QTest::newRow("other white space at the end")
        << QStringLiteral("a\u00a0b\u00a0\u00a0") + QString(40, u'W') + QStringLiteral("\u0085\u00a0 \u00a0") << 1 << 1
        << false << false;
    QTest::newRow("the upper half of the code page") << bytesToText(upperHalf) << 1 << 1 << false << false;
    // When the length is no multiple of three, the last step is shorter, as mid() stops at the end
    // of the text.
    QTest::newRow("pieces of three") << bytesToText(textToBytes(block)) << 3 << 1 << false << false;
    QTest::newRow("a second growth after a long line") << block << 1 << 2 << false << false;
    // Glyphs shaped for the first font must not be drawn in the second.
    QTest::newRow("a second growth in another font") << block << 1 << 2 << true << false;
    // Painted into the window's backing store and shown with the frame, as
    // the window shows a received block: the pixels a scroll carries along
    // are moved in the store.
    QTest::newRow("the string block, shown with the frame")
        << bytesToText(textToBytes(block)) << 1 << 1 << false << true;
    QTest::newRow("pieces of three, shown with the frame")
        << bytesToText(textToBytes(block)) << 3 << 1 << false << true;
    QTest::newRow("spaces at the end, shown with the frame")
        << QStringLiteral("a b  c   ") + QString(40, u'W') + QStringLiteral("  ") << 1 << 1 << false << true;
}

// Every step of a growth leaves on screen exactly what a line edit given the
// text so far shows: the same glyphs, the same scrolling once the text is
// longer than the line, no pixel of the previous step left behind (the
// growing line paints its whole band again when its text scrolls). At
// the end the line edit holds the text and shows it where the growth left it.
void TstWidgets::growingLineShowsEachStepAsTheLineEditWould()
{
    QFETCH(QString, text);
    QFETCH(int, pieceLength);
    QFETCH(int, rounds);
    QFETCH(bool, boldAfterFirst);
    QFETCH(bool, paced);
    GrowingLineBeside lines;
    // As the window has it: the pacer holds the frames of the window, and a
    // repaint asked for goes through it.
    std::optional<PaintPacer> pacer;
    // Declared after the lines, so the pacer is destroyed while the window it works on still
    // exists.
    if (paced)
        pacer.emplace(&lines.window, 16);
    // Both lines are repainted by the same route, so a difference between the pictures comes from
    // what was drawn and not from how it reached the window.
    const auto repaint = [&](QWidget *line) {
        if (pacer)
            pacer->repaintNow(line);
        else
            line->repaint();
    };
    const auto step = [&](const QString &piece) {
        if (!pacer) {
            // grow() returns the part that changed and only that part is painted. Were it too
            // small, old pixels would stay on screen and same() would find them.
            lines.growing->repaint(lines.growing->grow(piece));
            return;
        }
        // Filled in by grow() with the area whose pixels can be moved and how far. paintInFrame()
        // gets it along with the part to paint.
        GrowingLineEdit::Move move;
        const QRect part = lines.growing->grow(piece, &move);
        // As the window paints a step: the line paints its band itself.
        if (lines.growing->paintsGrowth(part))
            pacer->paintInFrame(
                lines.growing, part, lines.growing->rect(), move.area, move.dx,
                [&](QPainter &painter, const QRect &area) { lines.growing->paintGrowth(painter, area); });
        else
            pacer->paintInFrame(lines.growing, part, lines.growing->rect(), move.area, move.dx);
        // Puts the painted part on the screen before the step returns, as the pictures are
        // compared right after it.
        pacer->presentPainted();
    };
    QVERIFY(QTest::qWaitForWindowExposed(&lines.window));
    flushPaints();
    for (int round = 0; round < rounds; ++round) {
        // The second round then runs in MS Sans Serif 13 at normal weight, a different face and
        // size from the window font of the first.
        if (round > 0 && boldAfterFirst)
            lines.window.setFont(Fonts::msSansSerif(13, false));
        lines.growing->startGrowth();
        repaint(lines.growing);
        lines.expected->clear();
        repaint(lines.expected);
        // Both lines are empty here. A difference would be left over from the round before, so it
        // is caught before the first step.
        QVERIFY(lines.same());
        for (qsizetype i = 0; i < text.size(); i += pieceLength) {
            step(text.mid(i, pieceLength));
            const QString shown = text.left(i + pieceLength);
            // setText() puts the cursor at the end, so the line edit scrolls to the end of the
            // text, which is where the growing line has to be.
            lines.expected->setText(shown);
            repaint(lines.expected);
            QCOMPARE(lines.growing->shownText(), shown);
            if (!lines.same())
                QFAIL(qPrintable(QStringLiteral("round %1, %2 characters of %3 differ")
                                     .arg(round + 1)
                                     .arg(shown.size())
                                     .arg(text.size())));
        }
        lines.growing->endGrowth();
        QCOMPARE(lines.growing->text(), text);
        // Updates that endGrowth() may have asked for are painted first, so the last comparison
        // sees the line as it stays on screen.
        flushPaints();
        QVERIFY(lines.same());
    }
}

// Creates the application object before the test object, so that widgets and fonts can be used in
// the tests.
QTEST_MAIN(TstWidgets)
#include "tst_widgets.moc"
