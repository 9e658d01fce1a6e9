/*
 * Runs an owner's work on one thread, started on demand, in a loop that waits, works and wakes the
 * waiters. What the loop itself needs lives in Shared, owned jointly by the object and the thread,
 * so that a detached thread can still use it. Stopping is final: the flag is never cleared.
 */
#include "settings/VnxWorkerThread.h"

#include <juce_core/juce_core.h>

struct VnxWorkerThread::Shared
{
    Shared (const char* name, std::function<bool()> workWaiting, std::function<void (Lock&)> work)
        : threadName (name)
        , hasWork (std::move (workWaiting))
        , doWork (std::move (work))
    {
    }

    const char* const threadName;
    const std::function<bool()> hasWork;
    const std::function<void (Lock&)> doWork;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
};

VnxWorkerThread::VnxWorkerThread (const char* name, std::function<bool()> workWaiting, std::function<void (Lock&)> work)
    : shared (std::make_shared<Shared> (name, std::move (workWaiting), std::move (work)))
    , mutex (shared->mutex)
{
}

VnxWorkerThread::~VnxWorkerThread()
{
    stop();
}

bool VnxWorkerThread::stopRequested() const
{
    return shared->stopping;
}

void VnxWorkerThread::poke()
{
    {
        const std::lock_guard lock (mutex);
        if (shared->stopping)
            return;
        // The thread stays joinable until stop(), so no second one is started. The copied pointer
        // keeps Shared alive for run().
        if (! thread.joinable() && shared->hasWork())
            thread = std::thread ([s = shared] { run (*s); });
    }
    shared->wake.notify_all();
}

bool VnxWorkerThread::waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    Lock lock (mutex);
    return shared->wake.wait_for (lock, std::chrono::milliseconds (timeoutMs), condition);
}

void VnxWorkerThread::stop()
{
    {
        // Set under the mutex, so that run() cannot miss it between testing its condition and
        // going to sleep.
        const std::lock_guard lock (mutex);
        shared->stopping = true;
    }
    shared->wake.notify_all();
    if (! thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach(); // its owner went from within its own work: it ends once that returns
    else
        thread.join();
}

void VnxWorkerThread::run (Shared& s)
{
    juce::Thread::setCurrentThreadName (s.threadName);
    Lock lock (s.mutex);
    for (;;)
    {
        // stopping is tested first, so that hasWork, which looks into the owner, is not called
        // once the owner may be gone.
        s.wake.wait (lock, [&] { return s.stopping || s.hasWork(); });
        if (s.stopping)
            return;
        s.doWork (lock);
        s.wake.notify_all();
    }
}
