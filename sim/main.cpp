// zqx-sim: plays the ZQX interface unit for the bench test tool. See --help.

#include "portssection.h"
#include "simoptions.h"
#include "zqxsim.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    // The settings file is written before the event loop runs.
    abandonSettingsLockWait();
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// SIGINT and SIGTERM end the event loop through a pipe, so the program winds
// down in order instead of inside the signal handler.
bool installSignalHandlers()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &sa, nullptr) != 0 || sigaction(SIGTERM, &sa, nullptr) != 0)
        return false;
    // Started with & from an interactive shell, a read of the terminal or a
    // write with "stty tostop" would stop the unit in the middle of a run;
    // ignored, the read fails with EIO instead and the write goes through.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGTTIN, &ignore, nullptr) == 0 && sigaction(SIGTTOU, &ignore, nullptr) == 0;
}

void print(FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

// Commands typed on standard input, one per line. A terminal is read only
// while zqx-sim is its foreground job: in the background what is typed
// belongs to the shell. A pipe or a file is always read.
class CommandInput : public QObject {
public:
    static constexpr qsizetype kMaxLine = 1024;
    // How often a program in the background looks whether it was brought to
    // the foreground (fg sends no signal to a job that is running).
    static constexpr int kForegroundCheckMs = 500;

    explicit CommandInput(ZqxSim &sim)
          : m_sim(sim), m_terminal(::isatty(STDIN_FILENO) == 1), m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { onReadable(); });
        m_foregroundCheck.setInterval(kForegroundCheckMs);
        connect(&m_foregroundCheck, &QTimer::timeout, this, [this] {
            if (inForeground()) {
                m_foregroundCheck.stop();
                m_notifier.setEnabled(true);
            }
        });
        if (!inForeground())
            waitForForeground();
    }

private:
    bool inForeground() const { return !m_terminal || ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

    void waitForForeground()
    {
        m_notifier.setEnabled(false);
        m_foregroundCheck.start();
    }

    void onReadable()
    {
        if (!inForeground()) {
            waitForForeground();
            return;
        }
        char buf[512];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno == EIO && m_terminal)
                waitForForeground(); // sent to the background since the check
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                m_notifier.setEnabled(false); // closed: nothing more will come
            return;
        }
        m_pending.append(buf, n);
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString answer = m_sim.command(QString::fromLocal8Bit(m_pending.left(end)));
            m_pending.remove(0, end + 1);
            if (!answer.isEmpty())
                print(stdout, answer + u'\n');
        }
        if (m_pending.size() > kMaxLine) // no line is that long; forget it
            m_pending.clear();
    }

    ZqxSim &m_sim;
    const bool m_terminal;
    QSocketNotifier m_notifier;
    QTimer m_foregroundCheck;
    QByteArray m_pending;
};
} // namespace

int main(int argc, char **argv)
{
    // Past a file size limit a write fails with EFBIG and is reported like a
    // full disk, instead of the signal ending the simulator.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zqx-sim"));

    const SimOptions::Parsed parsed = SimOptions::parse(QCoreApplication::arguments());
    if (parsed.help) {
        print(stdout, SimOptions::helpText());
        return 0;
    }
    if (!parsed.error.isEmpty()) {
        print(stderr, QStringLiteral("zqx-sim: %1\nTry zqx-sim --help.\n").arg(parsed.error));
        return 2;
    }
    if (!installSignalHandlers()) {
        print(stderr, QStringLiteral("zqx-sim: cannot install the signal handlers\n"));
        return 1;
    }
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char drain[16];
        while (::read(g_signalPipe[0], drain, sizeof drain) > 0) {
        }
        QCoreApplication::quit();
    });

    ZqxSim sim(parsed.options);
    QString error;
    if (!sim.start(&error)) {
        print(stderr, QStringLiteral("zqx-sim: %1\n").arg(error));
        return 1;
    }
    CommandInput input(sim);
    const int rc = app.exec();
    if (parsed.options.status)
        print(stdout, sim.statusLine() + u'\n');
    print(stdout, QStringLiteral("zqx-sim stopped\n"));
    return rc;
}
