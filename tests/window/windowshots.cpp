// Renders the window into PNG files:
//   window-shots <program dir> <output dir> [passes]
//   window-shots <program dir> <output dir> demo
//   window-shots <program dir> <output dir> history
// The program directory holds a Vodrik2.INI whose PORTS section points at a
// running zqx-sim. Pictures: ready (as opened), running (single-character mode,
// counters moving) and pump (the pump panel shown after Stop); with "demo",
// against a zqx-sim whose loop 5 is faulty, the faulty-loop demo as the README
// tells it (loop port switching, automatic steps) once every loop has had its
// turn, and its "Loop Statistics" window; with "history", the same demo run
// on several units one after another, each named in "Unit under test", then
// the "Run History" window with a run chosen (into the history under
// $XDG_DATA_HOME, which the caller points at a directory of its own).

#include "support/waituntil.h"
#include "run/runengine.h"
#include "app/clickarea.h"
#include "app/historywindow.h"
#include "app/serialportsdialog.h"
#include "app/statisticswindow.h"
#include "run/operatorui.h"
#include "app/ttestform.h"
#include "app/widgets/leddisplay.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Any message or error ends the run: a picture of a broken state is no use.
class FailingUi : public OperatorUi {
public:
    void showMessage(const QString &text) override { fail("message", text); }
    void reportError(const QString &text) override { fail("error", text); }
    void diagnostic(const QString &line) override { std::fprintf(stderr, "%s\n", qPrintable(line)); }
    void endProgram(int exitCode) override { fail("end", QString::number(exitCode)); }

private:
    static void fail(const char *what, const QString &text)
    {
        std::fprintf(stderr, "window-shots: %s: %s\n", what, qPrintable(text));
        std::exit(1);
    }
};

// The picture, and beside it (<picture>.txt) its caption with the figures
// of the run that made it: the pages show the caption as the picture's
// text, and the documentation test holds them to it, so words and picture
// cannot drift apart.
bool save(QWidget &window, const QString &path, const QString &caption)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "window-shots: cannot write %s\n", qPrintable(path));
        return false;
    }
    QFile text(path + QStringLiteral(".txt"));
    if (!text.open(QIODevice::WriteOnly | QIODevice::Truncate) || text.write(caption.toUtf8() + '\n') < 0) {
        std::fprintf(stderr, "window-shots: cannot write %s.txt\n", qPrintable(path));
        return false;
    }
    std::printf("%s: %s\n", qPrintable(path), qPrintable(caption));
    return true;
}

// One loop's row of "Loop Statistics" by its column names, as Copy gives it.
QMap<QString, QString> statisticsRow(const StatisticsWindow &window, const QString &loop)
{
    const QStringList lines = window.tableText().split(u'\n');
    if (lines.isEmpty())
        return {};
    const QStringList header = lines.first().split(u'\t');
    for (const QString &line : lines) {
        const QStringList cells = line.split(u'\t');
        if (cells.size() != header.size() || cells.first() != loop)
            continue;
        QMap<QString, QString> row;
        for (qsizetype i = 0; i < cells.size(); ++i)
            row.insert(header.at(i), cells.at(i));
        return row;
    }
    return {};
}

// The faulty-loop demo's settings, made as an operator does with mouse and
// keys: loop port switching on port 2, automatic steps every second, string
// mode.
void setUpDemo(TTestForm &form)
{
    QTest::mouseClick(form.chkComm, Qt::LeftButton);
    form.cmbLPTPORT->setFocus();
    QTest::keyClick(form.cmbLPTPORT, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form.cmbLPTPORT, QStringLiteral("2"));
    form.edt1->setFocus();
    QTest::keyClick(form.edt1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form.edt1, QStringLiteral("1"));
    QTest::mouseClick(form.chkAutoS, Qt::LeftButton);
    QTest::mouseClick(form.Str, Qt::LeftButton);
}

