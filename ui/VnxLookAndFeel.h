#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's one drawing style: flat grey buttons and menus, drop-down boxes with a small
// triangle, text sizes that follow the window's scale, knobs from film strips and dark tooltips.
class VnxLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VnxLookAndFeel() = default;

    static const juce::Colour backgroundColorNormal;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;

    // A text ending in the modified mark "*" made to fit width by shortening what comes before
    // the mark, which stays; any other text as it is.
    static juce::String withMarkKept (const juce::String& text, const juce::Font& font, float width);

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> anchor, juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // Tooltip text centred and wrapped by word, balanced over at most 400 pixels.
    juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour);

    // Text heights in pixels at the current window size.
    static float popupMenuFontHeight();
    static float comboBoxFontHeight (int boxHeight);
    static float labelFontHeight (int labelHeight);
    static float tooltipFontHeight();
};
