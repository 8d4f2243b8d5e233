// The "Run History" window as the line engineer reaches and reads it: F4 and
// the Error Checking panel's menu, the runs of a unit, one run's loops, the
// error rate of each loop over the last runs, and the unit box that names the
// next runs' unit. It reads the history only while shown.

#include "../run/formfixture.h"
#include "recordfixture.h"
#include "support/operatordriver.h"

#include "app/historywindow.h"
#include "history/historystore.h"
#include "stats/statisticstable.h"
#include "stats/unitundertest.h"

#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QScreen>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs on four units; loop 5 gets worse run after run, as a wearing fixture.
// Every loop has 12 exchanges; loop 5's faults come every 6th, 4th, 3rd, 2nd.
void fillHistory(const QString &path)
{
    HistoryStore store(HistoryTarget::sqlite(path));
    QCOMPARE(store.open(), QString());
    const QStringList units{QStringLiteral("SN-1"), QStringLiteral("SN-2"), QStringLiteral("O'Hara \"7\""),
                            QStringLiteral("SN-1")};
    for (int i = 0; i < units.size(); ++i) {
        RecordShape shape;
        shape.batch = true;
        shape.unit = units.at(i);
        shape.faultyLoops = {5};
        shape.faultEvery = QList<int>{6, 4, 3, 2}.at(i);
        shape.start = QDateTime(QDate(2026, 11, 1 + i), QTime(9, 0), Qt::UTC);
        QCOMPARE(store.write(makeRecord(shape)).outcome, HistoryStore::Outcome::Written);
    }
}

