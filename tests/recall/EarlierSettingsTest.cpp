/*
 * Checks the folder that keeps a unit's previous values as preset files: how the files are named
 * and parsed, when a keep is skipped as a repeat, and which files are pruned. The fixture pins the
 * time zone to UTC and works in a temporary folder, because names carry local time. Most tests
 * call keep with fixed moments and compare the names that list gives, oldest first. Other tests
 * put links, pipes, folders and odd unit IDs in the way. A property at the end runs random
 * sequences of keeps and compares the listing before and after each one.
 */
#include "recall/EarlierSettingsFolder.h"
#include "recall/RecallFileNames.h"
#include "tests/recall/RecallTestSupport.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string_view>

#if ! defined(_WIN32)
#include <sys/stat.h>
#endif

using namespace RecallTestSupport;

namespace
{
    // 2024-03-05 14:02:07.250 UTC.
    constexpr std::int64_t Moment = 1709647327250;
    const std::string UnitId = "GRVK000001";

    // Consecutive numbers, so that each control has a value of its own and a mix-up between two of
    // them shows. valuesFrom (40) gives control 0 the value 40 and control 10 the value 50.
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
        // The IDs are in text order, not numeric order, so "10" comes before "2"; atoi turns each
        // back into the index of its value.
        for (const char* id : { "0", "1", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "2", "20", "21", "3", "4", "5", "6", "7", "8", "9" })
        {
            const auto value = std::to_string (values[(size_t) std::atoi (id)]) + ".0";
            text += std::string (id) == "7" ? "  <PARAM id=\"7\"\r\n         value=\"" + value + "\"/>\r\n"
                                            : "  <PARAM id=\"" + std::string (id) + "\" value=\"" + value + "\"/>\r\n";
        }
        return text + "</Parameters>\r\n";
    }

    // Keeps the order of the paths, which the tests rely on to tell the oldest from the newest.
    std::vector<std::string> namesIn (const std::vector<std::filesystem::path>& paths)
    {
        std::vector<std::string> names;
        for (const auto& path : paths)
            names.push_back (path.filename().string());
        return names;
    }

    // The file names carry local time; pinned while it lives. Windows' C runtime reads only a
    // zone's offsets from TZ (its daylight saving dates are its own), so there the zones used
    // here are given as such.
    class TimeZone
    {
    public:
        explicit TimeZone (const char* zone)
        {
            // Copied into a string, since the pointer from getenv may no longer be valid once the
            // variable is changed.
            if (const char* tz = std::getenv ("TZ"))
                saved = tz;
            set (zone);
        }

        ~TimeZone()
        {
            // An unset TZ is not the same as an empty one, so the variable is removed again if it
            // was not there before.
            if (saved)
                setVariable (saved->c_str());
            else
                setVariable (nullptr);
        }

        // Static, so a test can change zones midway without touching the saved value. Some
        // TimeZone must be alive when it is called, as its destructor is what puts the old zone
        // back; in the fixture that is the zone member.
        static void set (const char* zone)
        {
#if defined(_WIN32)
            // In these strings the sign counts westward: CET-1 is one hour ahead of UTC, NST3:30
            // three and a half hours behind it.
            const std::pair<std::string_view, const char*> windowsZones[] = { { "UTC", "UTC0" }, { "Europe/Berlin", "CET-1CEST" }, { "America/St_Johns", "NST3:30NDT" } };
            for (const auto& [name, windowsZone] : windowsZones)
                if (name == zone)
                    zone = windowsZone;
#endif
            setVariable (zone);
        }

    private:
        // Null removes the variable. The tzset call makes the C runtime take up the new value for
        // the conversions that follow.
        static void setVariable (const char* value)
        {
#if defined(_WIN32)
            ::_putenv_s ("TZ", value != nullptr ? value : "");
            ::_tzset();
#else
            if (value != nullptr)
                ::setenv ("TZ", value, 1);
            else
                ::unsetenv ("TZ");
            ::tzset();
#endif
        }

        std::optional<std::string> saved;
    };

    class EarlierSettings : public ::testing::Test
    {
    protected:
        // Members are destroyed in reverse order, so the zone is restored last. The folder must
        // stay below temp, whose path it is built from.
        TimeZone zone { "UTC" };
        TempFolder temp;
        EarlierSettingsFolder folder { temp / "Earlier settings" };

        // Makes the values and the text from the same first number, so the two agree. Tests that
        // need them to differ call folder.keep directly.
        EarlierSettingsFolder::KeepResult keep (std::string_view cause, std::int64_t timeMs, std::uint16_t first,
                                                const std::vector<std::string>& spared = {})
        {
            return folder.keep (UnitId, cause, timeMs, valuesFrom (first), presetText (valuesFrom (first)), spared);
        }

        // Oldest first, as list gives them, and without the path.
        std::vector<std::string> kept() { return namesIn (folder.list (UnitId)); }
    };

    // Goes through the encoded unit ID, because the preset name holds the folder's name and not
    // the raw ID.
    std::string presetNameOf (const std::string& fileName)
    {
        return EarlierSettingsFolder::presetNameOf (RecallFileNames::encodeUnitId (UnitId), fileName);
    }
} // namespace

