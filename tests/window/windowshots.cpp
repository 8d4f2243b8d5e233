// Renders the window in three states into PNG files:
//   window-shots <program dir> <output dir> [passes]
// The program directory holds a Vodrik2.INI whose PORTS section points at a
// running zqx-sim. Pictures: ready (as opened), running (single-character mode,
// counters moving) and pump (the pump panel shown after Stop).

#include "support/waituntil.h"
#include "run/runengine.h"
#include "app/clickarea.h"
#include "run/operatorui.h"
#include "app/ttestform.h"
#include "app/widgets/leddisplay.h"

#include <QApplication>
#include <QCheckBox>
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
    const int passes = args.size() > 3 ? args.at(3).toInt() : 300;

    FailingUi ui;
    TTestForm form(ui, programDir);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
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
