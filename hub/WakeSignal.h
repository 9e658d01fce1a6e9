#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#if defined(__APPLE__)
#include <dispatch/dispatch.h>
#endif

// Wakes one waiting thread from any number of signalling threads. notify() never blocks, never
// allocates and makes a system call only while the waiter actually sleeps, so writers on the
// host's audio thread can call it for every packet. A signal given while nobody waits is kept
// until the next wait, which then returns at once.
class WakeSignal
{
public:
    using Clock = std::chrono::steady_clock;

    WakeSignal();
    ~WakeSignal();

    WakeSignal (const WakeSignal&) = delete;
    WakeSignal& operator= (const WakeSignal&) = delete;

    // Any thread.
    void notify() noexcept;

    // One waiting thread at a time. Returns true when woken by notify(), false on timeout.
    bool waitUntil (Clock::time_point deadline) noexcept;
    bool waitFor (std::chrono::nanoseconds timeout) noexcept { return waitUntil (Clock::now() + timeout); }

    // How often notify() had to wake a sleeping thread (a system call), since construction.
    uint64_t wakeCount() const noexcept { return wakes.load (std::memory_order_relaxed); }

private:
    enum State : uint32_t
    {
        Idle = 0,
        Signalled = 1,
        Sleeping = 2
    };

    std::atomic<uint32_t> state { Idle };
    std::atomic<uint64_t> wakes { 0 };

#if defined(__APPLE__)
    dispatch_semaphore_t semaphore;
#endif
};
