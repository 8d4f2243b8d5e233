/*
 * Carries signals from the handler to the event loop: onSignal() writes one byte into end 0 of a
 * socket pair, and the notifier on end 1 wakes readPending(), which emits raised(). The pair is
 * global because a plain signal handler gets no object pointer. It is opened before the handlers
 * are installed and closed after they are taken down.
 */
#include "core/signalwatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_fds[2] = {-1, -1};

void onSignal(int signalNumber)
{
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    const unsigned char n = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const auto written = ::write(g_fds[0], &n, 1);
    errno = saved;
}
} // namespace

SignalWatch::SignalWatch(std::initializer_list<int> signalNumbers, QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    ::fcntl(g_fds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_fds[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatch::readPending);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int n : signalNumbers) {
        // Ignored when the program started (nohup, a shell's background job):
        // it stays ignored, as in any program that does not catch it.
        struct sigaction inherited {};
        if (::sigaction(n, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        ::sigaction(n, &action, nullptr);
        // Only caught signals are listed, so the destructor leaves ignored ones ignored.
        m_signals.push_back(n);
    }
}

SignalWatch::~SignalWatch()
{
    for (int n : m_signals)
        std::signal(n, SIG_DFL);
    // Deleted before the descriptor it watches is closed.
    delete m_notifier;
    for (int &fd : g_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SignalWatch::readPending()
{
    unsigned char n = 0;
    // Several signals may be waiting; the non-blocking read fails once the socket is empty.
    while (::read(g_fds[1], &n, 1) == 1)
        Q_EMIT raised(n);
}

void SignalWatch::exitNow(int exitStatus)
{
    std::fflush(nullptr);
    ::_exit(exitStatus);
}

void SignalWatch::endAsUncaught(int signalNumber)
{
    std::fflush(nullptr);
    std::signal(signalNumber, SIG_DFL);
    // If the signal were blocked, raise() would leave it pending and return, so it is unblocked
    // first.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
    // Not reached for a signal whose default action ends the program.
    ::_exit(128 + signalNumber);
}
