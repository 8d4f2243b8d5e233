// The window program as main() builds it (the form, its signal handling), on
// a pseudo-terminal test port whose far end echoes, for tst_windowsignals.
//   windowsignal_child <program dir> run|stopped|idle
// "run" presses Start, "stopped" Start and then Stop, "idle" neither; once
// there it says so on standard output ("run\n") and waits for a signal.
// Each line on standard input is answered "alive\n": what came before it has
// been handled.

#include "app/qtoperatorui.h"
#include "app/ttestform.h"
#include "app/windowsignals.h"
#include "stats/runrecorder.h"
#include "support/echopeer.h"
#include "support/ptypair.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {
void say(const QByteArray &state)
{
    std::fputs((state + '\n').constData(), stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vodrik2"));
    if (argc != 3)
        return 2;
    const QString programDir = QString::fromLocal8Bit(argv[1]);
    const QByteArray state = argv[2];

    PtyPair pty;
    EchoPeer peer(pty.masterFd());
    QFile(programDir + QStringLiteral("ioports.bin")).open(QIODevice::WriteOnly);
    QFile settings(programDir + QStringLiteral("Vodrik2.INI"));
    if (!pty.isValid() || !settings.open(QIODevice::WriteOnly))
        return 2;
    settings.write("[PORTS]\nCOM1=" + pty.slavePath().toLocal8Bit() + "\nIOPorts=" + programDir.toLocal8Bit() +
                   "ioports.bin\n");
    settings.close();

    QtOperatorUi ui;
    TTestForm form(ui, programDir);
    WindowSignals windowSignals(form.runRecorder());
    form.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &form, [&input] {
        char buffer[64];
        const auto n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            input.setEnabled(false);
        else
            say("alive");
    });

    QTimer::singleShot(0, &form, [&] {
        if (state == "idle") {
            say(state);
            return;
        }
        form.chkUseLpt->setChecked(false);
        QTest::mouseClick(form.btnStart, Qt::LeftButton);
        // Said once exchanges have been counted, so the record has something in it.
        auto *poll = new QTimer(&form);
        QObject::connect(poll, &QTimer::timeout, &form, [&, poll] {
            if (form.runRecorder().statistics().total().exchanges < 3)
                return;
            poll->stop();
            if (state == "stopped")
                QTest::mouseClick(form.btnStop, Qt::LeftButton);
            say(state);
        });
        poll->start(20);
    });
    return QApplication::exec();
}
