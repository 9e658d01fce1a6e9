/*
 * Paints single elements through the look and feel into small images and checks pixels, text
 * bounds and font sizes. Where text is drawn, the result is compared with a reference drawn on the
 * same machine or checked loosely, since glyph shapes vary between systems. Font heights depend on
 * the width held by the shared dimensions object, so the label test needs it at the base size, and
 * the test that changes it restores it.
 */
#include "UiTestSupport.h"

#include "ui/VnxGlobalDimensions.h"
#include "ui/VnxLookAndFeel.h"
#include "ui/VnxTooltipWindow.h"
#include "ui/controls/VnxDropDownBox.h"

#include <gtest/gtest.h>

namespace
{
    struct LookAndFeelFixture : public ::testing::Test
    {
        VnxLookAndFeel lookAndFeel;
    };
} // namespace

TEST_F (LookAndFeelFixture, ButtonBackgroundColours)
{
    struct ColourCase
    {
        bool highlighted, down;
        juce::uint32 colour;
    };
    // Pressed wins over highlighted: the last two rows expect the same colour.
    const ColourCase cases[] = { { false, false, 0xff4d4d4d }, { true, false, 0xff757575 }, { false, true, 0xffdedede }, { true, true, 0xffdedede } };

    juce::TextButton button ("b");
    button.setSize (30, 20);
    for (const auto& c : cases)
    {
        // Red is passed as the button's own colour, yet no row expects any red: the fill depends
        // on the two flags alone. The opposite corners checked below show that it reaches the
        // edges without rounding.
        const auto image = UiTestSupport::paintInto (30, 20, [&] (juce::Graphics& g) { lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down); });
        EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), c.colour);
        EXPECT_EQ (image.getPixelAt (29, 19).getARGB(), c.colour);
    }
}

TEST_F (LookAndFeelFixture, TextButtonTextSitsInItsIndentedRectangle)
{
    // Height 40, twice as wide: yIndent 4, cornerSize 20, indents 5 and 5, text in (5, 4, 70, 32).
    juce::TextButton button ("Save preset as new file");
    button.setSize (80, 40);
    const auto colour = button.findColour (juce::TextButton::textColourOffId);

    const auto drawn = UiTestSupport::paintInto (80, 40, [&] (juce::Graphics& g) { lookAndFeel.drawButtonText (g, button, false, false); });
    const auto expected = UiTestSupport::paintInto (80, 40, [&] (juce::Graphics& g) {
        g.setFont (juce::Font (16.0f));
        g.setColour (colour);
        g.drawFittedText (button.getButtonText(), 5, 4, 70, 32, juce::Justification::centred, 2, 0.5f); });
    EXPECT_EQ (UiTestSupport::countDifferentPixels (drawn, expected), 0);

    // Disabled text is drawn at half alpha.
    button.setEnabled (false);
    const auto disabled = UiTestSupport::paintInto (80, 40, [&] (juce::Graphics& g) { lookAndFeel.drawButtonText (g, button, false, false); });
    const auto halfAlpha = UiTestSupport::paintInto (80, 40, [&] (juce::Graphics& g) {
        g.setFont (juce::Font (16.0f));
        // The half is rounded to an 8-bit alpha here, because a zero-difference comparison leaves
        // no room for a different rounding. An opaque colour gives 255 * 0.5 = 127.5, which
        // becomes 128.
        g.setColour (colour.withAlpha ((juce::uint8) juce::roundToInt (colour.getAlpha() * 0.5f)));
        g.drawFittedText (button.getButtonText(), 5, 4, 70, 32, juce::Justification::centred, 2, 0.5f); });
    EXPECT_EQ (UiTestSupport::countDifferentPixels (disabled, halfAlpha), 0);
}

