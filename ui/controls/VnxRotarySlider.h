#pragma once

#include "ui/controls/VnxControl.h"
#include "ui/controls/VnxRotarySliderType.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// A stepped hardware knob: drawn as one frame of its type's film strip (by VnxLookAndFeel),
// with a ring of LEDs that jump to a step when clicked, and a tooltip that names the current
// step in physical units. Range and step come from the parameter attachment.
class VnxRotarySlider : public juce::Slider,
                        public VnxIdControl
{
public:
    // Turns a step number into its display text, for example "-34.70 dB" or "4 : 1".
    struct LedStateText
    {
        int32_t decimalPlaces = 0; // 0: the general number form ("1.25", "2", "0.2")
        int32_t hideText = 0;      // not 0: every text is empty
        juce::String unit;         // appended after one space
        std::vector<float> values; // one per step

        juce::String getValueText (int index, int maxIndex) const;
    };

    VnxRotarySlider (VnxRotarySliderType type, uint8_t controlId, juce::LookAndFeel* lookAndFeel, LedStateText ledText);

    uint8_t getControlId() const override { return controlId; }
    uint16_t getCurrentValue() const override;
    juce::String getCurrentValueText() const override;

    // Always the current step's text; whatever setTooltip() was given is not shown.
    juce::String getTooltip() override { return getCurrentValueText(); }

    VnxRotarySliderType getType() const { return type; }
    // One frame of the type's film strip, decoded when first shown; null when it cannot be had.
    juce::Image getFrame (int frame) const;

    // LED centres as fractions of the knob's width and height, and the hit radius around them.
    const std::vector<juce::Point<float>>& getLedPositions() const { return ledPositions; }
    float getLedRadius() const { return ledRadius; }

    // The film strip frame that a value shows.
    int frameForValue (double value) const;

    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

private:
    int findLedAt (juce::Point<float> position) const;

    std::vector<juce::Point<float>> ledPositions;
    LedStateText ledText;
    float ledRadius = 0.0f;
    VnxRotarySliderType type;
    uint8_t controlId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VnxRotarySlider)
};
