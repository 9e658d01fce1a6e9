#include "recall/UnitMemoryStore.h"
#include "recall/AtomicFileWriter.h"
#include "recall/RecallFileNames.h"
#include "settings/Utf8Path.h"
#include "tests/recall/RecallTestSupport.h"
#include "tests/support/Wine.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using namespace RecallTestSupport;
using namespace std::chrono_literals;

namespace
{
    UnitSnapshot snapshotOf (std::uint16_t first, std::int64_t timeMs)
    {
        UnitSnapshot snapshot;
        for (size_t i = 0; i < snapshot.values.size(); ++i)
            snapshot.values[i] = static_cast<std::uint16_t> (first + i);
        snapshot.timeMs = timeMs;
        return snapshot;
    }

    // All 22 values and the time carry the same tag, so a mix of two writes shows.
    UnitSnapshot taggedSnapshot (std::uint16_t tag)
    {
        UnitSnapshot snapshot;
        snapshot.values.fill (tag);
        snapshot.timeMs = tag;
        return snapshot;
    }

    bool isWhole (const UnitSnapshot& snapshot)
    {
        for (const auto value : snapshot.values)
            if (value != snapshot.timeMs)
                return false;
        return true;
    }

    bool hasTemporaryFiles (const std::filesystem::path& folder)
    {
        for (const auto& entry : std::filesystem::directory_iterator (folder))
            if (AtomicFileWriter::isTemporaryName (Utf8Path::toUtf8 (entry.path().filename())))
                return true;
        return false;
    }

    const std::string UnitId = "GRVK000001";

    // Two threads in one of two processes write the same unit, every writer close behind the
    // latest time and a little out of order (as RecallWriter's held-back writes land); the number
    // of failures (a write neither Written nor Older, a torn or older read).
    constexpr int RaceWriters = 4;
    constexpr int RaceWritesPerThread = 1000;

    int writeAlmostInOrder (const UnitMemoryStore& store, int writer)
    {
        std::vector<std::uint16_t> tags;
        for (int i = 0; i < RaceWritesPerThread; ++i)
            tags.push_back ((std::uint16_t) (RaceWriters * i + writer + 1));
        std::mt19937 random (7u + (unsigned) writer);
        for (size_t block = 0; block < tags.size(); block += 4)
            std::shuffle (tags.begin() + (std::ptrdiff_t) block, tags.begin() + (std::ptrdiff_t) std::min (block + 4, tags.size()), random);

        int failures = 0;
        for (const auto tag : tags)
        {
            const auto result = store.write (UnitId, taggedSnapshot (tag));
            const auto seen = store.read (UnitId);
            if ((result != UnitMemoryStore::WriteResult::Written && result != UnitMemoryStore::WriteResult::Older) || ! seen || ! isWhole (*seen) || seen->timeMs < tag)
                ++failures;
        }
        return failures;
    }

    int raceInProcess (const std::filesystem::path& folder, int process)
    {
        const UnitMemoryStore store (folder);
        std::atomic<int> failures { 0 };
        std::thread second ([&] { failures += writeAlmostInOrder (store, 2 * process + 1); });
        failures += writeAlmostInOrder (store, 2 * process);
        second.join();
        return std::min (failures.load(), 100);
    }

    // Writer threads in one of two processes, and a reader that looks until they are done; the
    // number of failures (torn or lost reads, failed writes).
    constexpr int HammerThreads = 3;
    constexpr int HammerWritesPerThread = 300;

    int hammerInProcess (const std::filesystem::path& folder, int process)
    {
        const UnitMemoryStore store (folder);
        std::atomic<int> failures { 0 };
        std::atomic<bool> writing { true };
        std::thread reader ([&] {
            while (writing)
            {
                const auto seen = store.read (UnitId);
                if (! seen || ! isWhole (*seen))
                    ++failures;
            }
        });
        std::vector<std::thread> writers;
        for (int t = 0; t < HammerThreads; ++t)
            writers.emplace_back ([&, t] {
                for (int i = 0; i < HammerWritesPerThread; ++i)
                {
                    const auto result = store.write (UnitId, taggedSnapshot ((std::uint16_t) (process * 20000 + t * 2000 + i + 2)));
                    if (result != UnitMemoryStore::WriteResult::Written && result != UnitMemoryStore::WriteResult::Older)
                        ++failures;
                }
            });
        for (auto& w : writers)
            w.join();
        writing = false;
        reader.join();
        return std::min (failures.load(), 100);
    }

