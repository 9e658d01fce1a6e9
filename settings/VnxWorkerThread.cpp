#include "settings/VnxWorkerThread.h"

#include <juce_core/juce_core.h>

VnxWorkerThread::VnxWorkerThread (const char* name, std::function<bool()> workWaiting, std::function<void (Lock&)> work)
    : threadName (name)
    , hasWork (std::move (workWaiting))
    , doWork (std::move (work))
{
}

VnxWorkerThread::~VnxWorkerThread()
{
    stop();
}

void VnxWorkerThread::poke()
{
    {
        const std::lock_guard lock (mutex);
        if (stopping)
            return;
        if (! thread.joinable() && hasWork())
            thread = std::thread ([this] { run(); });
    }
    wake.notify_all();
}

bool VnxWorkerThread::waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    Lock lock (mutex);
    return wake.wait_for (lock, std::chrono::milliseconds (timeoutMs), condition);
}

void VnxWorkerThread::stop()
{
    {
        const std::lock_guard lock (mutex);
        stopping = true;
    }
    wake.notify_all();
    if (! thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach(); // its owner went from within its own work: it returns once this returns
    else
        thread.join();
}

void VnxWorkerThread::run()
{
    juce::Thread::setCurrentThreadName (threadName);
    Lock lock (mutex);
    for (;;)
    {
        wake.wait (lock, [this] { return stopping || hasWork(); });
        if (stopping)
            return;
        doWork (lock);
        wake.notify_all();
    }
}
