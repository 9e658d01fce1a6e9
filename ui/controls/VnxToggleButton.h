#pragma once

#include "ui/controls/VnxControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

// An on/off hardware switch drawn from three shared pictures. Only the round cap in the middle
// takes clicks, judged by where the mouse last moved rather than where it was pressed.
class VnxToggleButton : public juce::Button,
                        public VnxIdControl
{
public:
    explicit VnxToggleButton (uint8_t controlId);

    // The pictures belong to the caller and must outlive the button.
    void setImages (const juce::Image* off, const juce::Image* down, const juce::Image* on);

    uint8_t getControlId() const override { return controlId; }
    uint16_t getCurrentValue() const override { return getToggleState() ? 1 : 0; }

    // Inside the cap: closer than 0.32 of the button's size to its centre (an ellipse on a
    // button that is not square).
    bool isInActiveCircle (juce::Point<float> position) const;

    void mouseMove (const juce::MouseEvent& event) override;

protected:
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void internalClickCallback (const juce::ModifierKeys& modifiers) override;

private:
    uint8_t controlId;
    juce::Point<float> lastMousePosition;
    const juce::Image* offImage = nullptr;
    const juce::Image* downImage = nullptr;
    const juce::Image* onImage = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VnxToggleButton)
};
