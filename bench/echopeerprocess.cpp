/*
 * Forks a child that serves the pseudo-terminal's master and shares a few atomics with it through
 * an anonymous mapping. The child stamps and counts what it reads before it answers, so a parent
 * that holds the answer finds the count already updated. The child never returns from serve(): it
 * leaves through _exit or is killed by the destructor.
 */
#include "echopeerprocess.h"

#include "benchclock.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

struct EchoPeerProcess::Shared {
    std::atomic<int> mode{int(Mode::Echo)};
    std::atomic<std::int64_t> bytes{0};
    std::atomic<std::int64_t> firstArrivalNs{0};
};
// An atomic built on a lock could keep that lock in each process's own memory, where it would not
// guard the shared value.
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "shared counters must be lock-free");

namespace {

bool writeAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

[[noreturn]] void serve(int fd, std::atomic<int> &mode, std::atomic<std::int64_t> &bytes,
                        std::atomic<std::int64_t> &firstArrivalNs)
{
    char in[4096];
    char out[8192];
    for (;;) {
        const ssize_t n = ::read(fd, in, sizeof in);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit(0);
        // A failed exchange overwrites none with the stored time, so it must be zero again for
        // each read; only the first arrival since the last take is stored.
        std::int64_t none = 0;
        firstArrivalNs.compare_exchange_strong(none, bench::monotonicNs());
        bytes.fetch_add(n);
        // The mode is read anew for each chunk, so a change applies from the next chunk handled.
        switch (EchoPeerProcess::Mode(mode.load())) {
        case EchoPeerProcess::Mode::Echo:
            if (!writeAll(fd, in, n))
                _exit(0);
            break;
        case EchoPeerProcess::Mode::Pump:
            // Each byte becomes two, 05h giving 05h 65h, so out must be twice the size of in: 4096
            // bytes read fill all 8192.
            for (ssize_t i = 0; i < n; ++i) {
                out[2 * i] = in[i];
                out[2 * i + 1] = char((unsigned char)in[i] + 0x60);
            }
            if (!writeAll(fd, out, 2 * n))
                _exit(0);
            break;
        case EchoPeerProcess::Mode::Silent:
            break;
        }
    }
}

} // namespace

EchoPeerProcess::EchoPeerProcess(int masterFd)
{
    void *memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // Without the mapping no child is forked and running() stays false; the mode and counter
    // methods need the mapping.
    if (memory == MAP_FAILED)
        return;
    m_shared = new (memory) Shared;
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // The signal covers a parent that dies later; comparing the parent's id, taken before the
        // fork, covers one that died before this call.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(0);
        // Blocking reads: the peer sleeps in the kernel until bytes come.
        fcntl(masterFd, F_SETFL, fcntl(masterFd, F_GETFL) & ~O_NONBLOCK);
        serve(masterFd, m_shared->mode, m_shared->bytes, m_shared->firstArrivalNs);
    }
}

EchoPeerProcess::~EchoPeerProcess()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        // Reaps the killed child, so that no zombie remains.
        waitpid(m_pid, nullptr, 0);
    }
    if (m_shared) {
        m_shared->~Shared();
        munmap(m_shared, sizeof(Shared));
    }
}

void EchoPeerProcess::setMode(Mode mode) { m_shared->mode.store(int(mode)); }

std::int64_t EchoPeerProcess::bytesReceived() const { return m_shared->bytes.load(); }

// Reads and clears in one step, so an arrival stamped at the same moment is not lost.
std::int64_t EchoPeerProcess::takeFirstArrivalNs() { return m_shared->firstArrivalNs.exchange(0); }
