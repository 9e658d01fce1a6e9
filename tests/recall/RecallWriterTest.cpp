#include "recall/RecallWriter.h"
#include "recall/UnitMemoryStore.h"
#include "tests/recall/RecallTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>

using namespace std::chrono_literals;

namespace
{
    UnitSnapshot snapshotAt (std::int64_t timeMs)
    {
        UnitSnapshot snapshot;
        snapshot.values.fill (static_cast<std::uint16_t> (timeMs % 65536));
        snapshot.timeMs = timeMs;
        return snapshot;
    }

    // Records what reaches the disk, per unit.
    struct RecordingSink
    {
        std::mutex lock;
        std::map<std::string, std::vector<UnitSnapshot>> writes;

        RecallWriter::MemorySink sink()
        {
            return [this] (const std::string& unitId, const UnitSnapshot& snapshot) {
                const std::lock_guard<std::mutex> guard (lock);
                writes[unitId].push_back (snapshot);
            };
        }

        std::vector<UnitSnapshot> of (const std::string& unitId)
        {
            const std::lock_guard<std::mutex> guard (lock);
            return writes[unitId];
        }
    };

    // A clock the test moves by hand.
    struct ManualClock
    {
        std::atomic<std::int64_t> nowMs { 1'000'000 };
        RecallWriter::Clock clock()
        {
            return [this] { return nowMs.load(); };
        }
    };
} // namespace

