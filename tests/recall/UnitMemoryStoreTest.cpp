#include "recall/UnitMemoryStore.h"
#include "recall/AtomicFileWriter.h"
#include "tests/recall/RecallTestSupport.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace RecallTestSupport;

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
            if (AtomicFileWriter::isTemporaryName (entry.path().filename().string()))
                return true;
        return false;
    }

    const std::string UnitId = "GRVK000001";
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
                                       "deep/units/%2E%2E%2F%2E%2E%2F%2E%2E%2Fx.unit\n"
                                       "deep/units/%2E%2E.unit\n"
                                       "deep/units/%2Fetc%2Fpasswd.unit\n"
                                       "deep/units/%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF.unit\n"
                                       "deep/units/%empty.unit\n"
                                       "deep/units/a%2Fb.unit\n");
}

TEST (UnitMemoryStore, IsSharedBetweenProcesses)
{
    TempFolder temp;
    const UnitMemoryStore store (temp / "units");

    // Another process writes; this one reads.
    const pid_t writer = ::fork();
    ASSERT_GE (writer, 0);
    if (writer == 0)
        ::_exit (store.write (UnitId, snapshotOf (300, 42)) == UnitMemoryStore::WriteResult::Written ? 0 : 1);
    int status = -1;
    ASSERT_EQ (::waitpid (writer, &status, 0), writer);
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    EXPECT_EQ (store.read (UnitId), snapshotOf (300, 42));

    // This one writes over it; another process reads.
    ASSERT_EQ (store.write (UnitId, snapshotOf (400, 43)), UnitMemoryStore::WriteResult::Written);
    const pid_t reader = ::fork();
    ASSERT_GE (reader, 0);
    if (reader == 0)
        ::_exit (store.read (UnitId) == snapshotOf (400, 43) ? 0 : 1);
    ASSERT_EQ (::waitpid (reader, &status, 0), reader);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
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

// Two processes, two threads each, write the same unit at once, every writer close behind the
// latest time and a little out of order (as RecallWriter's held-back writes land): after each
// write the file holds that time or a later one, and it ends with the latest of all.
TEST (UnitMemoryStore, TwoProcessesWritingAtOnceNeverLoseTheLatest)
{
    TempFolder temp;
    const UnitMemoryStore store (temp / "units");
    constexpr int Writers = 4; // two threads in each of two processes
    constexpr int WritesPerThread = 1000;

    // Returns the number of failures (a write neither Written nor Older, a torn or older read).
    const auto writeAlmostInOrder = [&store] (int writer) {
        std::vector<std::uint16_t> tags;
        for (int i = 0; i < WritesPerThread; ++i)
            tags.push_back ((std::uint16_t) (Writers * i + writer + 1));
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
    };
    const auto runProcess = [&] (int process) {
        std::atomic<int> failures { 0 };
        std::thread second ([&] { failures += writeAlmostInOrder (2 * process + 1); });
        failures += writeAlmostInOrder (2 * process);
        second.join();
        return failures.load();
    };

    const pid_t other = ::fork();
    ASSERT_GE (other, 0);
    if (other == 0)
        ::_exit (std::min (runProcess (1), 100));
    EXPECT_EQ (runProcess (0), 0);
    int status = -1;
    ASSERT_EQ (::waitpid (other, &status, 0), other);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "failures in the other process";

    EXPECT_EQ (store.read (UnitId), taggedSnapshot (Writers * WritesPerThread));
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
    TempFolder temp;
    const UnitMemoryStore store (temp / "units");
    ASSERT_EQ (store.write (UnitId, taggedSnapshot (1)), UnitMemoryStore::WriteResult::Written);

    constexpr int Threads = 3;
    constexpr int WritesPerThread = 300;

    // The threads' work in one process; the number of failures (torn or lost reads, failed writes).
    const auto hammer = [&store] (int process) {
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
        for (int t = 0; t < Threads; ++t)
            writers.emplace_back ([&, t] {
                for (int i = 0; i < WritesPerThread; ++i)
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
        return failures.load();
    };

    const pid_t other = ::fork();
    ASSERT_GE (other, 0);
    if (other == 0)
        ::_exit (std::min (hammer (1), 100));
    const int failuresHere = hammer (0);
    int status = -1;
    ASSERT_EQ (::waitpid (other, &status, 0), other);

    EXPECT_EQ (failuresHere, 0);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "failures in the other process";
    EXPECT_EQ (store.read (UnitId), taggedSnapshot (20000 + (Threads - 1) * 2000 + WritesPerThread + 1));
    EXPECT_FALSE (hasTemporaryFiles (store.getFolder()));
}
