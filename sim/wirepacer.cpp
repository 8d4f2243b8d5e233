#include "wirepacer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

namespace {
std::int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::chrono::steady_clock::time_point at(std::int64_t ns)
{
    // libstdc++'s steady clock is CLOCK_MONOTONIC.
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

void sleepUntil(std::int64_t ns)
{
    const timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A real-time priority where permitted (root, or a raised RLIMIT_RTPRIO):
// the wake-up then does not wait behind ordinary work on the machine. The
// lowest one: the thread sleeps far more than it runs, and its spins are
// short. Refused, the thread stays as it was.
void raisePriority()
{
    sched_param p{};
    p.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &p);
}
} // namespace

WirePacer::WirePacer(int fd, std::function<int()> rate, std::function<void(std::int64_t, int, int)> cut, bool precise)
      : m_fd(fd), m_rate(std::move(rate)), m_cut(std::move(cut)), m_late(kBuckets, 0), m_precise(precise)
{
    m_thread = std::thread([this] { run(); });
}

WirePacer::~WirePacer()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

qsizetype WirePacer::schedule(const QByteArray &bytes, const std::vector<std::int64_t> &dueNs, int baud)
{
    qsizetype taken = 0;
    bool sooner = false;
    {
        const std::lock_guard lock(m_mutex);
        const qsizetype room = kMaxQueued - qsizetype(m_queue.size());
        taken = std::min({room, bytes.size(), qsizetype(dueNs.size())});
        for (qsizetype i = 0; i < taken; ++i) {
            const auto it = m_queue.emplace(dueNs[size_t(i)], Byte{baud, bytes.at(i)});
            sooner = sooner || it == m_queue.begin();
        }
    }
    // The thread sleeps until the first byte's time: wake it for an earlier one.
    if (sooner)
        m_wake.notify_all();
    return bytes.size() - taken;
}

WirePacer::Pacing WirePacer::pacing() const
{
    const std::lock_guard lock(m_mutex);
    Pacing p;
    p.bytes = m_bytes;
    p.writes = m_writes;
    p.cut = m_cutBytes;
    p.lateMaxNs = m_lateMaxNs;
    const auto percentile = [this](double share) -> std::int64_t {
        const auto want = std::int64_t(double(m_bytes) * share);
        std::int64_t seen = 0;
        for (size_t i = 0; i < m_late.size(); ++i) {
            seen += m_late[i];
            if (seen > want)
                return std::int64_t(i) * 1000;
        }
        return m_lateMaxNs;
    };
    if (m_bytes > 0) {
        p.lateP50Ns = percentile(0.5);
        p.lateP99Ns = percentile(0.99);
    }
    return p;
}

qsizetype WirePacer::queued() const
{
    const std::lock_guard lock(m_mutex);
    return qsizetype(m_queue.size());
}

void WirePacer::noteLate(std::int64_t ns, std::int64_t count)
{
    const size_t bucket = std::min<size_t>(size_t(std::max<std::int64_t>(0, ns) / 1000), kBuckets - 1);
    m_late[bucket] += count;
    m_lateMaxNs = std::max(m_lateMaxNs, ns);
}

void WirePacer::noteOversleep(std::int64_t ns)
{
    m_oversleeps[m_oversleepCount++ % kOversleeps] = std::max<std::int64_t>(0, ns);
    // The margin covers nine in ten of the recent wake-ups.
    const size_t n = std::min(m_oversleepCount, kOversleeps);
    std::array<std::int64_t, kOversleeps> recent = m_oversleeps;
    const auto nth = recent.begin() + std::ptrdiff_t(n * 9 / 10);
    std::nth_element(recent.begin(), nth, recent.begin() + std::ptrdiff_t(n));
    m_spinNs = std::clamp(*nth + kMinSpinNs / 2, kMinSpinNs, kMaxSpinNs);
}

bool WirePacer::waitUntil(std::unique_lock<std::mutex> &lock, std::int64_t due)
{
    const std::int64_t wakeAt = due - m_spinNs;
    const std::int64_t now = monotonicNs();
    if (now < wakeAt) {
        if (wakeAt - now > kLastSleepNs) {
            // Far off: a sooner byte or the end may come first.
            m_wake.wait_until(lock, at(wakeAt - kLastSleepNs));
            return false;
        }
        lock.unlock();
        sleepUntil(wakeAt);
        if (m_precise)
            noteOversleep(monotonicNs() - wakeAt);
    } else {
        lock.unlock();
    }
    while (monotonicNs() < due)
        relax();
    lock.lock();
    return true;
}

void WirePacer::run()
{
    // The default slack of 50 µs would be the whole of a character at 115200 baud.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    if (m_precise) {
        raisePriority();
        m_spinNs = kMinSpinNs * 2;
    }
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_stop)
            return;
        if (m_queue.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const std::int64_t due = m_queue.begin()->first;
        if (monotonicNs() < due && !waitUntil(lock, due))
            continue;
        if (m_stop)
            return;
        lock.unlock();
        const int rate = m_rate();
        lock.lock();
        // Everything timed at another rate was on the wire when it changed.
        std::int64_t cut = 0;
        int cutFrom = 0;
        QByteArray out;
        std::vector<std::int64_t> dues;
        const std::int64_t now = monotonicNs();
        while (!m_queue.empty() && m_queue.begin()->first <= now) {
            const auto [dueNs, b] = *m_queue.begin();
            m_queue.erase(m_queue.begin());
            if (b.baud != rate) {
                ++cut;
                cutFrom = b.baud;
                continue;
            }
            out.append(b.value);
            dues.push_back(dueNs);
        }
        // Bytes still ahead that were timed at the old rate go as well.
        if (cut > 0) {
            for (auto it = m_queue.begin(); it != m_queue.end();) {
                if (it->second.baud != rate) {
                    it = m_queue.erase(it);
                    ++cut;
                } else {
                    ++it;
                }
            }
        }
        m_cutBytes += cut;
        lock.unlock();
        if (cut > 0 && m_cut)
            m_cut(cut, cutFrom, rate);
        if (!out.isEmpty())
            writeAll(out);
        const std::int64_t written = monotonicNs();
        lock.lock();
        for (const std::int64_t d : dues)
            noteLate(written - d, 1);
        m_bytes += out.size();
        if (!out.isEmpty())
            ++m_writes;
    }
}

void WirePacer::writeAll(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && !m_stop) {
            // The PC is not reading: wait for room rather than lose the bytes.
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 50);
            continue;
        }
        return; // the line is gone; the read side reports it
    }
}
