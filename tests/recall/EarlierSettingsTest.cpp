#include "recall/EarlierSettingsFolder.h"
#include "tests/recall/RecallTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

using namespace RecallTestSupport;

namespace
{
    // 2024-03-05 14:02:07.250 UTC.
    constexpr std::int64_t Moment = 1709647327250;
    const std::string UnitId = "GRVK000001";

    UnitSnapshot::Values valuesFrom (std::uint16_t first)
    {
        UnitSnapshot::Values values {};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<std::uint16_t> (first + i);
        return values;
    }

    // A preset text in the plug-in's layout: parameter tree order, one decimal, CRLF, and one
    // element wrapped the way long lines are, to show that the layout does not matter.
    std::string presetText (const UnitSnapshot::Values& values)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Parameters version=\"1.2.2\">\r\n";
        for (const char* id : { "0", "1", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "2", "20", "21", "3", "4", "5", "6", "7", "8", "9" })
        {
            const auto value = std::to_string (values[(size_t) std::atoi (id)]) + ".0";
            text += std::string (id) == "7" ? "  <PARAM id=\"7\"\r\n         value=\"" + value + "\"/>\r\n"
                                            : "  <PARAM id=\"" + std::string (id) + "\" value=\"" + value + "\"/>\r\n";
        }
        return text + "</Parameters>\r\n";
    }

    std::vector<std::string> namesIn (const std::vector<std::filesystem::path>& paths)
    {
        std::vector<std::string> names;
        for (const auto& path : paths)
            names.push_back (path.filename().string());
        return names;
    }

    // The file names carry local time; the tests pin it to UTC.
    class EarlierSettings : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (const char* tz = std::getenv ("TZ"))
                savedTz = tz;
            ::setenv ("TZ", "UTC", 1);
            ::tzset();
        }

        void TearDown() override
        {
            if (savedTz)
                ::setenv ("TZ", savedTz->c_str(), 1);
            else
                ::unsetenv ("TZ");
            ::tzset();
        }

        TempFolder temp;
        EarlierSettingsFolder folder { temp / "Earlier settings" };
        std::optional<std::string> savedTz;
    };
} // namespace

TEST_F (EarlierSettings, NamesCarryTheLocalTimeAndASafeCause)
{
    EXPECT_EQ (EarlierSettingsFolder::fileName (Moment, EarlierSettingsFolder::CauseProjectRestore),
               "2024-03-05 14-02-07 before project restore.vpf");
    EXPECT_EQ (EarlierSettingsFolder::fileName (Moment, EarlierSettingsFolder::presetCause ("Bass/Deep")),
               "2024-03-05 14-02-07 before preset Bass-Deep.vpf");
    EXPECT_EQ (EarlierSettingsFolder::fileName (Moment, EarlierSettingsFolder::CauseUnitPicked, 3),
               "2024-03-05 14-02-07 before unit picked (3).vpf");

    ::setenv ("TZ", "Europe/Berlin", 1); // UTC+1 in March
    ::tzset();
    EXPECT_EQ (EarlierSettingsFolder::fileName (Moment, "unit picked"), "2024-03-05 15-02-07 before unit picked.vpf");

    const auto key = EarlierSettingsFolder::parseName ("2024-03-05 14-02-07 before unit picked (12).vpf");
    ASSERT_TRUE (key.has_value());
    EXPECT_EQ (key->stamp, "2024-03-05 14-02-07");
    EXPECT_EQ (key->number, 12);
    for (const char* other : { "notes.txt", "2024-03-05 14-02-07 before x.txt", "2024-03-05 14-02-07 after x.vpf", "2024-3-05 14-02-07 before x.vpf",
                               "My preset.vpf", "2024-03-05 14-02-07 before .vpf.tmp" })
        EXPECT_FALSE (EarlierSettingsFolder::parseName (other).has_value()) << other;
}