// The faulty-loop demo and its statistics.
int demo(TTestForm &form, const QDir &out)
{
    setUpDemo(form);
    QTest::mouseClick(form.btnStart, Qt::LeftButton);
    // Two rounds of the eight loops, so every row of the statistics has
    // figures, and a picture taken while loop 5 is under test.
    const auto loopFiveUnderTest = [&] { return form.cmbLOOP->currentText() == QStringLiteral("5"); };
    bool secondRound = false;
    if (!waitUntil(
            [&] {
                if (form.engine().snapshot().errors > 0 && form.cmbLOOP->currentText() == QStringLiteral("8"))
                    secondRound = true;
                return secondRound && loopFiveUnderTest() && form.engine().snapshot().errors > 20;
            },
            120000)) {
        std::fprintf(stderr, "window-shots: the demo did not come round to loop 5 (%d errors)\n",
                     int(form.engine().snapshot().errors));
        return 1;
    }
    if (!save(form, out.filePath(QStringLiteral("demo-faulty-loop.png")),
              QStringLiteral("The window during the demo, stepping every %1 s: loop 5 under test, %2 errors, all of "
                             "them on loop 5, after %3 loop switches")
                  .arg(form.edt1->text())
                  .arg(form.engine().snapshot().errors)
                  .arg(form.edtp->text())))
        return 1;
    QTest::keyClick(&form, Qt::Key_F2);
    StatisticsWindow *statistics = form.statisticsWindow();
    if (statistics == nullptr || !QTest::qWaitForWindowExposed(statistics)) {
        std::fprintf(stderr, "window-shots: F2 opened no statistics window\n");
        return 1;
    }
    QTest::qWait(600); // the window reads the figures four times a second
    const QMap<QString, QString> five = statisticsRow(*statistics, QStringLiteral("5"));
    const QMap<QString, QString> total = statisticsRow(*statistics, QStringLiteral("total"));
    const bool saved =
        save(*statistics, out.filePath(QStringLiteral("statistics-window.png")),
             QStringLiteral("The Loop Statistics window after the faulty-loop demo: %1 errors in all, loop 5's row "
                            "selected with %2 errors, %3 of them time-outs, in %4 exchanges (%5 %), loop %6 under test")
                 .arg(total.value(QStringLiteral("Errors")), five.value(QStringLiteral("Errors")),
                      five.value(QStringLiteral("Time-outs")), five.value(QStringLiteral("Exchanges")),
                      five.value(QStringLiteral("Error rate %")), form.cmbLOOP->currentText()));
    QTest::mouseClick(form.btnStop, Qt::LeftButton);
    return saved ? 0 : 1;
}

