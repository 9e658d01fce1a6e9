// Names from outside meeting real file systems: IDs that differ only in case, paths past
// Windows' 260 characters, and temporary files a killed writer left behind.

#include "recall/EarlierSettingsFolder.h"
#include "recall/UnitMemoryStore.h"
#include "settings/BoundedRead.h"
#include "settings/LongPath.h"
#include "settings/Utf8Path.h"
#include "tests/recall/RecallTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>

using RecallTestSupport::TempFolder;

namespace
{
    UnitSnapshot snapshotOf (std::uint16_t first, std::int64_t timeMs)
    {
        UnitSnapshot snapshot;
        snapshot.values[0] = first;
        snapshot.timeMs = timeMs;
        return snapshot;
    }

    std::string upper (std::string text)
    {
        std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return static_cast<char> (std::toupper (c)); });
        return text;
    }

    void writeFile (const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream (path, std::ios::binary) << text;
    }
} // namespace

TEST (LongPath, LongWindowsPathsTakeTheFormThatPassesTheLimit)
{
    const std::wstring deep (260, L'd');
    struct Case
    {
        std::wstring path, expected;
    };
    const Case cases[] = {
        { L"C:\\short\\path", L"C:\\short\\path" }, // short: as it is
        { L"C:\\" + deep + L"\\x.vpf", L"\\\\?\\C:\\" + deep + L"\\x.vpf" },
        { L"C:/" + deep + L"/./a/../x.vpf", L"\\\\?\\C:\\" + deep + L"\\x.vpf" },
        { L"C:\\..\\" + deep, L"\\\\?\\C:\\" + deep }, // never above the root
        { L"\\\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep },
        { L"//server/share/" + deep + L"/x", L"\\\\?\\UNC\\server\\share\\" + deep + L"\\x" },
        { L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep },     // the form already
        { L"\\\\.\\pipe\\" + deep, L"\\\\.\\pipe\\" + deep }, // a device path
        { deep + L"\\x", deep + L"\\x" },                     // relative
    };
    for (const auto& c : cases)
        EXPECT_TRUE (LongPath::windowsForm (c.path) == c.expected) << c.path.size() << " characters";
}

// Windows and macOS compare names without case: two units whose IDs differ only in case must not
// share a memory file or an earlier-settings folder there.
TEST (FileNamesOnDisk, UnitIdsThatDifferInCaseOnlyKeepFilesApart)
{
    TempFolder temp;
    const UnitMemoryStore store (temp / "units");
    const EarlierSettingsFolder earlier (temp / "Earlier settings");
    const std::string ids[] = { "GRVK000001", "grvk000001", "Grvk000001" };

    for (size_t i = 0; i < std::size (ids); ++i)
    {
        ASSERT_EQ (store.write (ids[i], snapshotOf (static_cast<std::uint16_t> (i + 1), 1000)), UnitMemoryStore::WriteResult::Written);
        ASSERT_EQ (earlier.keep (ids[i], "unit picked", 1000, snapshotOf (1, 0).values, "text").outcome, EarlierSettingsFolder::Outcome::Written);
        for (size_t j = 0; j < i; ++j)
        {
            EXPECT_NE (upper (Utf8Path::toUtf8 (store.fileFor (ids[i]).filename())), upper (Utf8Path::toUtf8 (store.fileFor (ids[j]).filename())));
            EXPECT_NE (upper (Utf8Path::toUtf8 (earlier.unitFolder (ids[i]).filename())), upper (Utf8Path::toUtf8 (earlier.unitFolder (ids[j]).filename())));
        }
    }
    for (size_t i = 0; i < std::size (ids); ++i)
    {
        EXPECT_EQ (store.read (ids[i]), snapshotOf (static_cast<std::uint16_t> (i + 1), 1000)) << ids[i];
        EXPECT_EQ (earlier.list (ids[i]).size(), 1u) << ids[i];
    }

    // An ID without lower-case letters keeps the name it always had, so its memory still matches.
    EXPECT_EQ (store.fileFor ("GRVK000001").filename(), "GRVK000001.unit");
}

// A preset name of about 100 characters in a deep folder takes an earlier setting's temporary
// file past 260 characters: the keep, and reading it back, still work. Wine does not enforce the
// limit (it creates and moves such paths without the "\\?\" form), so under wine this passes
// without that form too: LongPath's own test above is the one that fails without it.
TEST (FileNamesOnDisk, AnEarlierSettingPastTwoHundredSixtyCharactersIsKeptAndRead)
{
    TempFolder temp;
    auto deep = temp.path();
    while (Utf8Path::toUtf8 (deep).size() < 150)
        deep /= "Documents in a synced folder";
    const EarlierSettingsFolder earlier (deep / "Earlier settings");
    const auto cause = EarlierSettingsFolder::presetCause (std::string (100, 'p'));

    const auto kept = earlier.keep ("GRVK000001", cause, 1712345678901, snapshotOf (7, 0).values, "<Parameters/>");
    ASSERT_EQ (kept.outcome, EarlierSettingsFolder::Outcome::Written);
    EXPECT_GE (Utf8Path::toUtf8 (kept.file).size(), 300u);

    const auto read = BoundedRead::read (Utf8Path::toUtf8 (kept.file), 1024, BoundedRead::Links::Refuse);
    EXPECT_EQ (read.outcome, BoundedRead::Outcome::Read);
    EXPECT_EQ (read.data, "<Parameters/>");

    // The next write in the same folder as well.
    EXPECT_EQ (earlier.keep ("GRVK000001", cause, 1712345679901, snapshotOf (8, 0).values, "<Parameters/>").outcome, EarlierSettingsFolder::Outcome::Written);
}

// A writer killed between its temporary file and the move leaves it behind: the next write in
// the folder removes ours once they are older than a minute, and nothing else.
TEST (FileNamesOnDisk, StaleTemporaryFilesGoAtTheNextWriteInTheirFolder)
{
    TempFolder temp;
    const UnitMemoryStore store (temp / "units");
    ASSERT_EQ (store.write ("GRVK000001", snapshotOf (1, 1000)), UnitMemoryStore::WriteResult::Written);

    const auto folder = temp / "units";
    const auto stale = folder / ".GRVK000001.unit.tmp-123-456-7";
    const auto fresh = folder / ".GRVK000002.unit.tmp-123-456-8";
    const auto notOurs = folder / "notes.tmp";
    for (const auto& path : { stale, fresh, notOurs })
        writeFile (path, "half");
    const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::minutes (5);
    std::filesystem::last_write_time (stale, longAgo);
    std::filesystem::last_write_time (notOurs, longAgo);

    ASSERT_EQ (store.write ("GRVK000003", snapshotOf (3, 1000)), UnitMemoryStore::WriteResult::Written);
    EXPECT_FALSE (std::filesystem::exists (stale));
    EXPECT_TRUE (std::filesystem::exists (fresh)); // may belong to a writer at work
    EXPECT_TRUE (std::filesystem::exists (notOurs));
    EXPECT_EQ (store.read ("GRVK000001"), snapshotOf (1, 1000));
    EXPECT_EQ (store.read ("GRVK000003"), snapshotOf (3, 1000));
}
