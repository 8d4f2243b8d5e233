// Renders the window into PNG files:
//   window-shots <program dir> <output dir> [passes]
//   window-shots <program dir> <output dir> demo
// The program directory holds a Vodrik2.INI whose PORTS section points at a
// running zqx-sim. Pictures: ready (as opened), running (single-character mode,
// counters moving) and pump (the pump panel shown after Stop); with "demo",
// against a zqx-sim whose loop 5 is faulty, the faulty-loop demo as the README
// tells it (loop port switching, automatic steps) once every loop has had its
// turn, and its "Loop Statistics" window.

#include "support/waituntil.h"
#include "run/runengine.h"
#include "app/clickarea.h"
#include "run/operatorui.h"
#include "app/ttestform.h"
#include "app/widgets/leddisplay.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QFrame>
#include <QPushButton>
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

bool save(QWidget &window, const QString &path)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "window-shots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The faulty-loop demo, driven as an operator does with mouse and keys.
int demo(TTestForm &form, const QDir &out)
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
    QTest::mouseClick(form.btnStart, Qt::LeftButton);
    // Two rounds of the eight loops, so every row of the statistics has
    // figures, and a picture taken while loop 5 is under test.
    const auto loopFiveUnderTest = [&] { return form.cmbLOOP->currentText() == QStringLiteral("5"); };
    bool secondRound = false;
    if (!waitUntil([&] {
            if (form.engine().nErrorCount() > 0 && form.cmbLOOP->currentText() == QStringLiteral("8"))
                secondRound = true;
            return secondRound && loopFiveUnderTest() && form.engine().nErrorCount() > 20;
        },
                   120000)) {
        std::fprintf(stderr, "window-shots: the demo did not come round to loop 5 (%d errors)\n",
                     int(form.engine().nErrorCount()));
        return 1;
    }
    if (!save(form, out.filePath(QStringLiteral("demo-faulty-loop.png"))))
        return 1;
    QTest::keyClick(&form, Qt::Key_F2);
    QWidget *statistics = form.statisticsWindow();
    if (statistics == nullptr || !QTest::qWaitForWindowExposed(statistics)) {
        std::fprintf(stderr, "window-shots: F2 opened no statistics window\n");
        return 1;
    }
    QTest::qWait(600); // the window reads the figures four times a second
    const bool saved = save(*statistics, out.filePath(QStringLiteral("statistics-window.png")));
    QTest::mouseClick(form.btnStop, Qt::LeftButton);
    return saved ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: window-shots <program dir> <output dir> [passes]\n");
        return 2;
    }
    const QString programDir = QDir(args.at(1)).absolutePath() + QLatin1Char('/');
    const QDir out(args.at(2));
    const bool demoRun = args.size() > 3 && args.at(3) == QStringLiteral("demo");
    const int passes = args.size() > 3 && !demoRun ? args.at(3).toInt() : 300;

    FailingUi ui;
    TTestForm form(ui, programDir);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    if (demoRun)
        return demo(form, out);
    if (!save(form, out.filePath(QStringLiteral("window-ready.png"))))
        return 1;

    form.Str->setChecked(false);
    form.btnStart->click();
    if (!waitUntil([&] { return form.engine().nPassCount() >= passes && !form.ledDisp2->caption().isEmpty(); },
                   60000)) {
        std::fprintf(stderr, "window-shots: only %d passes\n", int(form.engine().nPassCount()));
        return 1;
    }
    if (!save(form, out.filePath(QStringLiteral("window-running.png"))))
        return 1;

    form.btnStop->click();
    // A double click on the empty top right corner of "Error Checking".
    QWidget *imageArea = form.childAt(form.img1->mapTo(&form, form.img1->rect().center()));
    QTest::mouseDClick(imageArea, Qt::LeftButton, {}, imageArea->rect().center());
    if (form.pnlGTest->isHidden()) {
        std::fprintf(stderr, "window-shots: the pump panel did not open\n");
        return 1;
    }
    return save(form, out.filePath(QStringLiteral("window-pump.png"))) ? 0 : 1;
}
