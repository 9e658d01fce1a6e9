#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// One background thread of the process that does its owner's work whenever there is some. It
// starts when work first appears, so an owner that is never asked costs no thread, and it is
// stopped and joined by stop() or at destruction.
//
// The owner keeps the state that says whether there is work, guarded by `mutex`. hasWork is
// asked with the mutex held; doWork runs with it held and may unlock it while it works, but
// returns with it held again. Waiters (waitFor) are woken after every piece of work.
//
// Stopped from within its own work (the owner went from there), the thread cannot be joined:
// it is let go, and once that work returns it ends touching only what it shares with this
// object (the mutex among it), never this object or hasWork again.
class VnxWorkerThread
{
public:
    using Lock = std::unique_lock<std::mutex>;

    VnxWorkerThread (const char* threadName, std::function<bool()> hasWork, std::function<void (Lock&)> doWork);
    ~VnxWorkerThread();

    // Call (without holding the mutex) after changing what hasWork looks at: starts the thread
    // if there is work and it is not running yet, and wakes it. Does nothing once stopped.
    void poke();

    // Waits until condition (asked with the mutex held) holds; false after timeoutMs.
    bool waitFor (const std::function<bool()>& condition, int timeoutMs);

    // Whether stop() has been called; with the mutex held.
    bool stopRequested() const;

    // Asks the work to end, wakes the thread and joins it. The owner calls it before any of the
    // state the work touches goes away. Idempotent.
    void stop();

private:
    struct Shared;
    static void run (Shared& shared);

    std::shared_ptr<Shared> shared;

public:
    std::mutex& mutex;

private:
    std::thread thread;
};