TEST_F (EarlierSettings, NamesCarryTheLocalTimeItsOffsetAndASafeCause)
{
    // The 250 ms of Moment do not appear: names are exact to the second. The slash of "Bass/Deep"
    // becomes a dash below, as it would otherwise split the name into a folder and a file.
    EXPECT_EQ (EarlierSettingsFolder::fileName (Moment, EarlierSettingsFolder::CauseProjectRestore),
               "2024-03-05 14-02-07 +0000 before project restore.vpf");
    EXPECT_EQ (EarlierSettingsFolder::fileName (Moment, EarlierSettingsFolder::presetCause ("Bass/Deep")),
               "2024-03-05 14-02-07 +0000 before preset Bass-Deep.vpf");
    EXPECT_EQ (EarlierSettingsFolder::fileName (Moment, EarlierSettingsFolder::CauseUnitPicked, 3),
               "2024-03-05 14-02-07 +0000 before unit picked (3).vpf");

    // The fixture's zone member is still alive and restores TZ at the end of the test. The moment
    // stays the same and only its wording changes: 14:02:07 UTC is 15:02:07 here.
    TimeZone::set ("Europe/Berlin"); // UTC+1 in March
    EXPECT_EQ (EarlierSettingsFolder::fileName (Moment, "unit picked"), "2024-03-05 15-02-07 +0100 before unit picked.vpf");
    TimeZone::set ("America/St_Johns"); // UTC-3:30 in March
    EXPECT_EQ (EarlierSettingsFolder::fileName (Moment, "unit picked"), "2024-03-05 10-32-07 -0330 before unit picked.vpf");
}

TEST_F (EarlierSettings, ReadsTheMomentFromEitherKindOfName)
{
    // The names hold no milliseconds, so the expected moment is cut to whole seconds.
    const auto seconds = Moment / 1000;
    // The first three names give three clock times for one moment: 15:02:07 less 1:00 and 10:32:07
    // plus 3:30 are both 14:02:07 UTC. A name without a number counts as number 1, and brackets
    // that hold no number, as in "(b)", stay part of the cause.
    const struct
    {
        const char* name;
        std::int64_t utcSeconds;
        int number;
        const char* cause;
    } cases[] = {
        { "2024-03-05 14-02-07 +0000 before unit picked.vpf", seconds, 1, "unit picked" },
        { "2024-03-05 15-02-07 +0100 before preset Bass-Deep (12).vpf", seconds, 12, "preset Bass-Deep" },
        { "2024-03-05 10-32-07 -0330 before project restore.vpf", seconds, 1, "project restore" },
        { "2024-03-05 14-02-07 before unit picked (2).vpf", seconds, 2, "unit picked" }, // no offset: local time (UTC here)
        { "2024-03-05 14-02-07 +0000 before preset (a) (b).vpf", seconds, 1, "preset (a) (b)" },
    };
    for (const auto& c : cases)
    {
        const auto parsed = EarlierSettingsFolder::parseName (c.name);
        ASSERT_TRUE (parsed.has_value()) << c.name;
        EXPECT_EQ (parsed->utcSeconds, c.utcSeconds) << c.name;
        EXPECT_EQ (parsed->number, c.number) << c.name;
        EXPECT_EQ (parsed->cause, c.cause) << c.name;
    }

    // Near misses, such as another extension, "after" for "before", a month of one digit, month
    // 13, an offset with 60 minutes and an offset without minutes. A parser that let one through
    // would make a user's own file a candidate for pruning.
    for (const char* other : { "notes.txt", "2024-03-05 14-02-07 before x.txt", "2024-03-05 14-02-07 after x.vpf", "2024-3-05 14-02-07 before x.vpf",
                               "My preset.vpf", "2024-03-05 14-02-07 before .vpf.tmp", "2024-13-05 14-02-07 before x.vpf",
                               "2024-03-05 14-02-07 +0160 before x.vpf", "2024-03-05 14-02-07 +01 before x.vpf" })
        EXPECT_FALSE (EarlierSettingsFolder::parseName (other).has_value()) << other;
}

