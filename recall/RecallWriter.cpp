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

RecallWriter::RecallWriter (MemorySink sink)
    : RecallWriter (std::move (sink), Options {})
{
}

RecallWriter::RecallWriter (MemorySink sink, Options options)
    : writeMemory (std::move (sink))
    , clock (options.clock ? std::move (options.clock) : Clock (steadyMilliseconds))
    , schedule (options.memoryIntervalMs)
    , thread ([this] { run(); })
{
}

RecallWriter::~RecallWriter()
{
    stop();
}

void RecallWriter::rememberUnit (const std::string& unitId, const UnitSnapshot& snapshot)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (stopping)
            return;
        schedule.offer (unitId, snapshot);
    }
    workArrived.notify_one();
}

bool RecallWriter::post (Job job)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (stopping || ! job)
            return false;
        jobs.push_back (std::move (job));
    }
    workArrived.notify_one();
    return true;
}

void RecallWriter::flush()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        flushRequested = true;
    }
    workArrived.notify_one();
}

void RecallWriter::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    workArrived.notify_one();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
}

std::optional<UnitSnapshot> RecallWriter::latestHandedOver (const std::string& unitId) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return schedule.latest (unitId);
}

void RecallWriter::wake()
{
    workArrived.notify_one();
}

bool RecallWriter::isIdleLocked() const
{
    if (busy || ! jobs.empty() || flushRequested)
        return false;
    const auto next = schedule.nextDueMs();
    return ! next || *next > clock();
}

bool RecallWriter::waitUntilIdle (std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard (lock);
    workArrived.notify_one();
    return becameIdle.wait_for (guard, timeout, [this] { return finished || isIdleLocked(); });
}

void RecallWriter::run()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        const auto now = clock();
        const bool all = stopping || flushRequested;
        flushRequested = false;
        auto due = all ? schedule.takeAll (now) : schedule.takeDue (now);
        std::deque<Job> toRun;
        toRun.swap (jobs);

        if (due.empty() && toRun.empty())
        {
            busy = false;
            becameIdle.notify_all();
            if (stopping)
            {
                finished = true;
                break;
            }

            // Sleeps until work arrives or stop is asked; with values waiting, also until the
            // next unit falls due, never longer than a second then, so that an injected clock
            // that moved on without a wake is seen. Nothing waiting: no wake-ups at all.
            if (const auto next = schedule.nextDueMs())
                workArrived.wait_for (guard, std::chrono::milliseconds (std::clamp<std::int64_t> (*next - now, 1, 1000)));
            else
                workArrived.wait (guard);
            continue;
        }

        busy = true;
        guard.unlock();
        for (auto& job : toRun)
        {
            try
            {
                job();
            }
            catch (...)
            {
            }
        }
        for (const auto& unit : due)
        {
            try
            {
                writeMemory (unit.unitId, unit.snapshot);
            }
            catch (...)
            {
            }
        }
        toRun.clear(); // the jobs' captures go here, not under the lock
        guard.lock();
    }
}