// Ten seconds of automation on two units, a change every 5 ms: about one write a second each,
// the first at once, and the newest values once more when the writer stops.
TEST (RecallWriter, AStormOfChangesWritesAboutOnceASecondPerUnit)
{
    RecordingSink disk;
    ManualClock time;
    // When each write happened by the clock: the writer may take a unit's values of the step
    // before while the test hands over the next unit's, so the values' own times vary by a step.
    std::mutex momentsLock;
    std::map<std::string, std::vector<std::int64_t>> moments;
    RecallWriter writer (
        [&, record = disk.sink()] (const std::string& unitId, const UnitSnapshot& snapshot) {
            {
                const std::lock_guard<std::mutex> guard (momentsLock);
                moments[unitId].push_back (time.nowMs.load());
            }
            record (unitId, snapshot);
        },
        { 1000, time.clock() });

    const auto start = time.nowMs.load();
    UnitSnapshot lastA, lastB;
    for (std::int64_t t = 0; t < 10'000; t += 5)
    {
        time.nowMs = start + t;
        lastA = snapshotAt (t);
        lastB = snapshotAt (t + 1);
        writer.rememberUnit ("A", lastA);
        writer.rememberUnit ("B", lastB);
        ASSERT_TRUE (writer.waitUntilIdle (5s));
    }
    const auto beforeStop = disk.of ("A");
    writer.stop();

    for (const std::string unit : { "A", "B" })
    {
        const auto writes = disk.of (unit);
        ASSERT_EQ (writes.size(), 11u) << unit; // at 0, 1, ..., 9 s and the final one
        const std::lock_guard<std::mutex> guard (momentsLock);
        for (size_t i = 1; i + 1 < writes.size(); ++i)
            EXPECT_EQ (moments[unit][i] - moments[unit][i - 1], 1000) << unit;
        EXPECT_EQ (writes.back(), unit == "A" ? lastA : lastB);
    }
    EXPECT_EQ (beforeStop.size(), 10u);
    EXPECT_EQ (writer.latestHandedOver ("A"), lastA);
    EXPECT_FALSE (writer.latestHandedOver ("C").has_value());
}

TEST (RecallWriter, FlushWritesWhatWaitsAndNothingTwice)
{
    RecordingSink disk;
    ManualClock time;
    RecallWriter writer (disk.sink(), { 1000, time.clock() });

    writer.rememberUnit ("A", snapshotAt (1));
    ASSERT_TRUE (writer.waitUntilIdle (5s));
    writer.rememberUnit ("A", snapshotAt (2)); // within the interval: waits
    ASSERT_TRUE (writer.waitUntilIdle (5s));
    EXPECT_EQ (disk.of ("A").size(), 1u);

    writer.flush();
    ASSERT_TRUE (writer.waitUntilIdle (5s));
    ASSERT_EQ (disk.of ("A").size(), 2u);
    EXPECT_EQ (disk.of ("A").back(), snapshotAt (2));

    // The same values again, a flush and a stop: nothing new to write.
    writer.rememberUnit ("A", snapshotAt (2));
    writer.flush();
    writer.stop();
    EXPECT_EQ (disk.of ("A").size(), 2u);

    // After the stop, nothing is taken.
    writer.rememberUnit ("A", snapshotAt (3));
    EXPECT_FALSE (writer.post ([] {}));
    EXPECT_EQ (disk.of ("A").size(), 2u);
}

// With the real clock and a long interval: stop neither waits the interval out nor loses the
// waiting values.
TEST (RecallWriter, StopWritesWhatWaitsWithoutWaitingForTheInterval)
{
    RecordingSink disk;
    {
        RecallWriter writer (disk.sink(), { 3'600'000, {} });
        writer.rememberUnit ("A", snapshotAt (1));
        writer.rememberUnit ("A", snapshotAt (2));
        ASSERT_TRUE (writer.waitUntilIdle (5s));
        writer.rememberUnit ("A", snapshotAt (3));
        // The destructor stops it; an hour's wait would fail by the test's timeout.
    }
    const auto writes = disk.of ("A");
    ASSERT_FALSE (writes.empty());
    EXPECT_EQ (writes.back(), snapshotAt (3));
}

// A disk that hangs never holds up the threads that hand values over.
TEST (RecallWriter, HandingOverNeverWaitsForTheDisk)
{
    std::promise<void> release, entered;
    auto released = release.get_future().share();
    std::atomic<int> written { 0 };
    RecallWriter writer ([&] (const std::string& unitId, const UnitSnapshot&) {
        if (unitId == "A")
            entered.set_value();
        released.wait();
        ++written;
    });

    writer.rememberUnit ("A", snapshotAt (1));
    entered.get_future().wait(); // the writer thread now hangs in the sink
    std::atomic<int> handedOver { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t] {
            for (int i = 0; i < 1000; ++i)
            {
                writer.rememberUnit (std::string (1, (char) ('B' + t)), snapshotAt (i));
                writer.post ([] {});
                ++handedOver;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (handedOver, 4000);
    EXPECT_EQ (written, 0);

    release.set_value();
    writer.stop();
    EXPECT_EQ (written, 5); // A, and B to E once each: the rest waited and was replaced
}

TEST (RecallWriter, JobsRunInOrderOnTheWriterThreadAndAThrowLosesOnlyItself)
{
    RecordingSink disk;
    RecallWriter writer (disk.sink());
    std::vector<int> order;
    std::thread::id ranOn;
    writer.post ([&] { order.push_back (1); ranOn = std::this_thread::get_id(); });
    writer.post ([] { throw std::runtime_error ("disk"); });
    writer.post ([&] { order.push_back (2); });
    ASSERT_TRUE (writer.waitUntilIdle (5s));
    EXPECT_EQ (order, (std::vector<int> { 1, 2 }));
    EXPECT_NE (ranOn, std::this_thread::get_id());
}

// The whole road: handed over on one side, read from the store on the other.
TEST (RecallWriter, WritesThroughTheStore)
{
    RecallTestSupport::TempFolder temp;
    const UnitMemoryStore store (temp / "units");
    RecallWriter writer ([&store] (const std::string& id, const UnitSnapshot& s) { store.write (id, s); });
    writer.rememberUnit ("GRVK000001", snapshotAt (77));
    writer.flush();
    ASSERT_TRUE (writer.waitUntilIdle (5s));
    EXPECT_EQ (store.read ("GRVK000001"), snapshotAt (77));
}

// The owner may go from within a job it posted (the last instance closes from there): the jobs
// and values still waiting are done before the writer's destructor returns, and the thread ends
// on its own without touching the destroyed writer.
TEST (RecallWriter, AWriterDestroyedFromItsOwnJobStillDoesWhatWaited)
{
    RecordingSink disk;
    auto writer = std::make_unique<RecallWriter> (disk.sink());
    std::promise<void> release;
    std::promise<std::vector<std::string>> done;
    std::vector<std::string> ran; // writer thread only

    writer->post ([&, released = release.get_future().share()] {
        released.wait();
        writer.reset();
        ran.push_back ("the job that destroyed it");
        done.set_value (ran);
    });
    writer->post ([&] { ran.push_back ("a job posted after it"); });
    writer->rememberUnit ("GRVK000001", snapshotAt (5));
    release.set_value();

    auto finished = done.get_future();
    ASSERT_EQ (finished.wait_for (5s), std::future_status::ready);
    EXPECT_EQ (finished.get(), (std::vector<std::string> { "a job posted after it", "the job that destroyed it" }));
    EXPECT_EQ (disk.of ("GRVK000001"), (std::vector<UnitSnapshot> { snapshotAt (5) }));
}
