// The "Loop Statistics" window as the technician reaches and reads it: F2 and
// the Error Checking panel's menu, the table over a known run (grouped
// numbers, percentages, the loop under test highlighted, the total), the
// charts, Copy and Save.

#include "../run/formfixture.h"
#include "statisticsfixture.h"
#include "support/darkpalette.h"
#include "support/operatordriver.h"

#include "app/clickarea.h"
#include "app/inkcontrast.h"
#include "app/statisticswindow.h"
#include "app/widgets/leddisplay.h"
#include "stats/statisticstable.h"
#include "stats/timetext.h"

#include <QAction>
#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <cmath>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QBarCategoryAxis>
#include <QTimer>

namespace {

QString text(const char *utf8) { return QString::fromUtf8(utf8); }

QStringList texts(std::initializer_list<const char *> utf8)
{
    QStringList list;
    for (const char *t : utf8)
        list << text(t);
    return list;
}

// A window over statistics the test owns.
struct WindowOverRun {
    LoopStatistics statistics;
    QString saveError;
    QString lastWriteError;
    int saves = 0;
    StatisticsWindow window{[](const std::function<void()> &h) { h(); }};

    WindowOverRun()
    {
        KnownRun::fill(statistics);
        window.setSource({[this]() -> const LoopStatistics & { return statistics; },
                          [this] { return statistics.currentLoop(); },
                          [this] {
                              ++saves;
                              return saveError;
                          },
                          [this] { return lastWriteError; }});
    }
    int rowOf(const QString &label) const
    {
        for (int row = 0; row < window.table()->rowCount(); ++row)
            if (window.table()->item(row, StatisticsTable::Loop)->text() == label)
                return row;
        return -1;
    }
    QString cell(const char *label, int column) const
    {
        const int row = rowOf(text(label));
        return row < 0 ? QStringLiteral("<no row %1>").arg(text(label)) : window.table()->item(row, column)->text();
    }
};

QList<qreal> barValues(QChart *chart)
{
    const auto series = chart->series();
    if (series.size() != 1)
        return {};
    auto *bars = qobject_cast<QBarSeries *>(series.first());
    if (!bars || bars->barSets().size() != 1)
        return {};
    QList<qreal> values;
    for (int i = 0; i < bars->barSets().first()->count(); ++i)
        values << bars->barSets().first()->at(i);
    return values;
}

} // namespace

class TestStatisticsWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void f2OpensStatistics();
    void errorCheckingPanelMenu();
    void tableShowsTheRun_data();
    void tableShowsTheRun();
    void chartsShowRatesAndRoundTrips();
    void roundTripAxisShowsNumbers_data();
    void roundTripAxisShowsNumbers();
    void refreshesOnlyWhileShown();
    void copyGivesTabSeparatedTable();
    void saveReportsItsOutcome_data();
    void saveReportsItsOutcome();
    void opensBesideTheMainWindow();
    void tabLeavesTheTable_data();
    void tabLeavesTheTable();
    void copyAndSaveFromTheKeyboard();
    void loopUnderTestReadsOnADarkPalette();
};

void TestStatisticsWindow::f2OpensStatistics()
{
    FormFixture f;
    const QRect panel = f.form->pnlSetup2->geometry();
    QVERIFY(shownActive(*f.form));
    QVERIFY(!f.form->statisticsWindow());
    const auto windowShown = [&f] { return f.form->statisticsWindow(); };
    StatisticsWindow *window = openedByKey(*f.form, Qt::Key_F2, windowShown);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Loop Statistics"));
    QVERIFY(window->isWindow());
    // Escape closes it, as it would a dialog: on a small screen it covers
    // part of the main window.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY(!window->isVisible());
    window->show();
    // No source yet: loops 1 to 8 and the total, all empty.
    QCOMPARE(window->table()->rowCount(), 9);
    QCOMPARE(window->table()->item(8, StatisticsTable::Loop)->text(), QStringLiteral("total"));
    QCOMPARE(window->table()->item(8, StatisticsTable::Exchanges)->text(), QStringLiteral("0"));

    // Given a source later, the open window reads it.
    LoopStatistics statistics;
    KnownRun::fill(statistics);
    f.form->setStatisticsSource(
        {[&]() -> const LoopStatistics & { return statistics; }, [&] { return statistics.currentLoop(); }, {}, {}});
    QCOMPARE(window->table()->item(window->table()->rowCount() - 1, StatisticsTable::Exchanges)->text(),
             QStringLiteral("12,501"));

    // F2 with a control focused brings the same window back; the main window is as it was.
    window->hide();
    QVERIFY(shownActive(*f.form));
    f.form->cmbBAUD->setFocus();
    QCOMPARE(openedByKey(*f.form->cmbBAUD, Qt::Key_F2, windowShown), window);
    QCOMPARE(f.form->findChildren<StatisticsWindow *>().size(), 1);
    QCOMPARE(f.form->pnlSetup2->geometry(), panel);
    f.form->setStatisticsSource({}); // statistics goes out of scope first
    QCOMPARE(f.ui.errors, QStringList());
}

