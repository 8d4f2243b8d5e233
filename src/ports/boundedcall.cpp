#include "ports/boundedcall.h"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <csignal>
#include <pthread.h>

namespace {

// A signal of its own, caught by a handler that does nothing and installed
// without SA_RESTART, so the sleeping call returns EINTR.
int interruptSignal() { return SIGRTMIN + 1; }

void nothing(int) {}

void installHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = nothing;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(interruptSignal(), &action, nullptr);
    });
}

struct Outcome {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int result = 0;
};

// How long the signal is sent again and again after the bound: it may come
// before the call has started to sleep, and is then lost.
constexpr auto kInterruptFor = std::chrono::milliseconds(500);
constexpr auto kInterruptEvery = std::chrono::milliseconds(10);

} // namespace

int callWithBound(const std::function<int()> &call, std::chrono::milliseconds bound)
{
    installHandler();
    auto outcome = std::make_shared<Outcome>();
    std::thread worker([outcome, call] {
        sigset_t mine;
        sigemptyset(&mine);
        sigaddset(&mine, interruptSignal());
        ::pthread_sigmask(SIG_UNBLOCK, &mine, nullptr);
        const int result = call();
        const std::lock_guard lock(outcome->mutex);
        outcome->result = result;
        outcome->done = true;
        outcome->finished.notify_all();
    });

    std::unique_lock lock(outcome->mutex);
    if (!outcome->finished.wait_for(lock, bound, [&] { return outcome->done; })) {
        const auto giveUp = std::chrono::steady_clock::now() + kInterruptFor;
        while (!outcome->done && std::chrono::steady_clock::now() < giveUp) {
            // The thread is not joined yet, so its handle stays valid even
            // if it has just ended.
            ::pthread_kill(worker.native_handle(), interruptSignal());
            outcome->finished.wait_for(lock, kInterruptEvery, [&] { return outcome->done; });
        }
    }
    const bool done = outcome->done;
    const int result = outcome->result;
    lock.unlock();
    if (done) {
        worker.join();
        return result;
    }
    worker.detach();
    return ETIMEDOUT;
}
