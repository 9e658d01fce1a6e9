#pragma once

#include "ui/VnxPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The waiting overlay: darkens the panel below the top bar and shows a looping animation with a
// one-line message beside it (and an optional smaller line under the message), clear of its
// spokes. The editor sets the message, shows it and runs its timer.
class VnxLoadingDialog : public juce::Component,
                         public juce::Timer
{
public:
    VnxLoadingDialog();
    ~VnxLoadingDialog() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    static constexpr int FramePeriodMs = 41; // about 24 frames a second
    static constexpr int FrameSize = 512;    // the strip's frames are square
    static inline const juce::Colour veilColour { VnxPalette::veil };
    static inline const juce::Colour messageColour { VnxPalette::lightText };

    juce::String message;
    juce::String detail; // a second, smaller line under the message; empty for none
    int32_t currentFrame = 0;
    int32_t lastFrame = -1;

    // Where the animation frame goes, for the overlay's size.
    juce::Rectangle<int> animationBounds() const;
    // Where the message and the detail go: right of the animation, left-aligned, together
    // centred on its height.
    juce::Rectangle<int> messageBounds() const;
    juce::Rectangle<int> detailBounds() const;
    juce::Font messageFont() const;
    juce::Font detailFont() const;

private:
    const juce::Image& frameToShow();

    bool stopping = false;
    juce::Image shownFrame;
    int shownFrameIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VnxLoadingDialog)
};