TEST_F (EarlierSettings, PresetNamesOfEarlierSettingsGiveShortCauses)
{
    // A preset that is itself an earlier setting is shortened to its time, so causes do not nest
    // into ever longer names. This takes the folder at the very start in either case, then a unit
    // folder, then a name that parses; if one of these is lacking, the whole preset name is used.
    const struct
    {
        std::string presetName;
        std::string cause;
    } cases[] = {
        { "Bass/Deep", "preset Bass/Deep" },
        { "Earlier settings/GRVK000001/2026-02-14 14-02-11 +0100 before preset Bass-Deep", "earlier setting 14-02-11" },
        { "Earlier settings/GRVK000001/2026-02-14 09-30-00 before project restore (2)", "earlier setting 09-30-00" }, // the old naming
        { "earlier settings/GRVK000002/2026-02-14 14-02-11 +0100 before earlier setting 13-00-00 ", "earlier setting 14-02-11" },
        { "Earlier settings/GRVK000001/notes", "preset Earlier settings/GRVK000001/notes" },
        { "Mine/Earlier settings/GRVK000001/2026-02-14 14-02-11 +0100 before unit picked",
          "preset Mine/Earlier settings/GRVK000001/2026-02-14 14-02-11 +0100 before unit picked" },
        { "Earlier settings/2026-02-14 14-02-11 +0100 before unit picked", "preset Earlier settings/2026-02-14 14-02-11 +0100 before unit picked" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (EarlierSettingsFolder::presetCause (c.presetName), c.cause) << c.presetName;

    // The preset name the menu gives a file, and back.
    const auto name = presetNameOf ("2026-02-14 14-02-11 +0100 before unit picked.vpf");
    // The preset name drops the ".vpf" and parsePresetName puts it back, so the two calls undo
    // each other.
    EXPECT_EQ (name, "Earlier settings/GRVK000001/2026-02-14 14-02-11 +0100 before unit picked");
    const auto parsed = EarlierSettingsFolder::parsePresetName (name);
    ASSERT_TRUE (parsed.has_value());
    EXPECT_EQ (parsed->unitFolder, "GRVK000001");
    EXPECT_EQ (parsed->fileName, "2026-02-14 14-02-11 +0100 before unit picked.vpf");
}

TEST_F (EarlierSettings, KeepsThePresetTextAndNumbersTwoInOneSecond)
{
    const auto first = folder.keep (UnitId, "project restore", Moment, valuesFrom (1), presetText (valuesFrom (1)));
    ASSERT_EQ (first.outcome, EarlierSettingsFolder::Outcome::Written);
    EXPECT_EQ (first.file, temp / "Earlier settings" / "GRVK000001" / "2024-03-05 14-02-07 +0000 before project restore.vpf");
    EXPECT_EQ (readFile (first.file), presetText (valuesFrom (1)));

    // Half a second later is 14:02:07.750, still the same second, so the name would be taken; the
    // number keeps the first file from being overwritten.
    const auto second = folder.keep (UnitId, "project restore", Moment + 500, valuesFrom (2), presetText (valuesFrom (2)));
    ASSERT_EQ (second.outcome, EarlierSettingsFolder::Outcome::Written);
    EXPECT_EQ (second.file.filename(), "2024-03-05 14-02-07 +0000 before project restore (2).vpf");

    // The same second with another cause is a name of its own, and the newest: written last.
    const auto third = folder.keep (UnitId, "preset Bass/Deep", Moment, valuesFrom (3), presetText (valuesFrom (3)));
    EXPECT_EQ (third.file.filename(), "2024-03-05 14-02-07 +0000 before preset Bass-Deep.vpf");

    // All three names carry the same second, so the time in them cannot settle the order. Nor does
    // the alphabet: it would put "preset" ahead of "project", while the preset file is expected
    // last.
    EXPECT_EQ (kept(), (std::vector<std::string> { "2024-03-05 14-02-07 +0000 before project restore.vpf",
                                                   "2024-03-05 14-02-07 +0000 before project restore (2).vpf",
                                                   "2024-03-05 14-02-07 +0000 before preset Bass-Deep.vpf" }));
}

TEST_F (EarlierSettings, NeverTwoIdenticalInARow)
{
    // Hides the fixture's keep, because here the text has to vary independently of the values.
    const auto keep = [this] (std::int64_t time, std::uint16_t first, const std::string& text) {
        return folder.keep (UnitId, "unit picked", time, valuesFrom (first), text).outcome;
    };
    EXPECT_EQ (keep (Moment, 1, presetText (valuesFrom (1))), EarlierSettingsFolder::Outcome::Written);
    // The same values, even in another text, a minute later: not kept again.
    EXPECT_EQ (keep (Moment + 60'000, 1, "<Parameters>" + presetText (valuesFrom (1))), EarlierSettingsFolder::Outcome::SameAsNewest);
    EXPECT_EQ (keep (Moment + 120'000, 2, presetText (valuesFrom (2))), EarlierSettingsFolder::Outcome::Written);
    // Back to the first values: not the newest, so kept.
    EXPECT_EQ (keep (Moment + 180'000, 1, presetText (valuesFrom (1))), EarlierSettingsFolder::Outcome::Written);
    // Values 1, 2 and 1 again; the skipped keep left no file behind.
    EXPECT_EQ (folder.list (UnitId).size(), 3u);

    // The newest damaged or a stranger: compared as different, so the values are kept.
    writeFile (folder.list (UnitId).back(), "garbled");
    // The same values as the keep before, which would be skipped if the newest file were still
    // readable.
    EXPECT_EQ (keep (Moment + 240'000, 1, presetText (valuesFrom (1))), EarlierSettingsFolder::Outcome::Written);
}

TEST_F (EarlierSettings, PruningKeepsTenAndLeavesOtherFilesAlone)
{
    const auto unitFolder = folder.unitFolder (UnitId);
    std::filesystem::create_directories (unitFolder);
    // Things a user or another program put there, some named almost like earlier settings.
    writeFile (unitFolder / "notes.txt", "mine");
    writeFile (unitFolder / "My favourite.vpf", presetText (valuesFrom (9)));
    // Dated 2000, like the entries below, so that they would be the first to go if they were
    // mistaken for earlier settings.
    writeFile (unitFolder / "2000-01-01 00-00-00 after lunch.vpf", "x");
    std::filesystem::create_directory (unitFolder / "2000-01-01 00-00-00 before a folder.vpf");
    std::vector<std::string> others { "My favourite.vpf", "2000-01-01 00-00-00 after lunch.vpf", "2000-01-01 00-00-00 before a folder.vpf" };
    // The target is relative to the link's own folder, so the link leads to the notes.txt beside
    // it; that file's text is checked at the end.
    if (makeLink ("notes.txt", unitFolder / "2000-01-01 00-00-01 before a link.vpf"))
        others.push_back ("2000-01-01 00-00-01 before a link.vpf");
    else
        ASSERT_TRUE (MayLackLinks);
#if ! defined(_WIN32)
    // Opening a pipe for reading blocks until something writes to it, so code that opened this
    // entry could hang the test.
    ASSERT_EQ (::mkfifo ((unitFolder / "2000-01-01 00-00-02 before a pipe.vpf").c_str(), 0600), 0);
    others.push_back ("2000-01-01 00-00-02 before a pipe.vpf");
#endif

    // Each keep has values of its own and comes a second after the last, so none is skipped as a
    // repeat. Fifteen written and ten left makes five pruned.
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
    // Keeps 0 to 4 are gone, so the oldest left is number 5, at 14:02:07 plus 5 s.
    EXPECT_EQ (kept.front(), "2024-03-05 14-02-12 +0000 before unit picked.vpf"); // the five oldest went
    EXPECT_EQ (kept.back(), "2024-03-05 14-02-21 +0000 before unit picked.vpf");

    EXPECT_EQ (readFile (unitFolder / "notes.txt"), "mine");
    // symlink_status looks at the entry itself, so the link counts as present without being
    // followed.
    for (const auto& other : others)
        EXPECT_TRUE (std::filesystem::exists (std::filesystem::symlink_status (unitFolder / other))) << other;
}

TEST_F (EarlierSettings, RestoresAndOtherCausesArePrunedApart)
{
    // A project restore, then many preset switches and units picked: the restore stays.
    ASSERT_EQ (keep ("project restore", Moment, 100).outcome, EarlierSettingsFolder::Outcome::Written);
    // Preset switches and picked units share one pool. Of these fourteen, ten stay, and with the
    // restore from before that makes 11 files. Numbers 0 to 3 go, so the oldest left is number 4,
    // at 14:02:12.
    for (int i = 0; i < 14; ++i)
        ASSERT_EQ (keep (i % 2 == 0 ? "preset A" : "unit picked", Moment + (i + 1) * 1000, (std::uint16_t) i).outcome, EarlierSettingsFolder::Outcome::Written);
    auto names = kept();
    ASSERT_EQ (names.size(), 11u);
    EXPECT_EQ (names.front(), "2024-03-05 14-02-07 +0000 before project restore.vpf");
    EXPECT_EQ (names[1], "2024-03-05 14-02-12 +0000 before preset A.vpf"); // the four oldest others went

    // Restores prune only restores.
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ (keep ("project restore", Moment + 60'000 + i * 1000, (std::uint16_t) (200 + i)).outcome, EarlierSettingsFolder::Outcome::Written);
    names = kept();
    // Ten of each pool. With the first one there were twelve restores, so that one and the one at
    // 14:03:07 went, and 14:03:08 now follows the ten others.
    ASSERT_EQ (names.size(), 20u);
    EXPECT_EQ (std::count_if (names.begin(), names.end(), [] (const std::string& n) { return n.find ("before project restore") != std::string::npos; }), 10);
    EXPECT_EQ (names.front(), "2024-03-05 14-02-12 +0000 before preset A.vpf");
    EXPECT_EQ (names[10], "2024-03-05 14-03-08 +0000 before project restore.vpf"); // the two oldest restores went
}

TEST_F (EarlierSettings, PruningFollowsTheMomentAcrossTheClocksGoingBack)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows' C runtime has its own daylight saving dates, not Berlin's";
#endif
    TimeZone::set ("Europe/Berlin");
    // 2024-10-27 00:25 UTC is 02:25 summer time; at 01:00 UTC the clocks go back to 02:00.
    constexpr std::int64_t Before = 1729988700000;
    // Nine files, from 02:25 to 02:33 summer time, one short of a full pool.
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ (keep ("unit picked", Before + i * 60'000, (std::uint16_t) i).outcome, EarlierSettingsFolder::Outcome::Written);
    // An entry from before the offset was named, an hour earlier still.
    const auto oldNamed = folder.unitFolder (UnitId) / "2024-10-27 01-10-00 before unit picked.vpf";
    // Written by hand, since keep puts an offset into its names. Read as local summer time, 01:10
    // is 23:10 UTC on the day before, which makes it the oldest; with it the pool holds ten.
    writeFile (oldNamed, presetText (valuesFrom (50)));

    // 01:05 UTC: 02:05 winter time, earlier on the clock than all the others, yet the newest.
    const auto newest = keep ("unit picked", Before + 40 * 60'000, 60);
    ASSERT_EQ (newest.outcome, EarlierSettingsFolder::Outcome::Written);
    EXPECT_EQ (newest.file.filename(), "2024-10-27 02-05-00 +0100 before unit picked.vpf");
    // The eleventh file pushes out one. Going by the clock alone, 01:10 would still be first, so
    // it is the checks below that tell the two orders apart.
    EXPECT_EQ (newest.prunedFiles, std::vector<std::filesystem::path> { oldNamed });

    const auto names = kept();
    ASSERT_EQ (names.size(), 10u);
    // Sorted by the clock, 02:05 would come before 02:25; sorted by the moment it is 01:05 UTC
    // against 00:25 UTC.
    EXPECT_EQ (names.front(), "2024-10-27 02-25-00 +0200 before unit picked.vpf");
    EXPECT_EQ (names.back(), "2024-10-27 02-05-00 +0100 before unit picked.vpf");

    // The next keep takes the oldest by the moment, not by the clock.
    EXPECT_EQ (keep ("unit picked", Before + 41 * 60'000, 61).prunedFiles,
               std::vector<std::filesystem::path> { folder.unitFolder (UnitId) / "2024-10-27 02-25-00 +0200 before unit picked.vpf" });
}

TEST_F (EarlierSettings, SparedPresetsAreNeverPruned)
{
    // Fills the pool exactly, so that one more keep has to prune one file.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ (keep ("unit picked", Moment + i * 1000, (std::uint16_t) i).outcome, EarlierSettingsFolder::Outcome::Written);
    const auto oldest = kept()[0];
    const auto second = kept()[1];

    // Named as the menu names it, or as a saved state may (other case, trailing space); of
    // another unit, or some other preset, it spares nothing.
    const struct
    {
        std::string presetName;
        bool spares;
    } cases[] = {
        { presetNameOf (oldest), true },
        { "earlier settings/grvk000001/" + oldest.substr (0, oldest.size() - 4) + " ", true },
        { EarlierSettingsFolder::presetNameOf ("GRVK000002", oldest), false },
        { "Bass/Deep", false },
    };
    std::uint16_t values = 100;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.presetName);
        // Each case starts from its own copy of the ten files, because a keep changes the folder.
        TempFolder own;
        const EarlierSettingsFolder earlier (own / "Earlier settings");
        std::filesystem::create_directories (earlier.unitFolder (UnitId));
        for (const auto& name : kept())
            writeFile (earlier.unitFolder (UnitId) / name, readFile (folder.unitFolder (UnitId) / name));

        // "preset X" is in the same pool as the "unit picked" files, so it makes eleven, and the
        // oldest that is not spared must go.
        const auto result = earlier.keep (UnitId, "preset X", Moment + 60'000, valuesFrom (values), presetText (valuesFrom (values)), { c.presetName });
        ++values;
        ASSERT_EQ (result.prunedFiles.size(), 1u);
        // Sparing the oldest does not stop the pruning; it moves on to the next oldest.
        EXPECT_EQ (result.prunedFiles[0].filename(), c.spares ? second : oldest);
    }
}

TEST_F (EarlierSettings, HostileEntriesNamedLikeTheNewestAreSkipped)
{
    for (const auto kind : AllHostileKinds)
    {
        SCOPED_TRACE (describe (kind));
        TempFolder own;
        const EarlierSettingsFolder earlier (own / "Earlier settings");
        // Dated 2030, later than Moment, so by its name this entry would be the newest and the one
        // to compare with.
        const auto newest = earlier.unitFolder (UnitId) / "2030-01-01 00-00-00 before unit picked.vpf";
        // A kind that cannot be made here is passed over.
        if (! make (kind, newest, EarlierSettingsFolder::MaxPresetBytes, presetText (valuesFrom (1))))
            continue;
        const auto before = fingerprint (newest);

        // Never read as the same values (nothing hostile is read), never a hang.
        const auto result = earlier.keep (UnitId, "unit picked", Moment, valuesFrom (1), presetText (valuesFrom (1)));
        // The text handed to make holds the very values kept here, so following a link to it, for
        // example, would give SameAsNewest instead.
        EXPECT_EQ (result.outcome, EarlierSettingsFolder::Outcome::Written);
        EXPECT_EQ (fingerprint (newest), before);
    }
}

TEST_F (EarlierSettings, HostileUnitIdsStayInsideTheFolder)
{
    const std::string ids[] = { "../../../x", "a/b", std::string (10, '\xFF'), "", ".." };
    for (const auto& id : ids)
    {
        // Each ID must end up as one folder directly below "Earlier settings", with no separator
        // or ".." left to lead elsewhere.
        EXPECT_EQ (folder.unitFolder (id).parent_path(), temp / "Earlier settings");
        ASSERT_EQ (folder.keep (id, "preset ../up", Moment, valuesFrom (1), "text").outcome, EarlierSettingsFolder::Outcome::Written);
    }
    // These IDs are encoded byte by byte, plain letters included: "a/b" becomes %61%2F%62. The
    // empty ID gets a name of its own, as an empty part would make the unit folder the same as its
    // parent.
    EXPECT_EQ (listTree (temp.path()), "Earlier settings\n"
                                       "Earlier settings/%2E%2E\n"
                                       "Earlier settings/%2E%2E%2F%2E%2E%2F%2E%2E%2F%78\n"
                                       "Earlier settings/%2E%2E%2F%2E%2E%2F%2E%2E%2F%78/2024-03-05 14-02-07 +0000 before preset ..-up.vpf\n"
                                       "Earlier settings/%2E%2E/2024-03-05 14-02-07 +0000 before preset ..-up.vpf\n"
                                       "Earlier settings/%61%2F%62\n"
                                       "Earlier settings/%61%2F%62/2024-03-05 14-02-07 +0000 before preset ..-up.vpf\n"
                                       "Earlier settings/%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF\n"
                                       "Earlier settings/%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF/2024-03-05 14-02-07 +0000 before preset ..-up.vpf\n"
                                       "Earlier settings/%empty\n"
                                       "Earlier settings/%empty/2024-03-05 14-02-07 +0000 before preset ..-up.vpf\n");
}

TEST_F (EarlierSettings, AUnitFolderThatIsALinkIsNotWrittenThrough)
{
    std::filesystem::create_directories (temp / "Earlier settings");
    std::filesystem::create_directory (temp / "elsewhere");
    // Skips only where links may be lacking; if one fails to appear elsewhere, the assertion below
    // catches it.
    if (! makeLink (temp / "elsewhere", folder.unitFolder (UnitId)) && MayLackLinks)
        GTEST_SKIP() << "this system or user may make no links";
    // Looks at the link itself and not at the folder it leads to.
    ASSERT_TRUE (std::filesystem::exists (std::filesystem::symlink_status (folder.unitFolder (UnitId))));
    EXPECT_EQ (folder.keep (UnitId, "unit picked", Moment, valuesFrom (1), "text").outcome, EarlierSettingsFolder::Outcome::Failed);
    EXPECT_TRUE (std::filesystem::is_empty (temp / "elsewhere"));
}

TEST_F (EarlierSettings, ReadsValuesAsThePresetHandlerDoes)
{
    EXPECT_EQ (EarlierSettingsFolder::presetValues (presetText (valuesFrom (40))), valuesFrom (40));

    // Any element with an id and a value counts, the first for an ID wins, "5.9" gives 5.
    auto text = presetText (valuesFrom (0));
    // The element as presetText writes it, replaced by one with another tag, single quotes, spaces
    // around the equals sign and the value ahead of the ID. The second element for ID 3 holds 8.0,
    // so taking the last instead of the first would give 8 and not 5.
    const std::string three = "<PARAM id=\"3\" value=\"3.0\"/>";
    text.replace (text.find (three), three.size(), "<X value = '5.9' id=\"3\"/><PARAM id=\"3\" value=\"8.0\"/>");
    auto expected = valuesFrom (0);
    expected[3] = 5;
    EXPECT_EQ (EarlierSettingsFolder::presetValues (text), expected);

    // One missing: not comparable.
    auto missing = presetText (valuesFrom (0));
    // Erases the whole element of ID 21, from its indent up to and including the line break; the 2
    // is the length of CRLF.
    missing.erase (missing.find ("  <PARAM id=\"21\""), missing.find ("\r\n", missing.find ("id=\"21\"")) + 2 - missing.find ("  <PARAM id=\"21\""));
    EXPECT_FALSE (EarlierSettingsFolder::presetValues (missing).has_value());
    EXPECT_FALSE (EarlierSettingsFolder::presetValues ("").has_value());
}

namespace
{
    // The file's name must be one that parseName accepts, as it is for the files that list gives.
    bool isRestore (const std::filesystem::path& file)
    {
        return EarlierSettingsFolder::isRestoreCause (EarlierSettingsFolder::parseName (file.filename().string())->cause);
    }
} // namespace

// Any sequence of keeps, some in one second, across the clocks going back, sparing what a preset
// bar shows: the promises of EarlierSettingsFolder hold after each.
RC_GTEST_PROP (EarlierSettingsSequences, KeepTheirPromises, ())
{
    const TimeZone zone ("Europe/Berlin");
    TempFolder temp;
    const EarlierSettingsFolder folder (temp / "Earlier settings");
    const char* const causes[] = { "project restore", "preset A", "unit picked", "earlier setting 02-10-00" };

    std::int64_t timeMs = 1729985400000; // 2024-10-26 23:30 UTC; the clocks go back at 01:00 UTC
    // Each step is a cause, a delay, a first value and whether to spare a file. 0 is listed twice
    // to make keeps within one second frequent, and with only four values repeats are frequent
    // too. Nine delays of ten minutes reach the change of the clocks.
    const auto steps = *rc::gen::container<std::vector<std::tuple<int, int, int, bool>>> (rc::gen::tuple (
        rc::gen::inRange (0, 4), rc::gen::element (0, 0, 400, 3000, 600'000), rc::gen::inRange (0, 4), rc::gen::arbitrary<bool>()));
    for (const auto& [cause, laterMs, value, spare] : steps)
    {
        // Time never runs backwards here; only the local clock in the names does.
        timeMs += laterMs;
        const auto before = folder.list (UnitId);
        std::vector<std::string> spared;
        std::optional<std::filesystem::path> sparedFile;
        // There is nothing to spare before the first file exists.
        if (spare && ! before.empty())
        {
            sparedFile = before[*rc::gen::inRange<size_t> (0, before.size())];
            spared.push_back (presetNameOf (sparedFile->filename().string()));
        }
        // Read before the keep, which may add a newer file. With no file yet this is empty and
        // equals no values, so the keep is expected to write.
        const auto newestValues = before.empty() ? std::nullopt : EarlierSettingsFolder::presetValues (readFile (before.back()));

        const auto result = folder.keep (UnitId, causes[cause], timeMs, valuesFrom ((std::uint16_t) value), presetText (valuesFrom ((std::uint16_t) value)), spared);
        const auto after = folder.list (UnitId);

        // Never two identical in a row; the newest holds the values kept.
        RC_ASSERT (result.outcome == (newestValues == valuesFrom ((std::uint16_t) value) ? EarlierSettingsFolder::Outcome::SameAsNewest
                                                                                         : EarlierSettingsFolder::Outcome::Written));
        // Holds for both outcomes: either the file was just written or the newest already had
        // these values.
        RC_ASSERT (EarlierSettingsFolder::presetValues (readFile (after.back())) == valuesFrom ((std::uint16_t) value));
        if (result.outcome == EarlierSettingsFolder::Outcome::Written)
            RC_ASSERT (after.back() == result.file);
        if (sparedFile)
            RC_ASSERT (std::filesystem::exists (*sparedFile));

        // Only the keep's own pool is pruned, oldest first, down to MaxKept beside what is spared.
        const bool restore = EarlierSettingsFolder::isRestoreCause (causes[cause]);
        const std::set<std::filesystem::path> remaining (after.begin(), after.end());
        bool keptOneOfThePool = false;
        // Walks from the oldest to the newest. Once a file of the pool that was free to go has
        // stayed, no later one may be missing; the spared file does not count, since it stays
        // whatever its age.
        for (const auto& file : before)
        {
            const bool inPool = isRestore (file) == restore;
            if (remaining.count (file) == 0)
            {
                RC_ASSERT (inPool);
                RC_ASSERT (! keptOneOfThePool); // nothing older than it that could go stayed
            }
            else if (inPool && file != sparedFile)
            {
                keptOneOfThePool = true;
            }
        }
        const auto inPool = std::count_if (after.begin(), after.end(), [&] (const auto& file) { return isRestore (file) == restore; });
        // Allows one above MaxKept only when the spared file belongs to the pool being pruned.
        RC_ASSERT (inPool <= EarlierSettingsFolder::MaxKept + (sparedFile && isRestore (*sparedFile) == restore ? 1 : 0));
        // The files before, plus the one written, less those left must match the reported number:
        // 10 + 1 - 10 gives 1.
        RC_ASSERT ((int) (before.size() + (result.outcome == EarlierSettingsFolder::Outcome::Written ? 1 : 0) - after.size()) == result.pruned);
    }
}