TEST_F (LookAndFeelFixture, TooltipBoundsStayInsideTheParent)
{
    const juce::Rectangle<int> parent { 0, 0, 1324, 194 };
    const auto tip = lookAndFeel.getTooltipBounds ("-35.00 dB", { 495, 100 }, parent);
    const auto layout = lookAndFeel.layoutTooltipText ("-35.00 dB", juce::Colours::black);
    // The tip is the laid-out text plus 14 pixels, cut to a whole number. The same cut and the
    // integer halving below must match the drawing code, or the position is off by one.
    const auto width = (int) (layout.getWidth() + 14.0f);

    // Centred under the anchor, top edge on it.
    EXPECT_EQ (tip.getWidth(), width);
    EXPECT_EQ (tip.getX(), 495 - width / 2);
    EXPECT_EQ (tip.getY(), 100);

    // Near the right and bottom edges it is moved back inside.
    const auto nearCorner = lookAndFeel.getTooltipBounds ("-35.00 dB", { 1320, 190 }, parent);
    // Centred at x = 1320 the tip would pass 1324, so it is shifted left and up. The unchanged
    // width shows that it is moved, not squeezed.
    EXPECT_EQ (nearCorner.getRight(), 1324);
    EXPECT_EQ (nearCorner.getBottom(), 194);
    EXPECT_EQ (nearCorner.getWidth(), width);

    // Wider than the parent: the parent's width.
    const auto narrow = lookAndFeel.getTooltipBounds ("a rather long tooltip text", { 20, 0 }, { 0, 0, 40, 194 });
    EXPECT_EQ (narrow.getX(), 0);
    EXPECT_EQ (narrow.getWidth(), 40);
}

TEST_F (LookAndFeelFixture, TooltipIsFilledOutlinedAndLettered)
{
    const auto image = UiTestSupport::paintInto (80, 20, [&] (juce::Graphics& g) { lookAndFeel.drawTooltip (g, "0.20 dB", 80, 20); });
    EXPECT_EQ (image.getPixelAt (0, 0), VnxTooltipWindow::outlineColour);
    EXPECT_EQ (image.getPixelAt (2, 2), VnxTooltipWindow::backGroundColour);

    // The loops skip the one-pixel outline. Only pixels of exactly the text colour count, as
    // smoothed glyph edges blend with the background, so the required number is kept low.
    int lettered = 0;
    for (int x = 1; x < 79; ++x)
        for (int y = 1; y < 19; ++y)
            if (image.getPixelAt (x, y) == VnxTooltipWindow::textColour)
                ++lettered;
    EXPECT_GT (lettered, 5);
}

TEST_F (LookAndFeelFixture, ComboBoxes)
{
    // Any combo box that is not ours is a pink rectangle.
    juce::ComboBox plain;
    plain.setSize (100, 20);
    const auto pink = UiTestSupport::paintInto (100, 20, [&] (juce::Graphics& g) { lookAndFeel.drawComboBox (g, 100, 20, false, 0, 0, 0, 0, plain); });
    EXPECT_EQ (pink.getPixelAt (50, 10), juce::Colours::pink);

    VnxDropDownBox box (0, nullptr);
    box.setSize (100, 20);
    // The box is captured by reference, so each call paints the state it has at that moment:
    // normal, hovered or disabled.
    const auto draw = [&] { return UiTestSupport::paintInto (100, 20, [&] (juce::Graphics& g) { lookAndFeel.drawComboBox (g, 100, 20, false, 0, 0, 0, 0, box); }); };

    // Arrow tip of the closed box: s = 16, left = 84, pointing down at (92, 13.52).
    auto image = draw();
    EXPECT_EQ (image.getPixelAt (2, 2), VnxDropDownBox::backgroundColorNormal);
    // x = 92 is the arrow's centre line (84 + 16 / 2), and y = 9 lies above the tip at 13.52,
    // inside the filled shape.
    EXPECT_EQ (image.getPixelAt (92, 9), VnxDropDownBox::arrowColor);

    // The events are handed to the box directly, so the test needs neither a window nor a real
    // pointer.
    box.mouseEnter (UiTestSupport::mouseEvent (box, {}));
    EXPECT_EQ (draw().getPixelAt (2, 2), VnxDropDownBox::backgroundColorHover);
    box.mouseExit (UiTestSupport::mouseEvent (box, {}));
    EXPECT_EQ (draw().getPixelAt (2, 2), VnxDropDownBox::backgroundColorNormal);

    box.setEnabled (false);
    const auto veiled = draw().getPixelAt (2, 2);
    // A disabled box is covered with black at alpha 0xe6, about 90%. The tolerance of 2 per
    // channel absorbs blending differences.
    EXPECT_TRUE (UiTestSupport::coloursClose (veiled, VnxDropDownBox::backgroundColorNormal.overlaidWith (juce::Colour (0xe6000000)), 2));
}