TEST_F (EarlierSettings, KeepsThePresetTextAndNumbersTwoInOneSecond)
{
    const auto first = folder.keep (UnitId, "project restore", Moment, valuesFrom (1), presetText (valuesFrom (1)));
    ASSERT_EQ (first.outcome, EarlierSettingsFolder::Outcome::Written);
    EXPECT_EQ (first.file, temp / "Earlier settings" / "GRVK000001" / "2024-03-05 14-02-07 before project restore.vpf");
    EXPECT_EQ (readFile (first.file), presetText (valuesFrom (1)));

    const auto second = folder.keep (UnitId, "project restore", Moment + 500, valuesFrom (2), presetText (valuesFrom (2)));
    ASSERT_EQ (second.outcome, EarlierSettingsFolder::Outcome::Written);
    EXPECT_EQ (second.file.filename(), "2024-03-05 14-02-07 before project restore (2).vpf");

    // The same second with another cause is a name of its own.
    const auto third = folder.keep (UnitId, "preset Bass/Deep", Moment, valuesFrom (3), presetText (valuesFrom (3)));
    EXPECT_EQ (third.file.filename(), "2024-03-05 14-02-07 before preset Bass-Deep.vpf");

    EXPECT_EQ (namesIn (folder.list (UnitId)), (std::vector<std::string> { "2024-03-05 14-02-07 before preset Bass-Deep.vpf",
                                                                           "2024-03-05 14-02-07 before project restore.vpf",
                                                                           "2024-03-05 14-02-07 before project restore (2).vpf" }));
}

