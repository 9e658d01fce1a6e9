// The recall question's lines: all 22 fit their columns at the small window sizes, values whole.

#include "UiTestSupport.h"

#include "plugin/PanelMarkings.h"
#include "plugin/ParameterTable.h"
#include "ui/VnxGlobalDimensions.h"
#include "ui/VnxQuestionOverlay.h"

#include <gtest/gtest.h>

namespace
{
    // Every control differs, each with its widest markings on both sides.
    juce::StringArray allControlsDiffer()
    {
        // Holds one line per row of the parameter table, in table order, so a line's index is also
        // its control id.
        juce::StringArray lines;
        for (int id = 0; id < GrovikParameters::Count; ++id)
        {
            const auto& definition = GrovikParameters::Table[(size_t) id];
            const auto low = juce::String (PanelMarkings::marking (id, 0));
            const auto high = juce::String (PanelMarkings::marking (id, definition.maximum));
            // The longer of the two end markings, counted in characters, stands on both sides of
            // the line; on a tie the low one is taken.
            const auto& wider = low.length() >= high.length() ? low : high;
            lines.add (juce::String (definition.name) + ": project " + wider + ", unit " + wider);
        }
        return lines;
    }
} // namespace

TEST (QuestionOverlay, TwentyTwoDifferingLinesFitAt75And100PercentWithEveryValueWhole)
{
    const auto lines = allControlsDiffer();
    for (const int percent : { 75, 100 })
    {
        SCOPED_TRACE (percent);
        VnxQuestionOverlay overlay;
        // Multiplying before dividing matters in whole numbers: 75 / 100 on its own would be 0 and
        // give an empty overlay.
        overlay.setSize (VnxGlobalDimensions::BaseWidth * percent / 100, VnxGlobalDimensions::BaseHeight * percent / 100);
        overlay.ask ({ "GRVK000001 differs from this project on 22 controls", lines, "", "Send project", "Keep unit", "" }, {});

        const auto placed = overlay.placeLines();
        // Must stop the test on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ (placed.size(), (size_t) lines.size());
        for (size_t i = 0; i < placed.size(); ++i)
        {
            const auto& line = placed[i];
            SCOPED_TRACE (line.text);
            EXPECT_LE (line.font.getStringWidthFloat (line.text), line.box.getWidth());
            EXPECT_TRUE (overlay.getLocalBounds().toFloat().contains (line.box));
            // The values stand whole after the name, however it was shortened.
            const auto values = lines[(int) i].fromFirstOccurrenceOf (": ", true, false);
            // The expected tail starts at the colon, which is kept: "Ratio: project 2, unit 2" has
            // to end with ": project 2, unit 2".
            EXPECT_TRUE (line.text.endsWith (values));
        }
    }
}

// The font shrinks before a name is shortened; a name is shortened before a value would be cut.
TEST (QuestionOverlay, LinesShrinkTheFontFirstThenShortenTheName)
{
    const juce::StringArray lines { "Bandpass High Frequency: project 106 Hz, unit 26 Hz" };
    const juce::Font font (11.0f);
    // The three limits below are fractions of this measured width, so the test doesn't depend on
    // the installed typeface.
    const auto fullWidth = font.getStringWidthFloat (lines[0]);

    const auto [same, asTheyWere] = VnxQuestionOverlay::fitLines (lines, font, 11.0f, 8.0f, fullWidth + 1.0f);
    EXPECT_FLOAT_EQ (same.getHeight(), 11.0f);
    EXPECT_EQ (asTheyWere, lines);

    // Shrinking alone can reach this limit: a height of about 9.9 gives nine tenths of the width,
    // well above the minimum of 8.
    const auto [smaller, stillWhole] = VnxQuestionOverlay::fitLines (lines, font, 11.0f, 8.0f, fullWidth * 0.9f);
    EXPECT_LT (smaller.getHeight(), 11.0f);
    EXPECT_EQ (stillWhole, lines);

    // At the minimum height the line is still about 8 / 11, or 0.73, of its full width, so 0.6
    // can't be met without cutting the name.
    const auto [smallest, shortened] = VnxQuestionOverlay::fitLines (lines, font, 11.0f, 8.0f, fullWidth * 0.6f);
    EXPECT_FLOAT_EQ (smallest.getHeight(), 8.0f);
    EXPECT_TRUE (shortened[0].endsWith (": project 106 Hz, unit 26 Hz")) << shortened[0];
    EXPECT_TRUE (shortened[0].startsWith ("Bandpass")) << shortened[0];
    EXPECT_LE (smallest.getStringWidthFloat (shortened[0]), fullWidth * 0.6f);
}
