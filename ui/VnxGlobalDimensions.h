#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

    // A window larger than its display cannot be used: the settings dialog's buttons lie off the
    // screen. Whether a size fits within a display's user area; an empty area (no display known,
    // as in a tool without a screen) fits every size.
    static bool fits (Size size, juce::Rectangle<int> displayArea);

    // The size a window opens at: the stored size when it fits, else the largest choice that is
    // smaller and fits, else the smallest size there is (the smallest choice, or the stored size
    // when that is smaller still).
    static Size largestFitting (Size stored, juce::Rectangle<int> displayArea);

    // The user area of the display that holds the component, or of the main display when the
    // component is not on screen (yet); empty when the system reports no display.
    static juce::Rectangle<int> displayAreaFor (const juce::Component* component);

    // For a window about to open: fits the current size to the display area and makes it the
    // current size (texts scale with it), and returns it. The user's choice is not forgotten:
    // it stays in the settings file, and while the size is still the one it was reduced to, the
    // next window starts from the choice again, so a larger screen gets it back. Message thread.
    static Size fitToDisplay (juce::Rectangle<int> displayArea);

    // The same for the main display: what a window not yet on screen opens at.
    static Size fitToMainDisplay() { return fitToDisplay (displayAreaFor (nullptr)); }

    // A size the user has just chosen (the settings dialog's Save): the current size from now on.
    static void choose (Size size);
};
