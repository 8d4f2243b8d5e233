/*
 * Runs bash as a child process on a pseudo-terminal and gathers what it prints. The constructor
 * forks the shell and sets the master side non-blocking; a socket notifier then has the output
 * appended to one buffer, which output() and waitFor() read. That happens only while the event
 * loop runs, so the waits here go through QTest's, which keep it turning.
 */
#include "ptyshell.h"

#include <QDir>
#include <QSocketNotifier>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

PtyShell::PtyShell(const QString &workDir, const QProcessEnvironment &env)
{
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    for (const QString &key : env.keys())
        all.insert(key, env.value(key));
    // Prepared before the fork: the child only calls what is safe there.
    QList<QByteArray> entries;
    for (const QString &key : all.keys())
        entries.append((key + QLatin1Char('=') + all.value(key)).toLocal8Bit());
    // These pointers lead into the buffers of entries, which must stay alive and unchanged until
    // the exec.
    std::vector<char *> envp;
    for (QByteArray &e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray dir = QDir(workDir).absolutePath().toLocal8Bit();

    winsize size{};
    size.ws_row = 50;
    size.ws_col = 200;
    m_pid = ::forkpty(&m_master, nullptr, nullptr, &size);
    if (m_pid == 0) {
        // The child leaves by _exit, so the parent's exit handlers and stdio buffers are not run
        // or flushed twice. started() is still true then, as it tells only that the fork worked.
        if (::chdir(dir.constData()) != 0)
            ::_exit(127);
        char bash[] = "bash";
        char norc[] = "--norc";
        char noprofile[] = "--noprofile";
        char noediting[] = "--noediting";
        char interactive[] = "-i";
        char *argv[] = {bash, norc, noprofile, noediting, interactive, nullptr};
        ::execvpe("bash", argv, envp.data());
        ::_exit(127);
    }
    if (m_pid < 0)
        return;
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PtyShell::readAvailable);
}

PtyShell::~PtyShell()
{
    // The notifier goes first, since it must not watch a descriptor that is already closed.
    m_notifier.reset();
    if (m_pid > 0) {
        // A hung-up shell hangs up its jobs, running or stopped.
        ::kill(m_pid, SIGHUP);
        ::close(m_master);
        // Up to 50 waits of 20 ms give the shell about a second to end. Once it is reaped here,
        // the next waitpid returns -1, not 0, and the SIGKILL is skipped.
        for (int i = 0; i < 50 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
            QTest::qWait(20);
        if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    } else if (m_master >= 0) {
        ::close(m_master);
    }
}

void PtyShell::type(const QByteArray &text)
{
    // A write may take only part of the text, so done marks where the next one starts. When the
    // terminal is full, the short wait also lets readAvailable() drain the shell's output.
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(m_master, text.constData() + done, size_t(text.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        else
            QTest::qWait(5);
    }
}

void PtyShell::readAvailable()
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            m_output.append(buf, n);
            continue;
        }
        // Without this the notifier would keep firing on a closed terminal. EAGAIN only means that
        // all is read for now.
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            m_notifier->setEnabled(false); // the shell is gone
        return;
    }
}

QString PtyShell::output() const
{
    // Decoding the whole buffer each time keeps a multi-byte character intact when two reads split
    // it.
    QString text = QString::fromLocal8Bit(m_output);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

bool PtyShell::waitFor(const QString &text, int timeoutMs, qsizetype from)
{
    return QTest::qWaitFor([&] { return output().indexOf(text, from) >= 0; }, timeoutMs);
}