TEST_F (EarlierSettings, NeverTwoIdenticalInARow)
{
    const auto keep = [this] (std::int64_t time, std::uint16_t first, const std::string& text) {
        return folder.keep (UnitId, "unit picked", time, valuesFrom (first), text).outcome;
    };
    EXPECT_EQ (keep (Moment, 1, presetText (valuesFrom (1))), EarlierSettingsFolder::Outcome::Written);
    // The same values, even in another text, a minute later: not kept again.
    EXPECT_EQ (keep (Moment + 60'000, 1, "<Parameters>" + presetText (valuesFrom (1))), EarlierSettingsFolder::Outcome::SameAsNewest);
    EXPECT_EQ (keep (Moment + 120'000, 2, presetText (valuesFrom (2))), EarlierSettingsFolder::Outcome::Written);
    // Back to the first values: not the newest, so kept.
    EXPECT_EQ (keep (Moment + 180'000, 1, presetText (valuesFrom (1))), EarlierSettingsFolder::Outcome::Written);
    EXPECT_EQ (folder.list (UnitId).size(), 3u);

    // The newest damaged or a stranger: compared as different, so the values are kept.
    writeFile (folder.list (UnitId).back(), "garbled");
    EXPECT_EQ (keep (Moment + 240'000, 1, presetText (valuesFrom (1))), EarlierSettingsFolder::Outcome::Written);
}

TEST_F (EarlierSettings, PruningKeepsTenAndLeavesOtherFilesAlone)
{
    const auto unitFolder = folder.unitFolder (UnitId);
    std::filesystem::create_directories (unitFolder);
    // Things a user or another program put there, some named almost like earlier settings.
    writeFile (unitFolder / "notes.txt", "mine");
    writeFile (unitFolder / "My favourite.vpf", presetText (valuesFrom (9)));
    writeFile (unitFolder / "2000-01-01 00-00-00 after lunch.vpf", "x");
    std::filesystem::create_directory (unitFolder / "2000-01-01 00-00-00 before a folder.vpf");
    ASSERT_EQ (::symlink ("notes.txt", (unitFolder / "2000-01-01 00-00-01 before a link.vpf").c_str()), 0);
    ASSERT_EQ (::mkfifo ((unitFolder / "2000-01-01 00-00-02 before a pipe.vpf").c_str(), 0600), 0);

    int pruned = 0;
    for (int i = 0; i < 15; ++i)
    {
        const auto result = folder.keep (UnitId, "unit picked", Moment + i * 1000, valuesFrom ((std::uint16_t) i), presetText (valuesFrom ((std::uint16_t) i)));
        ASSERT_EQ (result.outcome, EarlierSettingsFolder::Outcome::Written);
        pruned += result.pruned;
    }
    EXPECT_EQ (pruned, 5);

    const auto kept = namesIn (folder.list (UnitId));
    ASSERT_EQ (kept.size(), 10u);
    EXPECT_EQ (kept.front(), "2024-03-05 14-02-12 before unit picked.vpf"); // the five oldest went
    EXPECT_EQ (kept.back(), "2024-03-05 14-02-21 before unit picked.vpf");

    EXPECT_EQ (readFile (unitFolder / "notes.txt"), "mine");
    for (const char* other : { "My favourite.vpf", "2000-01-01 00-00-00 after lunch.vpf", "2000-01-01 00-00-00 before a folder.vpf",
                               "2000-01-01 00-00-01 before a link.vpf", "2000-01-01 00-00-02 before a pipe.vpf" })
        EXPECT_TRUE (std::filesystem::exists (std::filesystem::symlink_status (unitFolder / other))) << other;
}

TEST_F (EarlierSettings, HostileEntriesNamedLikeTheNewestAreSkipped)
{
    for (const auto kind : AllHostileKinds)
    {
        SCOPED_TRACE (describe (kind));
        TempFolder own;
        const EarlierSettingsFolder earlier (own / "Earlier settings");
        const auto newest = earlier.unitFolder (UnitId) / "2030-01-01 00-00-00 before unit picked.vpf";
        if (! make (kind, newest, EarlierSettingsFolder::MaxPresetBytes, presetText (valuesFrom (1))))
            continue;
        const auto before = fingerprint (newest);

        // Never read as the same values (nothing hostile is read), never a hang.
        const auto result = earlier.keep (UnitId, "unit picked", Moment, valuesFrom (1), presetText (valuesFrom (1)));
        EXPECT_EQ (result.outcome, EarlierSettingsFolder::Outcome::Written);
        EXPECT_EQ (fingerprint (newest), before);
    }
}

TEST_F (EarlierSettings, HostileUnitIdsStayInsideTheFolder)
{
    const std::string ids[] = { "../../../x", "a/b", std::string (10, '\xFF'), "", ".." };
    for (const auto& id : ids)
    {
        EXPECT_EQ (folder.unitFolder (id).parent_path(), temp / "Earlier settings");
        ASSERT_EQ (folder.keep (id, "preset ../up", Moment, valuesFrom (1), "text").outcome, EarlierSettingsFolder::Outcome::Written);
    }
    EXPECT_EQ (listTree (temp.path()), "Earlier settings\n"
                                       "Earlier settings/%2E%2E\n"
                                       "Earlier settings/%2E%2E%2F%2E%2E%2F%2E%2E%2Fx\n"
                                       "Earlier settings/%2E%2E%2F%2E%2E%2F%2E%2E%2Fx/2024-03-05 14-02-07 before preset ..-up.vpf\n"
                                       "Earlier settings/%2E%2E/2024-03-05 14-02-07 before preset ..-up.vpf\n"
                                       "Earlier settings/%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF\n"
                                       "Earlier settings/%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF/2024-03-05 14-02-07 before preset ..-up.vpf\n"
                                       "Earlier settings/%empty\n"
                                       "Earlier settings/%empty/2024-03-05 14-02-07 before preset ..-up.vpf\n"
                                       "Earlier settings/a%2Fb\n"
                                       "Earlier settings/a%2Fb/2024-03-05 14-02-07 before preset ..-up.vpf\n");
}

TEST_F (EarlierSettings, AUnitFolderThatIsALinkIsNotWrittenThrough)
{
    std::filesystem::create_directories (temp / "Earlier settings");
    std::filesystem::create_directory (temp / "elsewhere");
    std::filesystem::create_directory_symlink (temp / "elsewhere", folder.unitFolder (UnitId));
    EXPECT_EQ (folder.keep (UnitId, "unit picked", Moment, valuesFrom (1), "text").outcome, EarlierSettingsFolder::Outcome::Failed);
    EXPECT_TRUE (std::filesystem::is_empty (temp / "elsewhere"));
}

TEST_F (EarlierSettings, ReadsValuesAsThePresetHandlerDoes)
{
    EXPECT_EQ (EarlierSettingsFolder::presetValues (presetText (valuesFrom (40))), valuesFrom (40));

    // Any element with an id and a value counts, the first for an ID wins, "5.9" gives 5.
    auto text = presetText (valuesFrom (0));
    const std::string three = "<PARAM id=\"3\" value=\"3.0\"/>";
    text.replace (text.find (three), three.size(), "<X value = '5.9' id=\"3\"/><PARAM id=\"3\" value=\"8.0\"/>");
    auto expected = valuesFrom (0);
    expected[3] = 5;
    EXPECT_EQ (EarlierSettingsFolder::presetValues (text), expected);

    // One missing: not comparable.
    auto missing = presetText (valuesFrom (0));
    missing.erase (missing.find ("  <PARAM id=\"21\""), missing.find ("\r\n", missing.find ("id=\"21\"")) + 2 - missing.find ("  <PARAM id=\"21\""));
    EXPECT_FALSE (EarlierSettingsFolder::presetValues (missing).has_value());
    EXPECT_FALSE (EarlierSettingsFolder::presetValues ("").has_value());
}
