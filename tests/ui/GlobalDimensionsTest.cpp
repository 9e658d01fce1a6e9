/*
 * Checks how a window size is derived from a percentage text or a dialog choice, and how a stored
 * size is reduced to what a display can hold. Tables feed the static conversions, while the last
 * test steps the one shared object behind get() through choose() and fitToDisplay(). That object
 * outlives each test, so the base-size test needs the default to be in place, and the last test
 * puts the base size back when it is done.
 */
#include "ui/VnxGlobalDimensions.h"

#include <gtest/gtest.h>

namespace
{
    struct ResolutionCase
    {
        const char* text;
        int width, height;
    };

    // Sizes are the base 1324 x 194 times the percentage. A text that is zero, negative, above the
    // accepted range or not a number followed by a percent sign gives the base size instead of a
    // clamped one, so "500%" does not become 400%.
    const ResolutionCase resolutionCases[] = {
        { "100%", 1324, 194 },
        { "150%", 1986, 291 },
        { "75%", 993, 145 }, // 145.5 truncated
        { "200%", 2648, 388 },
        { "400%", 5296, 776 },
        { "120%", 1588, 232 }, // not offered, but in range
        { "0%", 1324, 194 },
        { "-50%", 1324, 194 },
        { "500%", 1324, 194 },
        { "abc%", 1324, 194 },
        { "%150", 1324, 194 },
        { "150", 1324, 194 },
        { "", 1324, 194 },
    };
} // namespace

TEST (GlobalDimensions, ResolutionTexts)
{
    for (const auto& c : resolutionCases)
    {
        SCOPED_TRACE (c.text);
        const auto size = VnxGlobalDimensions::sizeForResolutionText (c.text);
        EXPECT_EQ (size.width, c.width);
        EXPECT_EQ (size.height, c.height);
    }
}

TEST (GlobalDimensions, DialogChoicesGiveTheSameSizesAsTheirLabels)
{
    for (const auto& choice : VnxGlobalDimensions::Choices)
    {
        SCOPED_TRACE (choice.label);
        EXPECT_EQ (VnxGlobalDimensions::sizeForItemId (choice.itemId),
                   VnxGlobalDimensions::sizeForResolutionText (choice.label));
    }
}

TEST (GlobalDimensions, BaseSizeWithoutSettingsFile)
{
    const auto& dimensions = VnxGlobalDimensions::get();
    EXPECT_EQ (dimensions.width, 1324);
    EXPECT_EQ (dimensions.height, 194);
    EXPECT_FLOAT_EQ (dimensions.scale(), 1.0f);
}

namespace
{
    using Size = VnxGlobalDimensions::Size;

    struct FittingCase
    {
        const char* what;
        Size stored;
        juce::Rectangle<int> display;
        Size opens;
    };

    // A stored size that is too large drops to the largest choice fitting in both directions: 2648
    // x 388 on 2560 x 1400 becomes 1986 x 291, but on 1920 wide even 1986 is too much and 1324
    // remains. The display's origin plays no part, and an empty rectangle leaves the size alone.
    const FittingCase fittingCases[] = {
        { "fits as it is", { 1986, 291 }, { 0, 0, 2560, 1400 }, { 1986, 291 } },
        { "exactly the display's width", { 1986, 291 }, { 0, 0, 1986, 291 }, { 1986, 291 } },
        { "200% on 2560", { 2648, 388 }, { 0, 0, 2560, 1400 }, { 1986, 291 } },
        { "200% on 1920", { 2648, 388 }, { 0, 0, 1920, 1080 }, { 1324, 194 } },
        { "400% on 1920", { 5296, 776 }, { 0, 0, 1920, 1080 }, { 1324, 194 } },
        { "400% on a second display to the right", { 5296, 776 }, { 2560, 0, 1920, 1080 }, { 1324, 194 } },
        { "too low, though wide enough", { 2648, 388 }, { 0, 0, 3840, 300 }, { 1986, 291 } },
        { "120% (hand-edited) on 1280", { 1588, 232 }, { 0, 0, 1280, 1024 }, { 993, 145 } },
        { "nothing fits: the smallest choice", { 2648, 388 }, { 0, 0, 800, 600 }, { 993, 145 } },
        { "nothing fits, the stored size is smaller still", { 662, 97 }, { 0, 0, 600, 400 }, { 662, 97 } },
        { "no display known", { 5296, 776 }, {}, { 5296, 776 } },
    };
} // namespace

TEST (GlobalDimensions, AStoredSizeOpensAtTheLargestThatFitsTheDisplay)
{
    for (const auto& c : fittingCases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (VnxGlobalDimensions::largestFitting (c.stored, c.display), c.opens);
    }
}

// A size reduced for a small display is not the user's choice: a larger display later gets the
// choice back, while a size chosen meanwhile is kept.
TEST (GlobalDimensions, AReducedSizeComesBackOnALargerDisplay)
{
    const juce::Rectangle<int> small { 0, 0, 1920, 1080 }, large { 0, 0, 5760, 2160 };
    auto& dimensions = VnxGlobalDimensions::get();
    VnxGlobalDimensions::choose ({ 5296, 776 });

    EXPECT_EQ (VnxGlobalDimensions::fitToDisplay (small), (Size { 1324, 194 }));
    EXPECT_EQ (dimensions.width, 1324); // texts scale with the size the window has
    EXPECT_EQ (VnxGlobalDimensions::fitToDisplay (small), (Size { 1324, 194 }));
    // 5296 fits into 5760, so the chosen size returns although two reductions came in between.
    EXPECT_EQ (VnxGlobalDimensions::fitToDisplay (large), (Size { 5296, 776 }));

    // Reduced again first, so that the choice below equals the size already in use. It must still
    // replace the remembered 5296 x 776.
    VnxGlobalDimensions::fitToDisplay (small);
    VnxGlobalDimensions::choose ({ 1324, 194 }); // chosen in the settings on the small display
    EXPECT_EQ (VnxGlobalDimensions::fitToDisplay (large), (Size { 1324, 194 }));

    VnxGlobalDimensions::choose ({ VnxGlobalDimensions::BaseWidth, VnxGlobalDimensions::BaseHeight });
}