    // What the other process does in the cases that need two.
    const ProcessJob WriteJob { "write", [] (const std::filesystem::path& folder) {
                                   return UnitMemoryStore (folder).write (UnitId, snapshotOf (300, 42)) == UnitMemoryStore::WriteResult::Written ? 0 : 1;
                               } };
    const ProcessJob ReadJob { "read", [] (const std::filesystem::path& folder) { return UnitMemoryStore (folder).read (UnitId) == snapshotOf (400, 43) ? 0 : 1; } };
    const ProcessJob RaceJob { "race", [] (const std::filesystem::path& folder) { return raceInProcess (folder, 1); } };
    const ProcessJob HammerJob { "hammer", [] (const std::filesystem::path& folder) { return hammerInProcess (folder, 1); } };

    // Started again as the other process (Windows), this program does the job and ends here.
    [[maybe_unused]] const bool isOtherProcess = runJobIfAsked ({ WriteJob, ReadJob, RaceJob, HammerJob });
} // namespace

TEST (UnitMemoryStore, WritesAndReadsBackAUnit)
{
    TempFolder temp;
    const UnitMemoryStore store (temp / "Grovik Control Units");
    EXPECT_FALSE (store.read (UnitId).has_value()); // no folder yet

    const auto first = snapshotOf (100, 1712345678901);
    ASSERT_EQ (store.write (UnitId, first), UnitMemoryStore::WriteResult::Written);
    EXPECT_EQ (store.read (UnitId), first);
    EXPECT_EQ (store.fileFor (UnitId), temp / "Grovik Control Units" / "GRVK000001.unit");

    const auto second = snapshotOf (65513, 1712345678901); // up to 65535; the same time: replaced
    ASSERT_EQ (store.write (UnitId, second), UnitMemoryStore::WriteResult::Written);
    EXPECT_EQ (store.read (UnitId), second);
    EXPECT_FALSE (store.read ("GRVK000002").has_value());
    EXPECT_FALSE (hasTemporaryFiles (store.getFolder()));
}

