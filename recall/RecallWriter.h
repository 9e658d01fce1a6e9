#pragma once

#include "recall/MemoryWriteSchedule.h"
#include "recall/UnitSnapshot.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The one thread that writes recall files, so that the threads that hand them over never wait
// on the disk. Unit memories are handed over as values and written at most once per interval
// per unit while they change (MemoryWriteSchedule), and once more on flush or stop; other disk
// work (keeping an earlier setting) is posted as a job and run in order.
//
// Threading contract:
// - rememberUnit, post, flush and latestHandedOver may be called from any thread except the
//   audio thread (they take a short lock and may allocate), from many threads at once; they
//   never wait on the disk: the lock is never held while the writer thread writes.
// - The memory sink and the jobs run on the writer thread only, one at a time, without the
//   lock held. A sink or job that throws loses only that write.
// - stop (and the destructor) writes whatever waits, runs the jobs already posted, and ends the
//   thread; it waits only for those writes, never for an interval. After stop, rememberUnit and
//   post are ignored (post returns false). Call stop before anything the sink or jobs use goes.
// - stop may be called from a job or the sink (the owner goes from within its own work): it
//   then does what waits itself, on the writer thread, before it returns, and the thread ends on
//   its own once that job returns, touching nothing of the destroyed writer.
class RecallWriter
{
public:
    // Milliseconds of a steady clock; injectable so that tests can run an hour in no time.
    using Clock = std::function<std::int64_t()>;
    using MemorySink = std::function<void (const std::string& unitId, const UnitSnapshot& snapshot)>;
    using Job = std::function<void()>;

    struct Options
    {
        std::int64_t memoryIntervalMs = 1000;
        Clock clock; // empty: std::chrono::steady_clock
    };

    explicit RecallWriter (MemorySink writeMemory);
    RecallWriter (MemorySink writeMemory, Options options);
    ~RecallWriter();

    RecallWriter (const RecallWriter&) = delete;
    RecallWriter& operator= (const RecallWriter&) = delete;

    // The unit's newest values; written now if the unit's interval has passed, else when it does.
    void rememberUnit (const std::string& unitId, const UnitSnapshot& snapshot);

    // Disk work to run on the writer thread, after the jobs posted before it.
    bool post (Job job);

    // Writes every waiting memory now, whatever the interval (the link stopped). Returns at once.
    void flush();

    // Writes what waits, runs the posted jobs, ends the thread. Idempotent.
    void stop();

    // The newest values handed over for the unit in this process, written or not yet.
    std::optional<UnitSnapshot> latestHandedOver (const std::string& unitId) const;

    // Tells the thread to look at the clock again (an injected clock that moved on).
    void wake();

    // True once nothing waits that is due by the clock, no job waits and nothing is being
    // written; false if that did not happen within the timeout. For tests and orderly shutdowns.
    bool waitUntilIdle (std::chrono::milliseconds timeout);

private:
    // Everything the thread touches: it holds a share, so that it may outlive the writer.
    struct Shared;
    static void run (Shared& shared);
    static void workThroughInHand (Shared& shared);
    static bool isIdleLocked (const Shared& shared);

    std::shared_ptr<Shared> shared;
    std::thread thread; // last: starts once everything above exists
};