// The demo on several units, each for one round of the eight loops; then
// "Run History" (F4) shows their runs, the loops of one of them and each
// loop's error rate over the runs: loop 5 high on every unit.
int history(TTestForm &form, const QDir &out)
{
    setUpDemo(form);
    QTest::keyClick(&form, Qt::Key_F4);
    HistoryWindow *window = form.historyWindow();
    if (window == nullptr || !QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "window-shots: F4 opened no Run History window\n");
        return 1;
    }
    // Placed beside the main window on the small offscreen screen, it came
    // out narrow: the size it has on a bench's screen.
    window->resize(1240, 800);
    const QStringList units{QStringLiteral("SN-24-0117"), QStringLiteral("SN-24-0118"), QStringLiteral("SN-24-0121")};
    int runs = 0;
    for (int round = 0; round < 2; ++round) {
        for (const QString &unit : units) {
            QLineEdit *box = window->unitUnderTestBox();
            box->setFocus();
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, unit);
            QTest::mouseClick(form.btnStart, Qt::LeftButton);
            bool lastLoopSeen = false;
            if (!waitUntil(
                    [&] {
                        const bool onLast = form.cmbLOOP->currentText() == QStringLiteral("8");
                        lastLoopSeen = lastLoopSeen || onLast;
                        return lastLoopSeen && !onLast;
                    },
                    120000)) {
                std::fprintf(stderr, "window-shots: the run of %s did not come round the loops\n", qPrintable(unit));
                return 1;
            }
            QTest::mouseClick(form.btnStop, Qt::LeftButton);
            ++runs;
        }
    }
    // The history is written on its own thread: refreshed until every run is
    // in with its ending.
    QTableWidget *table = window->runsTable();
    const auto everyRunEnded = [&] {
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("btnRefresh")), Qt::LeftButton);
        if (table->rowCount() != runs)
            return false;
        for (int row = 0; row < runs; ++row)
            if (table->item(row, 5) == nullptr || table->item(row, 5)->text().isEmpty())
                return false;
        return true;
    };
    bool allIn = everyRunEnded();
    for (int tries = 0; !allIn && tries < 120; ++tries) {
        runEventsFor(500);
        allIn = everyRunEnded();
    }
    if (!allIn) {
        std::fprintf(stderr, "window-shots: %d of %d runs in the history\n", table->rowCount(), runs);
        return 1;
    }
    const QRect second = table->visualItemRect(table->item(1, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, second.center());
    if (table->currentRow() != 1) {
        std::fprintf(stderr, "window-shots: the click chose no run\n");
        return 1;
    }
    // No event loop runs here, so the chart's axes replaced by each refresh
    // would still be drawn: deleted as the program's loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return save(*window, out.filePath(QStringLiteral("run-history.png")),
                QStringLiteral("The Run History window after the faulty-loop demo was run twice on each of three "
                               "units: %1 runs, the second newest chosen and its loops shown, errors on loop 5 only; "
                               "in the chart loop 5's error rate is high in every run, every other loop at 0")
                    .arg(table->rowCount()))
               ? 0
               : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: window-shots <program dir> <output dir> [passes | demo | history]\n");
        return 2;
    }
    const QString programDir = QDir(args.at(1)).absolutePath() + QLatin1Char('/');
    const QDir out(args.at(2));
    const bool demoRun = args.size() > 3 && args.at(3) == QStringLiteral("demo");
    const bool historyRun = args.size() > 3 && args.at(3) == QStringLiteral("history");
    const int passes = args.size() > 3 && !demoRun && !historyRun ? args.at(3).toInt() : 300;

    FailingUi ui;
    TTestForm form(ui, programDir);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    if (demoRun)
        return demo(form, out);
    if (historyRun)
        return history(form, out);
    if (!save(form, out.filePath(QStringLiteral("window-ready.png")), QStringLiteral("The window after start-up")))
        return 1;

    // F3, the technician's first step on a new bench: which device is which
    // COM number.
    QTest::keyClick(&form, Qt::Key_F3);
    SerialPortsDialog *ports = form.serialPortsDialog();
    if (ports == nullptr || !QTest::qWaitForWindowExposed(ports)) {
        std::fprintf(stderr, "window-shots: F3 opened no Serial Ports dialog\n");
        return 1;
    }
    if (!waitUntil([&] { return ports->table()->rowCount() > 0; }, 10000)) {
        std::fprintf(stderr, "window-shots: the Serial Ports dialog lists no device\n");
        return 1;
    }
    const bool portsSaved =
        save(*ports, out.filePath(QStringLiteral("serial-ports.png")),
             QStringLiteral("The Serial Ports dialog (F3) against the simulated unit: %1 devices listed with their COM "
                            "numbers")
                 .arg(ports->table()->rowCount()));
    ports->close();
    if (!portsSaved)
        return 1;

    form.Str->setChecked(false);
    form.btnStart->click();
    if (!waitUntil([&] { return form.engine().snapshot().passes >= passes && !form.ledDisp2->caption().isEmpty(); },
                   60000)) {
        std::fprintf(stderr, "window-shots: only %d passes\n", int(form.engine().snapshot().passes));
        return 1;
    }
    if (!save(form, out.filePath(QStringLiteral("window-running.png")),
              QStringLiteral("A run in single-character mode against the simulated unit: %1 passes, %2 errors")
                  .arg(form.engine().snapshot().passes)
                  .arg(form.engine().snapshot().errors)))
        return 1;

    form.btnStop->click();
    // A double click on the empty top right corner of "Error Checking".
    QWidget *imageArea = form.childAt(form.img1->mapTo(&form, form.img1->rect().center()));
    QTest::mouseDClick(imageArea, Qt::LeftButton, {}, imageArea->rect().center());
    if (form.pnlGTest->isHidden()) {
        std::fprintf(stderr, "window-shots: the pump panel did not open\n");
        return 1;
    }
    return save(form, out.filePath(QStringLiteral("window-pump.png")), QStringLiteral("The pump panel shown")) ? 0 : 1;
}
