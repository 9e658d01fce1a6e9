/*
 * Checks the dsp.ttl of the built LV2 bundle, as text, against GrovikParameters::Table. The file
 * is read once and shared by both tests. statementOf cuts out one parameter's block, and number
 * and scalePoints then pick values from that block with regular expressions. The first test
 * establishes that the file has content and a block for each id; the second compares the blocks
 * with the table.
 */
#include "plugin/ParameterTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The TTL files JUCE's LV2 wrapper wrote into the built bundle at build time: what an LV2 host
// shows for the 22 parameters before it loads the plug-in.
namespace
{
    // A file that can't be opened gives an empty string, not an error, so the first test asserts
    // that the text isn't empty.
    std::string readFile (const std::string& path)
    {
        std::ifstream in (path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    const std::string& dspTtl()
    {
        static const auto text = readFile (std::string (GROVIK_LV2_BUNDLE) + "/dsp.ttl");
        return text;
    }

    // One parameter's statement: from "plug:<id>" to the " ." that ends it.
    std::string statementOf (int id)
    {
        const auto& text = dspTtl();
        // The line breaks on both sides make the id match whole: plug:1 is not found in plug:10,
        // nor where it is mentioned within a line.
        const auto start = text.find ("\nplug:" + std::to_string (id) + "\n");
        if (start == std::string::npos)
            return {};
        const auto end = text.find (" .\n", start);
        return text.substr (start, end - start);
    }

    // Takes the first match, with exactly one space before the number. The -1.0 for a missing
    // predicate differs from the expected minimum of 0, so a missing minimum fails too.
    double number (const std::string& statement, const std::string& predicate)
    {
        std::smatch match;
        if (! std::regex_search (statement, match, std::regex (predicate + " ([-0-9.e]+)")))
            return -1.0;
        return std::stod (match[1]);
    }

    struct ScalePoint
    {
        std::string label;
        double value;
    };

    std::vector<ScalePoint> scalePoints (const std::string& statement)
    {
        std::vector<ScalePoint> points;
        // The label must come directly before its value; \s* lets the two stand on separate lines.
        // Points keep their order in the text, which the step loop relies on.
        const std::regex point (R"re(rdfs:label "([^"]*)" ;\s*rdf:value ([-0-9.e]+))re");
        for (auto it = std::sregex_iterator (statement.begin(), statement.end(), point); it != std::sregex_iterator(); ++it)
            points.push_back ({ (*it)[1], std::stod ((*it)[2]) });
        return points;
    }
} // namespace

TEST (Lv2Ttl, DeclaresTheTwentyTwoParametersEachUnderItsOwnId)
{
    ASSERT_FALSE (dspTtl().empty()) << GROVIK_LV2_BUNDLE "/dsp.ttl";

    size_t declared = 0;
    for (auto pos = dspTtl().find ("a lv2:Parameter"); pos != std::string::npos; pos = dspTtl().find ("a lv2:Parameter", pos + 1))
        ++declared;
    EXPECT_EQ (declared, GrovikParameters::Table.size());
    for (int id = 0; id < GrovikParameters::Count; ++id)
        EXPECT_FALSE (statementOf (id).empty()) << "no plug:" << id;
}

TEST (Lv2Ttl, NamesRangesDefaultsAndLabelsAreTheParameterTables)
{
    for (int id = 0; id < GrovikParameters::Count; ++id)
    {
        const auto& definition = GrovikParameters::Table[(size_t) id];
        SCOPED_TRACE (definition.name);
        const auto statement = statementOf (id);
        ASSERT_FALSE (statement.empty());

        EXPECT_NE (statement.find (std::string ("rdfs:label \"") + definition.name + "\""), std::string::npos);
        // Minimum, maximum and default are plain values.
        EXPECT_EQ (number (statement, "lv2:minimum"), 0.0);
        EXPECT_EQ (number (statement, "lv2:maximum"), definition.maximum);
        EXPECT_EQ (number (statement, "lv2:default"), definition.defaultValue);

        // Switches and the selector: a label for every step, with JUCE's scale point values
        // normalised. The stepped controls have none: the host shows the plain value, the step.
        const auto scale = statement.find ("lv2:scalePoint");
        if (definition.kind == GrovikParameters::Kind::Stepped)
        {
            EXPECT_EQ (scale, std::string::npos);
            continue;
        }
        ASSERT_NE (scale, std::string::npos);
        const auto points = scalePoints (statement.substr (scale));
        // Steps run from 0 to maximum inclusive, so a maximum of 1 needs two points. It is an
        // assertion because the loop below indexes points by step.
        ASSERT_EQ (points.size(), (size_t) definition.maximum + 1);
        for (int step = 0; step <= definition.maximum; ++step)
        {
            const auto& point = points[(size_t) step];
            // With a maximum of 3, step 1 is expected at 0.3333..., which decimal text can only
            // approximate, hence the tolerance.
            EXPECT_NEAR (point.value, (double) step / definition.maximum, 1.0e-6) << "step " << step;
            if (definition.kind == GrovikParameters::Kind::Switch)
                EXPECT_EQ (point.label, step == 0 ? "Off" : "On");
            else
                EXPECT_EQ (point.label, GrovikParameters::SelectorChoices[step]);
        }
    }
}
