#include "recall/RecallWriter.h"
#include "recall/UnitMemoryStore.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace
{
    // A folder of its own under the temporary folder, removed afterwards.
    struct BenchFolder
    {
        std::filesystem::path path;

        BenchFolder()
        {
            auto pattern = (std::filesystem::temp_directory_path() / "grovik-recall-bench-XXXXXX").string();
            if (::mkdtemp (pattern.data()) == nullptr)
                std::abort();
            path = pattern;
        }

        ~BenchFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all (path, ignored);
        }
    };

    UnitSnapshot snapshotAt (std::int64_t t)
    {
        UnitSnapshot snapshot;
        snapshot.values.fill (static_cast<std::uint16_t> (t % 65536));
        snapshot.values[21] = static_cast<std::uint16_t> ((t / 7) % 256);
        snapshot.timeMs = 1'700'000'000'000 + t;
        return snapshot;
    }
} // namespace

// Ten seconds of automation on one unit, one change every millisecond (a fast automation lane
// as the link reports it), handed over with a clock that the benchmark moves: the counted
// figure is how many memory files reach the disk, per simulated second.
static void MemoryWritesDuringA10sAutomationStorm (benchmark::State& state)
{
    const BenchFolder folder;
    const UnitMemoryStore store (folder.path / "Grovik Control Units");
    std::int64_t totalWrites = 0;
    for (auto _ : state)
    {
        std::atomic<std::int64_t> writes { 0 };
        std::atomic<std::int64_t> nowMs { 0 };
        RecallWriter writer ([&] (const std::string& id, const UnitSnapshot& s) {
            // Each round replays the same times into the same folder: from the second round on the
            // file already holds them and the write is refused as older, a disk visit all the same.
            const auto result = store.write (id, s);
            if (result == UnitMemoryStore::WriteResult::Written || result == UnitMemoryStore::WriteResult::Older)
                ++writes;
        },
                             { 1000, [&nowMs] { return nowMs.load(); } });
        for (std::int64_t t = 0; t < 10'000; ++t)
        {
            nowMs = t;
            writer.rememberUnit ("GRVK000001", snapshotAt (t));
            if (t % 100 == 0) // lets the writer see the clock as the storm goes on
                writer.waitUntilIdle (std::chrono::seconds (5));
        }
        writer.stop(); // the link stops: the final write
        totalWrites += writes;
    }
    state.counters["writes_per_storm"] = benchmark::Counter ((double) totalWrites / (double) state.iterations());
    state.counters["writes_per_second"] = benchmark::Counter ((double) totalWrites / (double) state.iterations() / 10.0);
}
BENCHMARK (MemoryWritesDuringA10sAutomationStorm)->Unit (benchmark::kMillisecond);

// What a hand-over costs the thread that makes it (the message or receive thread).
static void RememberUnitCallerCost (benchmark::State& state)
{
    RecallWriter writer ([] (const std::string&, const UnitSnapshot&) {});
    const std::string unit = "GRVK000001";
    std::int64_t t = 0;
    for (auto _ : state)
        writer.rememberUnit (unit, snapshotAt (++t));
}
BENCHMARK (RememberUnitCallerCost);

// One memory file written atomically (temporary file, rename), without and with fsync.
static void UnitMemoryAtomicWrite (benchmark::State& state)
{
    const BenchFolder folder;
    const UnitMemoryStore store (folder.path, state.range (0) != 0);
    std::int64_t t = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (store.write ("GRVK000001", snapshotAt (++t)));
}
BENCHMARK (UnitMemoryAtomicWrite)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
