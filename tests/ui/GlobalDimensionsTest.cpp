#include "ui/VnxGlobalDimensions.h"

#include <gtest/gtest.h>

namespace
{
    struct ResolutionCase
    {
        const char* text;
        int width, height;
    };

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
