#include "recall/RecallWriter.h"

#include <algorithm>
#include <utility>

namespace
{
    std::int64_t steadyMilliseconds()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }
} // namespace

struct RecallWriter::Shared
{
    Shared (MemorySink sink, Options options)
        : writeMemory (std::move (sink))
        , clock (options.clock ? std::move (options.clock) : Clock (steadyMilliseconds))
        , schedule (options.memoryIntervalMs)
    {
    }

    const MemorySink writeMemory;
    const Clock clock;

    mutable std::mutex lock;
    std::condition_variable workArrived;
    std::condition_variable becameIdle;
    MemoryWriteSchedule schedule;
    std::deque<Job> jobs;
    bool flushRequested = false;
    bool stopping = false;
    bool busy = false;
    bool finished = false;

    // Taken from the above and worked through one at a time, on the writer thread only and
    // without the lock, so that a stop from within a job can finish what is left itself.
    std::deque<Job> jobsInHand;
    std::deque<MemoryWriteSchedule::Due> dueInHand;

    // Moves what is due (all of it when stopping or flushing) and the posted jobs into hand;
    // false when there was nothing. With the lock held.
    bool takeWork()
    {
        const auto now = clock();
        const bool all = stopping || flushRequested;
        flushRequested = false;

        for (auto& unit : all ? schedule.takeAll (now) : schedule.takeDue (now))
            dueInHand.push_back (std::move (unit));

        while (! jobs.empty())
        {
            jobsInHand.push_back (std::move (jobs.front()));
            jobs.pop_front();
        }

        return ! dueInHand.empty() || ! jobsInHand.empty();
    }
};

RecallWriter::RecallWriter (MemorySink sink)
    : RecallWriter (std::move (sink), Options {})
{
}

RecallWriter::RecallWriter (MemorySink sink, Options options)
    : shared (std::make_shared<Shared> (std::move (sink), std::move (options)))
    , thread ([s = shared] { run (*s); })
{
}

RecallWriter::~RecallWriter()
{
    stop();
}

void RecallWriter::rememberUnit (const std::string& unitId, const UnitSnapshot& snapshot)
{
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        if (shared->stopping)
            return;
        shared->schedule.offer (unitId, snapshot);
    }
    shared->workArrived.notify_one();
}

bool RecallWriter::post (Job job)
{
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        if (shared->stopping || ! job)
            return false;
        shared->jobs.push_back (std::move (job));
    }
    shared->workArrived.notify_one();
    return true;
}

void RecallWriter::flush()
{
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->flushRequested = true;
    }
    shared->workArrived.notify_one();
}

void RecallWriter::stop()
{
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->stopping = true;
    }
    shared->workArrived.notify_one();

    if (! thread.joinable())
        return;

    if (thread.get_id() != std::this_thread::get_id())
    {
        thread.join();
        return;
    }

    // Called from a job or the sink: nobody can wait for this thread, and what the work uses
    // may go as soon as this returns, so what waits is done here and now.
    workThroughInHand (*shared);
    std::unique_lock<std::mutex> guard (shared->lock);
    while (shared->takeWork())
    {
        guard.unlock();
        workThroughInHand (*shared);
        guard.lock();
    }
    guard.unlock();

    if (thread.joinable()) // a job run just now may have stopped it already
        thread.detach();
}

std::optional<UnitSnapshot> RecallWriter::latestHandedOver (const std::string& unitId) const
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    return shared->schedule.latest (unitId);
}

void RecallWriter::wake()
{
    shared->workArrived.notify_one();
}

bool RecallWriter::isIdleLocked (const Shared& s)
{
    if (s.busy || ! s.jobs.empty() || s.flushRequested)
        return false;
    const auto next = s.schedule.nextDueMs();
    return ! next || *next > s.clock();
}

bool RecallWriter::waitUntilIdle (std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard (shared->lock);
    shared->workArrived.notify_one();
    return shared->becameIdle.wait_for (guard, timeout, [this] { return shared->finished || isIdleLocked (*shared); });
}

void RecallWriter::workThroughInHand (Shared& s)
{
    while (! s.jobsInHand.empty())
    {
        auto job = std::move (s.jobsInHand.front());
        s.jobsInHand.pop_front();
        try
        {
            job();
        }
        catch (...)
        {
        }
    } // each job's captures go as it ends, not under the lock

    while (! s.dueInHand.empty())
    {
        auto unit = std::move (s.dueInHand.front());
        s.dueInHand.pop_front();
        try
        {
            s.writeMemory (unit.unitId, unit.snapshot);
        }
        catch (...)
        {
        }
    }
}

void RecallWriter::run (Shared& s)
{
    std::unique_lock<std::mutex> guard (s.lock);
    for (;;)
    {
        if (! s.takeWork())
        {
            s.busy = false;
            s.becameIdle.notify_all();
            if (s.stopping)
            {
                s.finished = true;
                break;
            }

            // Sleeps until work arrives or stop is asked; with values waiting, also until the
            // next unit falls due, never longer than a second then, so that an injected clock
            // that moved on without a wake is seen. Nothing waiting: no wake-ups at all.
            if (const auto next = s.schedule.nextDueMs())
                s.workArrived.wait_for (guard, std::chrono::milliseconds (std::clamp<std::int64_t> (*next - s.clock(), 1, 1000)));
            else
                s.workArrived.wait (guard);
            continue;
        }

        s.busy = true;
        guard.unlock();
        workThroughInHand (s);
        guard.lock();
    }
}
