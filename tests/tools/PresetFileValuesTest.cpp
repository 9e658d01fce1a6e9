/*
 * Checks how a preset document becomes pairs of ID and integer, how a number is cut from the start
 * of a text, and which documents are refused. The parser is fed literal strings, so no preset
 * files are needed.
 */
#include "settings/PresetFileValues.h"

#include <gtest/gtest.h>

#include <climits>

using Pairs = std::vector<std::pair<std::string, int>>;

TEST (PresetFileValues, ChildrenOfTheRootGiveTheirIdAndIntegerPart)
{
    // Any root and child tags; grandchildren and text do not count; the first of an ID wins.
    const auto result = PresetFileValues::parse (R"(<?xml version="1.0"?>
<Anything version="9"><PARAM id="14" value="9.0"/><other id="21" value=" 128.9x"><PARAM id="3" value="1"/></other>
text<PARAM id="14" value="2"/><PARAM value="4"/><PARAM id="5"/></Anything>)");

    EXPECT_EQ (result.outcome, PresetFileValues::Outcome::Read);
    // Order follows the document. The second "14" is dropped, the child without an id keeps an
    // empty one, and the child without a value counts as 0.
    EXPECT_EQ (result.values, (Pairs { { "14", 9 }, { "21", 128 }, { "", 4 }, { "5", 0 } }));
}

TEST (PresetFileValues, LeadingInteger)
{
    const std::pair<const char*, int> cases[] = {
        { "5.0", 5 },
        { "  -3x", -3 },
        { "+7", 7 },
        { "", 0 },
        { "x5", 0 },
        { "-", 0 },
        { "\t\n12", 12 },
        { "99999999999999", INT_MAX },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (PresetFileValues::leadingInteger (text), expected) << text;
}

TEST (PresetFileValues, MalformedDocumentsAreRefusedAndNothingOutsideIsOpened)
{
    // In turn: nothing at all, an unclosed tag, two roots, a repeated attribute and plain text.
    for (const auto* text : { "", "<a>", "<a/><b/>", "<a id='1' id='2'/>", "not xml" })
        EXPECT_EQ (PresetFileValues::parse (text).outcome, PresetFileValues::Outcome::Malformed) << text;

    // An external entity is not fetched: a link to /dev/zero would never end.
    const auto external = PresetFileValues::parse (R"(<?xml version="1.0"?>
<!DOCTYPE p [<!ENTITY z SYSTEM "file:///dev/zero">]><p><c id="1" value="&z;"/></p>)");
    // Outcomes other than Read pass here, since what matters is that no values come back.
    EXPECT_NE (external.outcome, PresetFileValues::Outcome::Read) << "read an external entity";
}
