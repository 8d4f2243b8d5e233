#pragma once
// The far end of the test line in a process of its own, so its work is not
// charged to the process under measurement and it runs beside it as a real
// unit would. It reads the pseudo-terminal's master with blocking reads and
// answers by its mode; the mode and the arrival times live in memory shared
// with the parent. Created before the parent starts any thread (it forks).

#include <cstdint>
#include <sys/types.h>

class EchoPeerProcess {
public:
    enum class Mode : int {
        Echo, // every byte back at once
        Silent, // reads and drops
        Pump, // each byte b answered by b, b + 60h (a pump reporting "Idle")
    };

    explicit EchoPeerProcess(int masterFd);
    ~EchoPeerProcess();
    EchoPeerProcess(const EchoPeerProcess &) = delete;
    EchoPeerProcess &operator=(const EchoPeerProcess &) = delete;

    bool running() const { return m_pid > 0; }
    void setMode(Mode mode);
    std::int64_t bytesReceived() const;
    // Monotonic time (ns) at which the first bytes since the last call arrived,
    // 0 when none came; the next arrival then sets it afresh.
    std::int64_t takeFirstArrivalNs();

private:
    struct Shared;
    Shared *m_shared = nullptr;
    pid_t m_pid = -1;
};