void TestStatisticsWindow::errorCheckingPanelMenu()
{
    FormFixture f;
    QVERIFY(shownActive(*f.form));
    QWidget *panel = f.form->pnlSetup2;

    // On a control the right button stays the control's.
    rightClick(*f.form->btnLast, QPoint(5, 5));
    rightClick(*f.form->img1, QPoint(5, 5));
    QVERIFY(!QApplication::activePopupWidget());

    // On the panel's free space: the menu with its one entry and the key.
    const QPoint free(170, 20);
    QVERIFY(!panel->childAt(free));
    rightClick(*panel, free);
    QMenu *menu = poppedUpMenu();
    QVERIFY(menu);
    QCOMPARE(entriesOf(*menu),
             QStringList({QStringLiteral("Loop Statistics\u2026\tF2"), QStringLiteral("Run History\u2026\tF4")}));
    choose(*menu, menu->actions().first());
    QVERIFY(f.form->statisticsWindow());
    QVERIFY(QTest::qWaitForWindowExposed(f.form->statisticsWindow()));

    // On a caption ("Error Count") and on a counter (no right click of its
    // own) the menu comes too.
    f.form->statisticsWindow()->hide();
    QVERIFY(shownActive(*f.form));
    for (QWidget *shown : {static_cast<QWidget *>(f.form->lbl4), static_cast<QWidget *>(f.form->ledDisp1)}) {
        rightClick(*shown, QPoint(10, 10));
        QMenu *again = poppedUpMenu();
        QVERIFY2(again, qPrintable(shown->objectName()));
        QCOMPARE(again->objectName(), QStringLiteral("mnuErrorChecking"));
        again->close();
        QVERIFY(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }, 5000));
    }
    QCOMPARE(f.ui.errors, QStringList());
}

void TestStatisticsWindow::tableShowsTheRun_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("exchanges"); // loop 5's
    QTest::addColumn<QString>("passes");
    QTest::addColumn<QString>("totalCount"); // the total's exchanges
    QTest::addColumn<QString>("rate"); // loop 5's error rate
    QTest::addColumn<QString>("totalRate");
    QTest::addColumn<QString>("noErrors");
    // 2,000 exchanges on loop 5, 500 of them time-outs; 12,501 in all.
    QTest::newRow("C") << QLocale::c() << text("2,000") << text("1,500") << text("12,501") << text("25.00 %")
                       << text("4.00 %") << text("0.00 %");
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << text("2,000") << text("1,500")
                           << text("12,501") << text("25.00 %") << text("4.00 %") << text("0.00 %");
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << text("2.000") << text("1.500")
                           << text("12.501") << text("25,00 %") << text("4,00 %") << text("0,00 %");
}