TEST (UnitMemoryStore, ADamagedFileIsNotKnown)
{
    const auto good = UnitMemoryStore::format (UnitId, snapshotOf (0, 5));
    ASSERT_TRUE (UnitMemoryStore::parse (good, UnitId).has_value());

    const auto replaced = [&good] (const std::string& from, const std::string& to) {
        auto text = good;
        const auto at = text.find (from);
        EXPECT_NE (at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace (at, from.size(), to);
    };
    const std::pair<const char*, std::string> damaged[] = {
        { "empty", "" },
        { "other magic", replaced ("unit memory", "unit memories") },
        { "other version", replaced ("version 1", "version 2") },
        { "other unit", replaced ("unit GRVK000001", "unit GRVK000002") },
        { "no final line break", good.substr (0, good.size() - 1) },
        { "an extra line", good + "\n" },
        { "CRLF line breaks", replaced ("\n", "\r\n") },
        { "21 values", replaced (" 21\n", "\n") },
        { "23 values", replaced (" 21\n", " 21 22\n") },
        { "value too large", replaced (" 21\n", " 65536\n") },
        { "negative value", replaced (" 21\n", " -1\n") },
        { "leading zero", replaced (" 21\n", " 021\n") },
        { "two spaces", replaced (" 21\n", "  21\n") },
        { "trailing space", replaced (" 21\n", " 21 \n") },
        { "negative time", replaced ("time 5", "time -5") },
        { "time with a fraction", replaced ("time 5", "time 5.5") },
        { "cut in half", good.substr (0, good.size() / 2) },
    };
    for (const auto& [what, text] : damaged)
        EXPECT_FALSE (UnitMemoryStore::parse (text, UnitId).has_value()) << what;
}

TEST (UnitMemoryStore, HostileEntriesAreNotKnownAndLeftAlone)
{
    for (const auto kind : AllHostileKinds)
    {
        SCOPED_TRACE (describe (kind));
        TempFolder temp;
        const UnitMemoryStore store (temp / "units");
        const auto file = store.fileFor (UnitId);
        const auto valid = UnitMemoryStore::format (UnitId, snapshotOf (7, 7));
        if (! make (kind, file, UnitMemoryStore::MaxFileBytes, valid))
            continue;
        const auto before = fingerprint (file);

        EXPECT_FALSE (store.read (UnitId).has_value());

        const auto written = store.write (UnitId, snapshotOf (1, 1));
        if (kind == Hostile::Garbled)
        {
            // Small and regular: a damaged memory file, replaced by the next write.
            EXPECT_EQ (written, UnitMemoryStore::WriteResult::Written);
            EXPECT_EQ (store.read (UnitId), snapshotOf (1, 1));
        }
        else
        {
            EXPECT_EQ (written, UnitMemoryStore::WriteResult::Refused);
            EXPECT_EQ (fingerprint (file), before);
            EXPECT_FALSE (store.read (UnitId).has_value());
        }
        EXPECT_FALSE (hasTemporaryFiles (store.getFolder()));
    }
}

TEST (UnitMemoryStore, HostileUnitIdsStayInsideTheFolder)
{
    TempFolder temp;
    const auto folder = temp / "deep" / "units";
    const UnitMemoryStore store (folder);
    const std::string ids[] = { "../../../x", "a/b", std::string (10, '\xFF'), "", "..", "/etc/passwd" };
    for (size_t i = 0; i < std::size (ids); ++i)
    {
        EXPECT_EQ (store.fileFor (ids[i]).parent_path(), folder);
        ASSERT_EQ (store.write (ids[i], snapshotOf ((std::uint16_t) i, (std::int64_t) i)), UnitMemoryStore::WriteResult::Written);
    }
    for (size_t i = 0; i < std::size (ids); ++i)
        EXPECT_EQ (store.read (ids[i]), snapshotOf ((std::uint16_t) i, (std::int64_t) i));

    // Nothing anywhere but one file per ID, directly in the folder.
    EXPECT_EQ (listTree (temp.path()), "deep\n"
                                       "deep/units\n"
                                       "deep/units/%2E%2E%2F%2E%2E%2F%2E%2E%2F%78.unit\n"
                                       "deep/units/%2E%2E.unit\n"
                                       "deep/units/%2F%65%74%63%2F%70%61%73%73%77%64.unit\n"
                                       "deep/units/%61%2F%62.unit\n"
                                       "deep/units/%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF.unit\n"
                                       "deep/units/%empty.unit\n");
}

// Windows opens a device for "CON" and the like, whatever follows the dot: such an ID must still
// get a file of its own. The folder's name is not ASCII, as a user's may be.
TEST (UnitMemoryStore, DeviceNamesAreUnitIdsLikeAnyOther)
{
    TempFolder temp;
    const UnitMemoryStore store (temp.path() / Utf8Path::fromUtf8 ("J\xC3\xB6rg") / "units");
    const std::string ids[] = { "CON", "con", "COM1", "LPT9", "NUL", "aux", "CONX", "COM10" };
    std::set<std::string> expected;
    for (size_t i = 0; i < std::size (ids); ++i)
    {
        SCOPED_TRACE (ids[i]);
        const auto name = RecallFileNames::encodeUnitId (ids[i]) + ".unit";
        EXPECT_EQ (store.fileFor (ids[i]).filename(), Utf8Path::fromUtf8 (name));
        ASSERT_EQ (store.write (ids[i], snapshotOf ((std::uint16_t) i, (std::int64_t) i)), UnitMemoryStore::WriteResult::Written);
        expected.insert (name);
    }
    for (size_t i = 0; i < std::size (ids); ++i)
        EXPECT_EQ (store.read (ids[i]), snapshotOf ((std::uint16_t) i, (std::int64_t) i)) << ids[i];

    // One regular file each, nothing else.
    std::set<std::string> found;
    std::istringstream listed (listTree (store.getFolder()));
    for (std::string name; std::getline (listed, name);)
        found.insert (name);
    EXPECT_EQ (found, expected);
    for (const auto& name : found)
        EXPECT_TRUE (std::filesystem::is_regular_file (store.getFolder() / Utf8Path::fromUtf8 (name))) << name;
}

// A process that looks and then writes holds the folder's lock: a second waits for the first,
// and nothing of the lock stays in the folder, which users see.
TEST (FolderLock, WaitsForTheHolderAndLeavesNothingBehind)
{
    TempFolder temp;
    {
        std::optional<AtomicFileWriter::FolderLock> first (std::in_place, temp.path(), 1000);
        ASSERT_TRUE (first->isHeld());
        EXPECT_FALSE (AtomicFileWriter::FolderLock (temp.path(), 20).isHeld());

        auto second = std::async (std::launch::async, [&] { return AtomicFileWriter::FolderLock (temp.path(), 20'000).isHeld(); });
        EXPECT_EQ (second.wait_for (100ms), std::future_status::timeout) << "did not wait for the holder";
        first.reset();
        ASSERT_EQ (second.wait_for (10s), std::future_status::ready);
        EXPECT_TRUE (second.get());
    }
    EXPECT_EQ (listTree (temp.path()), "");
    EXPECT_FALSE (AtomicFileWriter::FolderLock (temp / "missing", 20).isHeld());
}

TEST (UnitMemoryStore, IsSharedBetweenProcesses)
{
    TempFolder temp;
    const UnitMemoryStore store (temp / "units");

    // Another process writes; this one reads.
    ASSERT_EQ (OtherProcess (WriteJob, store.getFolder()).wait(), 0);
    EXPECT_EQ (store.read (UnitId), snapshotOf (300, 42));

    // This one writes over it; another process reads.
    ASSERT_EQ (store.write (UnitId, snapshotOf (400, 43)), UnitMemoryStore::WriteResult::Written);
    EXPECT_EQ (OtherProcess (ReadJob, store.getFolder()).wait(), 0);
}

TEST (UnitMemoryStore, TheLatestTimeStaysWhateverTheOrderOfWrites)
{
    TempFolder temp;
    // Two stores on one folder, as two processes have them.
    const UnitMemoryStore first (temp / "units");
    const UnitMemoryStore second (temp / "units");
    using Result = UnitMemoryStore::WriteResult;

    const struct
    {
        const UnitMemoryStore& store;
        UnitSnapshot snapshot;
        Result result;
        UnitSnapshot stored;
    } steps[] = {
        { first, snapshotOf (1, 200), Result::Written, snapshotOf (1, 200) },
        { second, snapshotOf (2, 100), Result::Older, snapshotOf (1, 200) },   // held back, landed late
        { second, snapshotOf (3, 200), Result::Written, snapshotOf (3, 200) }, // as new: the last written
        { first, snapshotOf (4, 199), Result::Older, snapshotOf (3, 200) },
        { first, snapshotOf (5, 201), Result::Written, snapshotOf (5, 201) },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.snapshot.timeMs);
        EXPECT_EQ (step.store.write (UnitId, step.snapshot), step.result);
        EXPECT_EQ (second.read (UnitId), step.stored);
    }

    // A damaged file holds no time: any write replaces it.
    writeFile (first.fileFor (UnitId), "Grovik Control unit memory\ngarbled");
    EXPECT_EQ (first.write (UnitId, snapshotOf (6, 0)), Result::Written);
    EXPECT_EQ (first.read (UnitId), snapshotOf (6, 0));
}

// Two processes, two threads each, write the same unit at once: after each write the file holds
// that time or a later one, and it ends with the latest of all.
TEST (UnitMemoryStore, TwoProcessesWritingAtOnceNeverLoseTheLatest)
{
    TempFolder temp;
    const UnitMemoryStore store (temp / "units");

    OtherProcess other (RaceJob, store.getFolder());
    EXPECT_EQ (raceInProcess (store.getFolder(), 0), 0);
    EXPECT_EQ (other.wait(), 0) << "failures in the other process";

    EXPECT_EQ (store.read (UnitId), taggedSnapshot (RaceWriters * RaceWritesPerThread));
    EXPECT_FALSE (hasTemporaryFiles (store.getFolder()));
}

// Any sequence of writes through two stores: the file holds the latest time written, of equal
// times the last; a write is Older exactly when the file held a later time.
RC_GTEST_PROP (UnitMemoryStore, HoldsTheLatestOfAnySequence, ())
{
    TempFolder temp;
    const UnitMemoryStore stores[] = { UnitMemoryStore (temp / "units"), UnitMemoryStore (temp / "units") };
    const auto writes = *rc::gen::container<std::vector<std::tuple<bool, std::int64_t, std::uint16_t>>> (
        rc::gen::tuple (rc::gen::arbitrary<bool>(), rc::gen::inRange<std::int64_t> (0, 20), rc::gen::arbitrary<std::uint16_t>()));

    std::optional<UnitSnapshot> expected;
    for (const auto& [which, timeMs, first] : writes)
    {
        const auto snapshot = snapshotOf (first, timeMs);
        const bool older = expected && expected->timeMs > timeMs;
        RC_ASSERT (stores[which ? 1 : 0].write (UnitId, snapshot) == (older ? UnitMemoryStore::WriteResult::Older : UnitMemoryStore::WriteResult::Written));
        if (! older)
            expected = snapshot;
        RC_ASSERT (stores[0].read (UnitId) == expected);
    }
}

// Two processes, each with several threads, write the same unit while readers in both look:
// every read gives one whole write, and the latest write stands.
TEST (UnitMemoryStore, WritersInTwoProcessesNeverLeaveATornFile)
{
    // Windows replaces a file that readers have open by a rename with POSIX semantics; wine has
    // none, so there a reader reading in a loop keeps every replacing write out.
    if (runningUnderWine())
        GTEST_SKIP() << "wine has no rename that replaces a file a reader has open";
    TempFolder temp;
    const UnitMemoryStore store (temp / "units");
    ASSERT_EQ (store.write (UnitId, taggedSnapshot (1)), UnitMemoryStore::WriteResult::Written);

    OtherProcess other (HammerJob, store.getFolder());
    EXPECT_EQ (hammerInProcess (store.getFolder(), 0), 0);
    EXPECT_EQ (other.wait(), 0) << "failures in the other process";

    EXPECT_EQ (store.read (UnitId), taggedSnapshot (20000 + (HammerThreads - 1) * 2000 + HammerWritesPerThread + 1));
    EXPECT_FALSE (hasTemporaryFiles (store.getFolder()));
}
