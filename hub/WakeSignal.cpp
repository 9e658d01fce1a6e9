#include "hub/WakeSignal.h"

#include <algorithm>

#if defined(__linux__)
#include <cerrno>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace
{
#if defined(__linux__)
    static_assert (sizeof (std::atomic<uint32_t>) == sizeof (uint32_t), "the futex word must be the atomic itself");

    uint32_t* futexWord (std::atomic<uint32_t>& word) noexcept
    {
        return reinterpret_cast<uint32_t*> (&word);
    }

    // Sleeps while the word holds expected, at most until the relative timeout has passed.
    void futexWait (std::atomic<uint32_t>& word, uint32_t expected, std::chrono::nanoseconds timeout) noexcept
    {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds> (timeout);
        timespec relative {};
        relative.tv_sec = static_cast<time_t> (seconds.count());
        relative.tv_nsec = static_cast<long> ((timeout - seconds).count());
        syscall (SYS_futex, futexWord (word), FUTEX_WAIT_PRIVATE, expected, &relative, nullptr, 0);
    }

    void futexWakeOne (std::atomic<uint32_t>& word) noexcept
    {
        syscall (SYS_futex, futexWord (word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
#elif defined(_WIN32)
    // WaitOnAddress is Windows' futex: it sleeps while the word holds expected.
    void addressWait (std::atomic<uint32_t>& word, uint32_t expected, std::chrono::nanoseconds timeout) noexcept
    {
        // Whole milliseconds, rounded up: rounding down would spin on the last one.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds> (timeout).count();
        ::WaitOnAddress (&word, &expected, sizeof (expected), static_cast<DWORD> (std::min<long long> (ms, INFINITE - 1)));
    }

    void addressWakeOne (std::atomic<uint32_t>& word) noexcept
    {
        ::WakeByAddressSingle (&word);
    }
#endif
} // namespace

WakeSignal::WakeSignal()
{
#if defined(__APPLE__)
    semaphore = dispatch_semaphore_create (0);
#endif
}

WakeSignal::~WakeSignal()
{
#if defined(__APPLE__)
    dispatch_release (semaphore);
#endif
}

void WakeSignal::notify() noexcept
{
    if (state.exchange (Signalled, std::memory_order_acq_rel) != Sleeping)
        return;

    wakes.fetch_add (1, std::memory_order_relaxed);

#if defined(__linux__)
    futexWakeOne (state);
#elif defined(_WIN32)
    addressWakeOne (state);
#elif defined(__APPLE__)
    dispatch_semaphore_signal (semaphore);
#endif
}

bool WakeSignal::waitUntil (Clock::time_point deadline) noexcept
{
    auto expected = static_cast<uint32_t> (Idle);

    // A signal that came while nobody waited ends this wait at once.
    if (! state.compare_exchange_strong (expected, Sleeping, std::memory_order_acq_rel))
    {
        state.store (Idle, std::memory_order_release);
        return true;
    }

#if defined(__APPLE__)
    bool postTaken = false;
#endif

    for (;;)
    {
        const auto now = Clock::now();

        if (now >= deadline || state.load (std::memory_order_acquire) != Sleeping)
            break;

#if defined(__linux__)
        // Returns at once if a writer has changed the word since we set it.
        futexWait (state, Sleeping, deadline - now);
#elif defined(_WIN32)
        addressWait (state, Sleeping, deadline - now);
#elif defined(__APPLE__)
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds> (deadline - now).count();
        if (dispatch_semaphore_wait (semaphore, dispatch_time (DISPATCH_TIME_NOW, wait)) == 0)
        {
            postTaken = true;
            break;
        }
#endif
    }

    const bool signalled = state.exchange (Idle, std::memory_order_acq_rel) == Signalled;

#if defined(__APPLE__)
    // The one writer that saw us sleeping has posted (or is about to post) the semaphore; take
    // that post now so that it cannot end a later wait early.
    if (signalled && ! postTaken)
        dispatch_semaphore_wait (semaphore, DISPATCH_TIME_FOREVER);
#endif

    return signalled;
}