void TestStatisticsWindow::tableShowsTheRun()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, exchanges);
    QFETCH(QString, passes);
    QFETCH(QString, totalCount);
    QFETCH(QString, rate);
    QFETCH(QString, totalRate);
    QFETCH(QString, noErrors);
    QLocale::setDefault(locale);
    WindowOverRun w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));

    // Loops 1 to 8, the not-switched loop that was used, the total last.
    QTableWidget *table = w.window.table();
    QCOMPARE(table->columnCount(), int(StatisticsTable::ColumnCount));
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row)
        rows << table->item(row, StatisticsTable::Loop)->text();
    QCOMPARE(rows, texts({"1", "2", "3", "4", "5", "6", "7", "8", "2 not switched", "total"}));

    QCOMPARE(w.cell("5", StatisticsTable::Exchanges), exchanges);
    QCOMPARE(w.cell("5", StatisticsTable::Passes), passes);
    QCOMPARE(w.cell("5", StatisticsTable::TimeOuts), QStringLiteral("500"));
    QCOMPARE(w.cell("5", StatisticsTable::ErrorRate), rate);
    QCOMPARE(w.cell("3", StatisticsTable::ErrorRate), noErrors);
    QCOMPARE(w.cell("total", StatisticsTable::Exchanges), totalCount);
    QCOMPARE(w.cell("total", StatisticsTable::ErrorRate), totalRate);
    QCOMPARE(w.cell("3", StatisticsTable::RoundTripMax), QStringLiteral("40"));
    // Pseudo-terminals: no line counters.
    QCOMPARE(w.cell("3", StatisticsTable::FrameErrors), QStringLiteral("not available"));
    // No error on loop 3: no time for one.
    QCOMPARE(w.cell("3", StatisticsTable::FirstError), QString());
    QVERIFY(!w.cell("5", StatisticsTable::FirstError).isEmpty());

    // The loop under test stands out, and only it.
    const int underTest = w.rowOf(QStringLiteral("5"));
    const QBrush plain = table->item(w.rowOf(QStringLiteral("3")), 0)->background();
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column : {int(StatisticsTable::Loop), int(StatisticsTable::ErrorRate)}) {
            QTableWidgetItem *item = table->item(row, column);
            QCOMPARE(item->background() != plain, row == underTest);
        }
    }
    QVERIFY(table->item(underTest, StatisticsTable::Passes)->font().bold());
    QVERIFY(!table->item(w.rowOf(QStringLiteral("3")), StatisticsTable::Passes)->font().bold());

    // The operator steps to loop 7: the highlight follows.
    w.statistics.loopSelected(7, KnownRun::kStartMs + 100'000);
    w.window.refresh();
    QCOMPARE(table->item(w.rowOf(QStringLiteral("7")), 0)->background() != plain, true);
    QCOMPARE(table->item(w.rowOf(QStringLiteral("5")), 0)->background() != plain, false);
}

void TestStatisticsWindow::chartsShowRatesAndRoundTrips()
{
    WindowOverRun w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // Error rate per shown loop: only loop 5's is not zero.
    QCOMPARE(barValues(w.window.errorRateChart()), (QList<qreal>{0, 0, 0, 0, 25, 0, 0, 0, 0}));

    // At first the loop under test's round trips: 20 values of
    // 75 each on loop 5 (40 to 59 µs, exact buckets), two buckets a bar
    // so that every bar keeps a readable label.
    QList<qreal> loop5(10, 150);
    QCOMPARE(barValues(w.window.roundTripChart()), loop5);
    // The technician clicks loop 3's row: its one round trip of 40 µs.
    QTableWidget *table = w.window.table();
    const int row3 = w.rowOf(QStringLiteral("3"));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(row3, StatisticsTable::Loop)).center());
    QCOMPARE(table->currentRow(), row3);
    QCOMPARE(barValues(w.window.roundTripChart()), QList<qreal>{1500});
    QVERIFY(w.window.roundTripChart()->title().endsWith(QStringLiteral("loop 3")));
}

// Round trips from 40 µs to seconds: at any size of the window each bar's
// label is a number standing level under it, whole, never cut to "⋮".
void TestStatisticsWindow::roundTripAxisShowsNumbers_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("as it asks") << StatisticsWindow::kPreferredSize;
    QTest::newRow("small") << QSize(600, 450);
    QTest::newRow("smallest useful") << StatisticsWindow::kSmallestUsefulSize;
}

void TestStatisticsWindow::roundTripAxisShowsNumbers()
{
    QFETCH(QSize, size);
    WindowOverRun w;
    for (int i = 0; i < 400; ++i)
        w.statistics.add(
            KnownRun::exchange(5, true, true, KnownRun::kStartMs + 300 + i, std::int64_t(40 * std::pow(1.03, i))));
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.window.resize(size);
    QTRY_COMPARE(w.window.size(), size);
    QChart *chart = w.window.roundTripChart();
    QTRY_VERIFY(!chart->axes(Qt::Horizontal).isEmpty());
    auto *axis = qobject_cast<QBarCategoryAxis *>(chart->axes(Qt::Horizontal).first());
    QVERIFY(axis);
    QCOMPARE(axis->labelsAngle(), 0);
    const QStringList labels = axis->categories();
    QVERIFY2(labels.size() >= 2, qPrintable(labels.join(u' ')));
    static const QRegularExpression number(QStringLiteral("^[0-9]+(\\.[0-9])?[kM]?$"));
    const QFontMetricsF metrics(axis->labelsFont());
    const qreal slot = chart->plotArea().width() / qreal(labels.size());
    for (const QString &label : labels) {
        QVERIFY2(number.match(label).hasMatch(), qPrintable(label));
        QVERIFY2(metrics.horizontalAdvance(label) <= slot,
                 qPrintable(QStringLiteral("%1 in %2 px").arg(label).arg(slot)));
    }
}

