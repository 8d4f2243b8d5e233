// What an exchange made of just the given system calls gets on this machine:
// a C loop on a pseudo-terminal against a forked echo, no event loop, no
// display.
//
//   vodrik-callfloor script|tool SECONDS [BUSY_US]
//     script: flush input, flush output, write, wait until writable, wait
//             for the reply, read (six calls, what pyserial makes)
//     tool:   flush both buffers in one call, write, wait for the reply
//             beside the event loop's wake-up descriptor, read, flush input
//             after the reply (five calls, the tool's exchange)
//
// Exchanges per second of the two, taken in turns, show what an exchange
// made of just those calls gets on this machine, apart from any code.
// BUSY_US keeps the loop busy (reading the clock) for that long after the
// write, as an interpreter is: on a virtual machine whose idle processors
// wake slowly, a loop that sleeps at once in the wait can be slower than one
// that is still busy when the echo comes back.

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
} // namespace

int main(int argc, char **argv)
{
    if ((argc != 3 && argc != 4) || (std::strcmp(argv[1], "script") != 0 && std::strcmp(argv[1], "tool") != 0)) {
        std::fprintf(stderr, "usage: vodrik-callfloor script|tool SECONDS [BUSY_US]\n");
        return 64;
    }
    const bool tool = std::strcmp(argv[1], "tool") == 0;
    const double seconds = std::atof(argv[2]);
    const double busy = argc == 4 ? std::atof(argv[3]) * 1e-6 : 0.0;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return 69;
    const int line = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    ::tcgetattr(line, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(line, TCSANOW, &t);
    const pid_t echo = ::fork();
    if (echo == 0) {
        char b[256];
        for (;;) {
            const ssize_t n = ::read(master, b, sizeof b);
            if (n <= 0 || ::write(master, b, size_t(n)) != n)
                _exit(0);
        }
    }
    const int wakeUp = ::eventfd(0, EFD_NONBLOCK);
    long exchanges = 0;
    const double start = now();
    const char sent = 'A';
    char got = 0;
    while (now() - start < seconds) {
        if (tool) {
            ::tcflush(line, TCIOFLUSH);
        } else {
            ::tcflush(line, TCIFLUSH);
            ::tcflush(line, TCOFLUSH);
        }
        if (::write(line, &sent, 1) != 1)
            break;
        for (const double until = now() + busy; now() < until;) {
        }
        if (tool) {
            pollfd wait[2] = {{wakeUp, POLLIN, 0}, {line, POLLIN, 0}};
            ::poll(wait, 2, 1000);
        } else {
            pollfd writable{line, POLLOUT, 0};
            ::poll(&writable, 1, 1000);
            pollfd wait{line, POLLIN, 0};
            ::poll(&wait, 1, 1000);
        }
        if (::read(line, &got, 1) != 1 || got != sent)
            break;
        if (tool)
            ::tcflush(line, TCIFLUSH);
        ++exchanges;
    }
    std::printf("%s, busy %.0f us after the write: %.0f exchanges/s\n", argv[1], busy * 1e6,
                double(exchanges) / (now() - start));
    ::kill(echo, SIGKILL);
    return 0;
}
