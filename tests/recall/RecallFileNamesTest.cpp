/*
 * Checks the rules that turn unit IDs and causes into file names. Unit IDs must survive a round
 * trip: each table row is encoded, compared with the exact expected name, then decoded back to the
 * same bytes. Names that encoding does not produce must be refused, so that one ID has one name.
 * Causes go one way only: separators and control characters become dashes, and long text is cut
 * without splitting a character.
 */
#include "recall/RecallFileNames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace
{
    struct IdCase
    {
        std::string id;
        std::string name;
    };

    // The empty ID gets "%empty", and an ID that really reads "%empty" has its percent sign and
    // letters escaped, so the two cannot meet. The ID with a zero byte is built with its length of
    // 3, because a plain literal would end after "a".
    const IdCase IdCases[] = {
        { "GRVK000001", "GRVK000001" },
        { "../../../x", "%2E%2E%2F%2E%2E%2F%2E%2E%2F%78" },
        { "a/b", "%61%2F%62" },
        { "grvk000001", "%67%72%76%6B000001" }, // lower case is escaped: names differ without case
        { "Grvk000001", "G%72%76%6B000001" },
        { std::string (10, '\xFF'), "%FF%FF%FF%FF%FF%FF%FF%FF%FF%FF" },
        { "", "%empty" },
        { ".", "%2E" },
        { "..", "%2E%2E" },
        { "%empty", "%25%65%6D%70%74%79" },
        { "C:\\x", "C%3A%5C%78" },
        { std::string ("a\0b", 3), "%61%00%62" },
        { "UNDER_SCORE-DASH", "UNDER_SCORE-DASH" },
    };
} // namespace

TEST (RecallFileNames, UnitIdsBecomeNamesThatStayInTheirFolder)
{
    // Holds the upper-cased names of the rows so far, so a collision between any two rows shows
    // when the later one is inserted.
    std::set<std::string> names;
    for (const auto& [id, expected] : IdCases)
    {
        SCOPED_TRACE ("id of " + std::to_string (id.size()) + " bytes");
        const auto name = RecallFileNames::encodeUnitId (id);
        EXPECT_EQ (name, expected);
        std::string upper = name;
        for (char& c : upper)
        {
            EXPECT_TRUE (name == "%empty" || std::isupper (static_cast<unsigned char> (c)) || std::isdigit (static_cast<unsigned char> (c)) || c == '_' || c == '-' || c == '%') << name;
            c = static_cast<char> (std::toupper (static_cast<unsigned char> (c)));
        }
        EXPECT_TRUE (names.insert (upper).second) << "two IDs share " << name << " where case does not count";

        // Starts with text that no row has as its ID, so the empty ID passes only if decoding
        // really clears the string.
        std::string decoded = "untouched";
        ASSERT_TRUE (RecallFileNames::decodeUnitId (name, decoded));
        EXPECT_EQ (decoded, id);
    }
}

TEST (RecallFileNames, NamesThatNoIdGivesAreNotDecoded)
{
    // Each is refused for its own reason: "%2" is cut short, "%zz" is not hexadecimal, "%2e" has a
    // lower-case digit, and "%41" stands for "A", which is written unescaped.
    for (const std::string name : { "", "a/b", "%2", "%zz", "%41", "%2e", "..", "a b", "grvk000001" })
    {
        std::string decoded = "untouched";
        EXPECT_FALSE (RecallFileNames::decodeUnitId (name, decoded)) << name;
        EXPECT_EQ (decoded, "untouched");
    }
}

// Windows opens a device for these names, so there the first byte is escaped; elsewhere they are
// names like any other. Near misses stay as they are everywhere.
TEST (RecallFileNames, DeviceNamesAreEscapedOnlyOnWindows)
{
#if defined(_WIN32)
    constexpr bool onWindows = true;
#else
    constexpr bool onWindows = false;
#endif
    const std::pair<std::string, std::string> cases[] = {
        { "CON", "%43ON" },
        { "PRN", "%50RN" },
        { "AUX", "%41UX" },
        { "NUL", "%4EUL" },
        { "COM1", "%43OM1" },
        { "LPT9", "%4CPT9" },
        { "CONX", "CONX" },
        { "COM10", "COM10" },
        { "LPT", "LPT" },
        { "COMX", "COMX" },
        { "NULL", "NULL" },
        { "XCON", "XCON" },
    };
    for (const auto& [id, windowsName] : cases)
    {
        SCOPED_TRACE (id);
        const auto name = RecallFileNames::encodeUnitId (id);
        EXPECT_EQ (name, onWindows ? windowsName : id);
        std::string decoded;
        ASSERT_TRUE (RecallFileNames::decodeUnitId (name, decoded));
        EXPECT_EQ (decoded, id);

        // With its first byte escaped it is a name only for a device, on Windows.
        char first[4];
        // Three characters and the final zero fill the buffer exactly: "CON" gives "%43", and with
        // the rest of the ID "%43ON".
        std::snprintf (first, sizeof (first), "%%%02X", static_cast<unsigned char> (id.front()));
        EXPECT_EQ (RecallFileNames::decodeUnitId (first + id.substr (1), decoded), name != id) << first + id.substr (1);
    }

    // In lower case a device name has every letter escaped, everywhere.
    EXPECT_EQ (RecallFileNames::encodeUnitId ("con"), "%63%6F%6E");
    EXPECT_EQ (RecallFileNames::encodeUnitId ("CoM1"), "C%6FM1");
}

TEST (RecallFileNames, CausesStayReadableAndNeverAddAFolder)
{
    const std::pair<std::string, std::string> cases[] = {
        { "project restore", "project restore" },
        { "unit picked", "unit picked" },
        { "preset Bass/Deep", "preset Bass-Deep" },
        { "preset ../../etc", "preset ..-..-etc" },
        { "preset a\\b:c*d?e\"f<g>h|i", "preset a-b-c-d-e-f-g-h-i" },
        { "preset tab\there\nnewline", "preset tab-here-newline" },
        { "preset Grüße (2)", "preset Grüße (2)" },
    };
    for (const auto& [cause, expected] : cases)
        EXPECT_EQ (RecallFileNames::safeCause (cause), expected);
}

TEST (RecallFileNames, ALongCauseIsCutOnACharacterBoundary)
{
    std::string cause = "preset ";
    while (cause.size() < 400)
        cause += "ü"; // two bytes each
    for (const auto& variant : { cause, "preset x" + cause })
    {
        const auto safe = RecallFileNames::safeCause (variant);
        EXPECT_LE (safe.size(), RecallFileNames::MaxCauseBytes);
        // Two-byte characters can cost at most one byte at the cut, so anything shorter means that
        // too much was dropped.
        EXPECT_GE (safe.size(), RecallFileNames::MaxCauseBytes - 1);
        EXPECT_EQ (variant.compare (0, safe.size(), safe), 0);
        // 0xC3 is the first of the two UTF-8 bytes of "ü"; a text ending in it has lost the
        // second.
        EXPECT_NE (static_cast<unsigned char> (safe.back()), 0xC3) << "a character cut in half";
    }
}