QStringList column(const QTableWidget &table, int column)
{
    QStringList cells;
    for (int row = 0; row < table.rowCount(); ++row)
        cells << (table.item(row, column) ? table.item(row, column)->text() : QString());
    return cells;
}

} // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void f4AndThePanelMenuOpenIt()
    {
        FormFixture f;
        QVERIFY(shownActive(*f.form));
        const auto shown = [&f] { return f.form->historyWindow(); };
        HistoryWindow *window = openedByKey(*f.form, Qt::Key_F4, shown);
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Run History"));
        QVERIFY(QTest::qWaitForWindowActive(window));
        // At a usable size: what it asks for, or as much of the screen as
        // there is.
        const QSize screen = window->screen()->availableSize();
        QVERIFY2(window->width() >= std::min(HistoryWindow::kPreferredSize.width(), screen.width()) * 3 / 4 &&
                     window->height() >= std::min(HistoryWindow::kPreferredSize.height(), screen.height()) * 3 / 4,
                 qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                .arg(window->width())
                                .arg(window->height())
                                .arg(screen.width())
                                .arg(screen.height())));
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(!window->isVisible());
        QVERIFY(!window->isReading());

        QVERIFY(shownActive(*f.form));
        rightClick(*f.form->pnlSetup2, QPoint(170, 20));
        QMenu *menu = poppedUpMenu();
        QVERIFY(menu);
        QCOMPARE(entriesOf(*menu),
                 QStringList({QStringLiteral("Loop Statistics\u2026\tF2"), QStringLiteral("Run History\u2026\tF4")}));
        choose(*menu, menu->actions().at(1));
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(f.form->findChildren<HistoryWindow *>().size(), 1);

        // What is typed in the unit box is the unit the next runs record.
        window->unitUnderTestBox()->setFocus();
        QTest::keyClicks(window->unitUnderTestBox(), QStringLiteral("SN-77'; --"));
        QCOMPARE(f.form->unitUnderTest().unit(), QStringLiteral("SN-77'; --"));
        // And the part number beside it.
        QTest::mouseClick(window->partBox(), Qt::LeftButton);
        QTest::keyClicks(window->partBox(), QStringLiteral("PN-4711"));
        QCOMPARE(f.form->unitUnderTest().part(), QStringLiteral("PN-4711"));
        QCOMPARE(f.ui.errors, QStringList());
    }

    void showsRunsLoopsAndRates()
    {
        const QString path = m_dir.filePath(QStringLiteral("shown/history.sqlite"));
        fillHistory(path);
        UnitUnderTest unit;
        QStringList reported;
        HistoryWindow window([&reported](const std::function<void()> &h) { h(); }, HistoryTarget::sqlite(path), unit);
        QVERIFY(!window.isReading());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.isReading());

        // Newest first.
        QCOMPARE(column(*window.runsTable(), 1), QStringList({QStringLiteral("SN-1"), QStringLiteral("O'Hara \"7\""),
                                                              QStringLiteral("SN-2"), QStringLiteral("SN-1")}));
        // The newest run's loops: 1 to 8, the other loop, the total.
        QCOMPARE(window.loopsTable()->rowCount(), 10);
        QCOMPARE(window.loopsTable()->item(4, StatisticsTable::Loop)->text(), QStringLiteral("5"));
        QCOMPARE(window.loopsTable()->item(9, StatisticsTable::Loop)->text(), QStringLiteral("total"));
        // Faults at 1, 3, 5, 7, 9, 11: the abandoned wait is no exchange.
        QCOMPARE(window.loopsTable()->item(4, StatisticsTable::Exchanges)->text(), QStringLiteral("11"));
        QCOMPARE(window.loopsTable()->item(4, StatisticsTable::Errors)->text(), QStringLiteral("5"));
        QCOMPARE(window.loopsTable()->item(4, StatisticsTable::Abandoned)->text(), QStringLiteral("1"));
        QCOMPARE(window.loopsTable()->item(4, StatisticsTable::FrameErrors)->text(), QStringLiteral("1"));

        // Choosing the oldest run shows its loops.
        window.runsTable()->setFocus();
        QTest::keyClick(window.runsTable(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(window.loopsTable()->item(4, StatisticsTable::Exchanges)->text(), QStringLiteral("12"));
        QCOMPARE(window.loopsTable()->item(4, StatisticsTable::Errors)->text(), QStringLiteral("2"));

        // Loop 5's rate over the four runs rises; a good loop stays at 0.
        const auto series = window.ratesChart()->series();
        QLineSeries *five = nullptr;
        QLineSeries *one = nullptr;
        for (QAbstractSeries *s : series) {
            if (s->name() == QLatin1String("5"))
                five = qobject_cast<QLineSeries *>(s);
            if (s->name() == QLatin1String("1"))
                one = qobject_cast<QLineSeries *>(s);
        }
        QVERIFY(five && one);
        QCOMPARE(five->count(), 4);
        for (int i = 1; i < five->count(); ++i)
            QVERIFY(five->at(i).y() > five->at(i - 1).y());
        QCOMPARE(one->at(3).y(), 0.0);
        // Eight loops, eight colours far apart, each named in the legend.
        QList<QColor> colours;
        for (QAbstractSeries *s : series) {
            const auto *line = qobject_cast<QLineSeries *>(s);
            if (line && QStringList({u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs, u"6"_qs, u"7"_qs, u"8"_qs})
                            .contains(line->name()))
                colours.append(line->pen().color());
        }
        QCOMPARE(colours.size(), 8);
        for (int a = 0; a < colours.size(); ++a)
            for (int b = a + 1; b < colours.size(); ++b) {
                const int distance = std::abs(colours[a].red() - colours[b].red()) +
                                     std::abs(colours[a].green() - colours[b].green()) +
                                     std::abs(colours[a].blue() - colours[b].blue());
                QVERIFY2(distance > 75, qPrintable(QStringLiteral("loops %1 and %2").arg(a + 1).arg(b + 1)));
            }
        QVERIFY(window.ratesChart()->legend()->isVisible());
        QStringList named;
        for (QLegendMarker *marker : window.ratesChart()->legend()->markers())
            named << marker->label();
        for (QAbstractSeries *s : series)
            QVERIFY2(named.contains(s->name()), qPrintable(s->name()));

        // The unit filter, typed: only that unit's runs, matched exactly.
        window.unitFilterBox()->setFocus();
        QTest::keyClicks(window.unitFilterBox(), QStringLiteral("O'Hara \"7\""));
        QTest::keyClick(window.unitFilterBox(), Qt::Key_Return);
        QCOMPARE(window.runsTable()->rowCount(), 1);
        QCOMPARE(window.runsTable()->item(0, 1)->text(), QStringLiteral("O'Hara \"7\""));
        window.unitFilterBox()->clear();
        QTest::keyClicks(window.unitFilterBox(), QStringLiteral("SN-"));
        QTest::keyClick(window.unitFilterBox(), Qt::Key_Return);
        QCOMPARE(window.runsTable()->rowCount(), 0);

        window.hide();
        QVERIFY(!window.isReading());
        QCOMPARE(reported, QStringList());
    }

    // "Save Certificate…" writes the chosen run's unit's certificate where
    // the operator names it; a run without a unit has none to save.
    void savesTheChosenUnitsCertificate()
    {
        const QString path = m_dir.filePath(QStringLiteral("certificate/history.sqlite"));
        fillHistory(path);
        UnitUnderTest unit;
        HistoryWindow window([](const std::function<void()> &h) { h(); }, HistoryTarget::sqlite(path), unit);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.runsTable()->setFocus();
        QTest::keyClick(window.runsTable(), Qt::Key_Down); // the second newest: O'Hara "7"
        QVERIFY(window.saveCertificateButton()->isEnabled());
        QTest::mouseClick(window.saveCertificateButton(), Qt::LeftButton);
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<QFileDialog *>()) && dialog->isVisible());
        QCOMPARE(dialog->selectedFiles().value(0).section(u'/', -1), QStringLiteral("certificate-O_Hara__7_.pdf"));
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        const QString pdf = m_dir.filePath(QStringLiteral("certificate/ohara"));
        // In the history's folder, as the operator would have gone there.
        dialog->setDirectory(m_dir.filePath(QStringLiteral("certificate")));
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("ohara"));
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        QVERIFY(buttons && buttons->button(QDialogButtonBox::Save));
        QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
        QTRY_VERIFY2(window.status()->text().startsWith(QLatin1String("Certificate of unit O'Hara \"7\" saved")),
                     qPrintable(window.status()->text()));
        QFile file(pdf + QStringLiteral(".pdf"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(5) == "%PDF-");
    }

    // With the plant's server named in the settings, F4 reads it (here one
    // that does not answer, and says so by its name).
    void f4ReadsThePlantsServer()
    {
        FormFixture f;
        f.form.reset();
        const QByteArray ini = f.dir.readFile(QStringLiteral("Vodrik2.INI"));
        f.dir.writeFile(QStringLiteral("Vodrik2.INI"),
                        ini + "\r\n[HISTORY]\r\nDatabase=postgresql://bench@127.0.0.1:1/plant?connect_timeout=2\r\n");
        f.form = std::make_unique<TTestForm>(f.ui, f.dir.path());
        QVERIFY(shownActive(*f.form));
        HistoryWindow *window = openedByKey(*f.form, Qt::Key_F4, [&f] { return f.form->historyWindow(); });
        QVERIFY(window);
        QTRY_VERIFY2(window->status()->text().contains(QLatin1String("postgresql://bench@127.0.0.1:1/plant")),
                     qPrintable(window->status()->text()));
        QVERIFY(window->status()->text().startsWith(QLatin1String("Run history not readable")));
        f.form.reset();
        // Whether the bench's writer got to say the server was away before
        // the window closed is not this test's question.
        (void)f.ui.diagnostics.list();
    }

    void noHistoryYet()
    {
        UnitUnderTest unit;
        const QString path = m_dir.filePath(QStringLiteral("none/history.sqlite"));
        HistoryWindow window([](const std::function<void()> &h) { h(); }, HistoryTarget::sqlite(path), unit);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.runsTable()->rowCount(), 0);
        QVERIFY(window.status()->text().startsWith(QLatin1String("No run history yet")));
        QVERIFY(!QFile::exists(path)); // looking creates nothing
    }
};

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywin.moc"