void TestStatisticsWindow::refreshesOnlyWhileShown()
{
    WindowOverRun w;
    QVERIFY(!w.window.refreshTimer()->isActive());
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QCOMPARE(w.window.refreshTimer()->interval(), 250);
    QVERIFY(w.window.refreshTimer()->isActive());
    w.statistics.add(KnownRun::exchange(5, true, false, KnownRun::kStartMs + 200'000));
    QVERIFY(waitUntil([&] { return w.cell("5", StatisticsTable::TimeOuts) == QStringLiteral("501"); }, 10000));
    w.window.hide();
    QVERIFY(!w.window.refreshTimer()->isActive());
}

void TestStatisticsWindow::copyGivesTabSeparatedTable()
{
    WindowOverRun w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QApplication::clipboard()->clear();
    QTest::mouseClick(w.window.copyButton(), Qt::LeftButton);
    const QStringList lines = QApplication::clipboard()->text().split(u'\n');
    // Header, loops 1 to 8, "2 not switched", total, and the last line's end.
    QCOMPARE(lines.size(), 12);
    QCOMPARE(lines.last(), QString());
    QCOMPARE(lines.first(), StatisticsTable::headers().join(u'\t'));
    const QStringList loop5 = lines.at(5).split(u'\t');
    QCOMPARE(loop5.size(), int(StatisticsTable::ColumnCount));
    // Plain digits (no grouping), the rate with two decimals, no line counters.
    QCOMPARE(loop5.mid(0, 11), texts({"5", "2000", "1500", "500", "25.00", "500", "0", "0", "0", "0", "40"}));
    QCOMPARE(loop5.mid(13, 8), texts({"59", "", "", "", "", "", "2000", "1500"}));
    QCOMPARE(loop5.at(StatisticsTable::TimesSelected), QStringLiteral("2"));
    QCOMPARE(loop5.at(StatisticsTable::FirstSelected),
             localTimeText(fromWallClockMs(*w.statistics.row(LoopKey::of(5, true)).firstSelectedMs)));
    const QStringList total = lines.at(10).split(u'\t');
    QCOMPARE(total.mid(0, 5), texts({"total", "12501", "12001", "500", "4.00"}));
}

void TestStatisticsWindow::saveReportsItsOutcome_data()
{
    QTest::addColumn<QString>("saveError");
    QTest::addColumn<QString>("lastWriteError");
    QTest::addColumn<QString>("shown");
    QTest::newRow("written") << text("") << text("") << text("Saved.");
    QTest::newRow("not written")
        << text("cannot write /home/t/.local/share/vodrik2/runs/x.json: Permission denied") << text("")
        << text("Not saved: cannot write /home/t/.local/share/vodrik2/runs/x.json: Permission denied");
    QTest::newRow("periodic write failed before")
        << text("") << text("No space left on device") << text("Saved.\nLast write failed: No space left on device");
}

void TestStatisticsWindow::saveReportsItsOutcome()
{
    QFETCH(QString, saveError);
    QFETCH(QString, lastWriteError);
    QFETCH(QString, shown);
    WindowOverRun w;
    w.saveError = saveError;
    w.lastWriteError = lastWriteError;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QCOMPARE(w.window.saveButton()->text(), QStringLiteral("&Save\u2026"));
    QTest::mouseClick(w.window.saveButton(), Qt::LeftButton);
    QCOMPARE(w.saves, 1);
    QCOMPARE(w.window.writeStatus()->text(), shown);
    QVERIFY(w.window.writeStatus()->isVisible());
}

// On the screen the test runs on (ctest runs it on 1024 x 768, 1920 x 1080,
// and 1920 x 1080 at scale 2): the window with its title bar wholly on the
// screen; off Start, Stop, Close and the counters where the screen is wide
// enough to leave room beside them; off the whole main window on a screen of
// 1920 logical pixels.
void TestStatisticsWindow::opensBesideTheMainWindow()
{
    FormFixture f;
    QVERIFY(shownActive(*f.form));
    const auto windowShown = [&f] { return f.form->statisticsWindow(); };
    StatisticsWindow *window = openedByKey(*f.form, Qt::Key_F2, windowShown);
    QVERIFY(window);
    const QRect available = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    const QString where = QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                              .arg(frame.x())
                              .arg(frame.y())
                              .arg(frame.width())
                              .arg(frame.height())
                              .arg(available.width())
                              .arg(available.height());
    QVERIFY2(available.contains(frame), qPrintable(where));
    // The buttons along the bottom stay reachable.
    QVERIFY2(available.contains(window->saveButton()->geometry().translated(window->mapToGlobal(QPoint(0, 0)))),
             qPrintable(where));
    if (available.width() >= 1280) {
        for (QWidget *control : std::initializer_list<QWidget *>{f.form->btnStart, f.form->btnStop, f.form->BitBtn1,
                                                                 f.form->ledDisp1, f.form->ledDisp2}) {
            const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
            QVERIFY2(!frame.intersects(onScreen), qPrintable(control->objectName() + u' ' + where));
        }
    }
    if (available.width() >= 1920)
        QVERIFY2(!frame.intersects(f.form->frameGeometry()), qPrintable(where));
    QCOMPARE(f.ui.errors, QStringList());
}

void TestStatisticsWindow::tabLeavesTheTable_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Tab") << int(Qt::NoModifier);
    QTest::newRow("Ctrl+Tab") << int(Qt::ControlModifier);
}

// Tab and Ctrl+Tab take the keyboard out of the table to the next control,
// Shift with either back into it; the cell stays where it was.
void TestStatisticsWindow::tabLeavesTheTable()
{
    QFETCH(int, modifiers);
    WindowOverRun w;
    QVERIFY(shownActive(w.window));
    QTableWidget *table = w.window.table();
    table->setFocus();
    table->setCurrentCell(2, 0);
    QVERIFY(table->hasFocus());
    QTest::keyClick(w.window.windowHandle(), Qt::Key_Tab, Qt::KeyboardModifiers(modifiers));
    QVERIFY(!table->hasFocus());
    QVERIFY(QApplication::focusWidget() && w.window.isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(table->currentRow(), 2);
    QCOMPARE(table->currentColumn(), 0);
    QTest::keyClick(w.window.windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(table->hasFocus());
    QCOMPARE(table->currentColumn(), 0);
    // With Shift the key leaves it backwards.
    QWidget *before = QApplication::focusWidget()->previousInFocusChain();
    while (!(before->focusPolicy() & Qt::TabFocus) || !before->isVisible())
        before = before->previousInFocusChain();
    QTest::keyClick(w.window.windowHandle(), Qt::Key_Backtab, Qt::KeyboardModifiers(modifiers) | Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), before);
    QCOMPARE(table->currentColumn(), 0);
    table->setFocus();
    // Round the window with Tab alone, Copy and Save come in turn.
    QWidgetList reached;
    for (int i = 0; i < 10 && !reached.contains(QApplication::focusWidget()); ++i) {
        reached << QApplication::focusWidget();
        QTest::keyClick(w.window.windowHandle(), Qt::Key_Tab);
    }
    QVERIFY(reached.contains(w.window.copyButton()));
    QVERIFY(reached.contains(w.window.saveButton()));
}

// Alt+C copies the table, Alt+S saves the record, wherever the focus is.
void TestStatisticsWindow::copyAndSaveFromTheKeyboard()
{
    WindowOverRun w;
    QVERIFY(shownActive(w.window));
    w.window.table()->setFocus();
    QApplication::clipboard()->clear();
    // A mnemonic presses its button as a click would, the button seen down
    // for a moment first.
    QTest::keyClick(w.window.windowHandle(), Qt::Key_C, Qt::AltModifier);
    QTRY_COMPARE(QApplication::clipboard()->text(), w.window.tableText());
    QTest::keyClick(w.window.windowHandle(), Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(w.saves, 1);
    QCOMPARE(w.window.writeStatus()->text(), QStringLiteral("Saved."));
}

// The loop under test keeps a dark text of its own on its pale highlight,
// where the palette's text is light; every other row reads in the palette's.
void TestStatisticsWindow::loopUnderTestReadsOnADarkPalette()
{
    const QPalette before = QApplication::palette();
    QApplication::setPalette(darkPalette());
    {
        WindowOverRun w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QTableWidget *table = w.window.table();
        const QColor base = table->palette().color(QPalette::Base);
        for (int row = 0; row < table->rowCount(); ++row) {
            QTableWidgetItem *item = table->item(row, StatisticsTable::Passes);
            const QColor back = item->background().style() == Qt::NoBrush ? base : item->background().color();
            const QColor ink = item->foreground().style() == Qt::NoBrush ? table->palette().color(QPalette::Text)
                                                                         : item->foreground().color();
            QVERIFY2(InkContrast::ratio(ink, back) >= InkContrast::kReadable,
                     qPrintable(table->item(row, 0)->text() + QStringLiteral(": ") + ink.name() +
                                QStringLiteral(" on ") + back.name()));
        }
        QVERIFY(table->item(w.rowOf(QStringLiteral("5")), 0)->background().style() != Qt::NoBrush);
    }
    QApplication::setPalette(before);
}

QTEST_MAIN(TestStatisticsWindow)
#include "tst_statswin.moc"
