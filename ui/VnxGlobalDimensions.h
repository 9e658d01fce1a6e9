#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The window size for the whole process, shared by every plug-in instance. Pixel sizes designed
// for the base width are scaled by width / BaseWidth where they are used.
struct VnxGlobalDimensions
{
    int32_t width = BaseWidth;
    int32_t height = BaseHeight;

    static constexpr int BaseWidth = 1324;
    static constexpr int BaseHeight = 194;
    static constexpr int DesignFrameWidth = 5296; // the panel picture's pixel size
    static constexpr int DesignFrameHeight = 776;

    // The one instance, sized from the stored "WindowResolution" on first use. Message thread.
    static VnxGlobalDimensions& get();

    // width / BaseWidth: the factor for every pixel size designed at 100%.
    float scale() const { return (float) width / (float) BaseWidth; }

    struct Size
    {
        int width, height;
        bool operator== (const Size&) const = default;
    };

    // The size that a stored resolution text gives: "150%" is 1986 x 291. Texts without a "%"
    // after at least one character, or with a scale outside (0, 4], give the base size.
    static Size sizeForResolutionText (const juce::String& text);

    // The size for a choice of the settings dialog, by its item ID (the percentage).
    static Size sizeForItemId (int itemId);

    struct Choice
    {
        const char* label;
        int itemId;
    };

    // The sizes the settings dialog offers, smallest first.
    static constexpr std::array<Choice, 5> Choices { { { "75%", 75 }, { "100%", 100 }, { "150%", 150 }, { "200%", 200 }, { "400%", 400 } } };
};
