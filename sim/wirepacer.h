#pragma once
// Hands the unit's bytes to the PC's side of the line at the moments the wire
// delivers them. A thread of its own (at a real-time priority where the
// system permits it) sleeps until shortly before each byte is due, on the
// monotonic clock's absolute time so that no sleep adds to the next, and
// spins the last few tens of microseconds: a wake-up from sleep comes tens of
// microseconds late on a loaded or virtual machine, half a character at
// 115200 baud. It measures how late each write came: that is the
// simulator's own error, to be told apart from the tool's.
//
// A byte still on the wire when the line's rate changes is lost, as it is on
// a real line: before each write the current rate is read, and whatever was
// timed at another rate is cut.

#include <QByteArray>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WirePacer {
public:
    static constexpr qsizetype kMaxQueued = 64 * 1024;
    // The spin before a due byte: at least this, at most the cap (a wake-up
    // later than that costs the byte its lateness rather than a processor).
    static constexpr std::int64_t kMinSpinNs = 20000;
    static constexpr std::int64_t kMaxSpinNs = 200000;
    // Within this of the wake-up the thread sleeps without the lock (a sooner
    // byte scheduled meanwhile is written at that wake-up at the latest).
    static constexpr std::int64_t kLastSleepNs = 2000000;

    struct Pacing {
        std::int64_t bytes = 0; // written
        std::int64_t writes = 0;
        std::int64_t cut = 0; // lost at a change of the rate
        std::int64_t lateP50Ns = 0;
        std::int64_t lateP99Ns = 0;
        std::int64_t lateMaxNs = 0;
    };

    // rate(): the line's rate now; called on the pacer's thread.
    // cut(bytes, fromBaud, toBaud): called on the pacer's thread.
    // precise: spin before each due byte at a real-time priority where
    // permitted; otherwise the thread only sleeps to each byte's moment.
    WirePacer(int fd, std::function<int()> rate, std::function<void(std::int64_t, int, int)> cut, bool precise = false);
    ~WirePacer();
    WirePacer(const WirePacer &) = delete;
    WirePacer &operator=(const WirePacer &) = delete;

    // Bytes timed at `baud`, byte i due at dueNs[i] (monotonic clock); bytes
    // due at the same moment go in the order given. Returns how many did not
    // fit and were discarded.
    qsizetype schedule(const QByteArray &bytes, const std::vector<std::int64_t> &dueNs, int baud);
    Pacing pacing() const;
    qsizetype queued() const;

private:
    struct Byte {
        int baud;
        char value;
    };
    // Lateness in 1 µs steps up to 100 ms; the last bucket holds the rest.
    static constexpr size_t kBuckets = 100001;

    void run();
    // Sleeps until `due` less the spin's margin, then spins to `due`; false
    // when woken earlier for a sooner byte or the end (the lock is held again).
    bool waitUntil(std::unique_lock<std::mutex> &lock, std::int64_t due);
    void writeAll(const QByteArray &bytes);
    void noteLate(std::int64_t ns, std::int64_t count);
    // How late the last wake-ups from sleep came: the spin covers most of them.
    void noteOversleep(std::int64_t ns);

    const int m_fd;
    const std::function<int()> m_rate;
    const std::function<void(std::int64_t, int, int)> m_cut;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<std::int64_t, Byte> m_queue; // due ns -> byte
    std::atomic<bool> m_stop = false;
    std::vector<std::int64_t> m_late; // histogram, guarded by m_mutex
    std::int64_t m_lateMaxNs = 0;
    std::int64_t m_bytes = 0;
    std::int64_t m_writes = 0;
    std::int64_t m_cutBytes = 0;
    // Pacer thread only: the recent oversleeps and the spin's margin from them.
    static constexpr size_t kOversleeps = 64;
    std::array<std::int64_t, kOversleeps> m_oversleeps{};
    size_t m_oversleepCount = 0;
    std::int64_t m_spinNs = 0;
    const bool m_precise;
    std::thread m_thread;
};