TEST_F (LookAndFeelFixture, LabelsWithAnAsteriskAreItalic)
{
    struct LabelCase
    {
        const char* text;
        int height;
        bool italic;
        float fontHeight;
    };
    // The asterisk counts anywhere in the text, not just at its end. The heights agree with the
    // smaller of 14 and 0.85 of the label's height: a height of 20 gives 17, so 14 is used, while
    // a height of 10 gives 8.5.
    const LabelCase cases[] = {
        { "Lead*", 20, true, 14.0f }, // 14 at 100%
        { "Lead", 20, false, 14.0f },
        { "Le*ad", 10, true, 8.5f }, // 0.85 of a low label
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::Label label ({}, c.text);
        label.setSize (200, c.height);

        // The style leaves its font on the context, which shows what the text was drawn with.
        juce::Image image (juce::Image::ARGB, 200, c.height, true);
        juce::Graphics g (image);
        lookAndFeel.drawLabel (g, label);
        EXPECT_EQ (g.getCurrentFont().isItalic(), c.italic);
        EXPECT_FALSE (g.getCurrentFont().isBold());
        EXPECT_FLOAT_EQ (g.getCurrentFont().getHeight(), c.fontHeight);
    }
}

TEST_F (LookAndFeelFixture, PopupItemsHighlightOnlyWhenActive)
{
    const auto item = [&] (bool active, bool highlighted) {
        return UiTestSupport::paintInto (120, 24, [&] (juce::Graphics& g) { lookAndFeel.drawPopupMenuItem (g, { 0, 0, 120, 24 }, false, active, highlighted, false, false, "Bass", {}, nullptr, nullptr); });
    };

    EXPECT_EQ (item (true, true).getPixelAt (1, 1).getARGB(), 0xff757575u);
    EXPECT_EQ (item (false, true).getPixelAt (1, 1).getAlpha(), 0);

    // Inactive text is drawn at half alpha.
    int maxAlpha = 0;
    // Smoothed glyph edges are fainter than the text colour itself, so the highest alpha in the
    // image is the one to compare with half of 255. The check for more than 0 rules out that
    // nothing was drawn at all.
    const auto inactive = item (false, false);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 120; ++x)
            maxAlpha = juce::jmax (maxAlpha, (int) inactive.getPixelAt (x, y).getAlpha());
    EXPECT_GT (maxAlpha, 0);
    EXPECT_LE (maxAlpha, 128);
}

TEST_F (LookAndFeelFixture, FontsFollowTheWindowScale)
{
    auto& dimensions = VnxGlobalDimensions::get();
    // A copy of the shared object, assigned back at the end. The checks in between are EXPECT and
    // not ASSERT, so a failing one still reaches that line and later tests see the old width.
    const auto saved = dimensions;
    // Setting the width alone is enough to change the fonts: 2648 / 1324 is a scale of 2.
    dimensions.width = 2648; // 200%

    EXPECT_FLOAT_EQ (VnxLookAndFeel::popupMenuFontHeight(), 24.0f);
    EXPECT_FLOAT_EQ (VnxLookAndFeel::tooltipFontHeight(), 24.0f);
    EXPECT_FLOAT_EQ (VnxLookAndFeel::comboBoxFontHeight (20), 17.0f);
    // The limit of 14 is doubled to 28 and applies here, since 0.85 of 100 would be 85. The combo
    // box above stays at 0.85 of its height, 20 * 0.85 = 17.
    EXPECT_FLOAT_EQ (VnxLookAndFeel::labelFontHeight (100), 28.0f);

    dimensions = saved;
}

// A long preset name loses its end, never its modified mark.
TEST_F (LookAndFeelFixture, ALongModifiedPresetNameKeepsItsMark)
{
    const juce::Font font (14.0f);
    const juce::String longName = "Vocals/Lead Comp before earlier setting 00-32-22 and more words*";
    // Half of the name's full width, so it cannot fit and has to be shortened. The result must
    // keep within this width with the ellipsis and the mark included.
    const auto width = font.getStringWidthFloat (longName) / 2.0f;

    const auto shown = VnxLookAndFeel::withMarkKept (longName, font, width);
    EXPECT_TRUE (shown.endsWith (juce::String::fromUTF8 ("\u2026") + "*")) << shown;
    EXPECT_TRUE (shown.startsWith ("Vocals/Lead")) << shown;
    EXPECT_LE (font.getStringWidthFloat (shown), width);

    // A name that fits comes back unchanged, without an ellipsis.
    EXPECT_EQ (VnxLookAndFeel::withMarkKept ("Short*", font, 1000.0f), "Short*");
    EXPECT_EQ (VnxLookAndFeel::withMarkKept (longName.dropLastCharacters (1), font, width), longName.dropLastCharacters (1)); // unmarked: the framework's ellipsis
}
