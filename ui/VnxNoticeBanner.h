#pragma once

#include "ui/VnxPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A short notice over the top of the panel that goes away by itself: something the user should
// know (a unit the hub refused) that does not stop the panel from working, unlike the waiting
// overlay. It lets the mouse through to the controls below.
class VnxNoticeBanner : public juce::Component,
                        private juce::Timer
{
public:
    VnxNoticeBanner();
    ~VnxNoticeBanner() override;

    // Shows the text for the given time, replacing any notice shown now.
    void show (const juce::String& text, int durationMs = DefaultDurationMs);
    void dismiss();

    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override;

    static constexpr int DefaultDurationMs = 6000;
    static inline const juce::Colour backgroundColour { VnxPalette::veil };
    static inline const juce::Colour textColour { VnxPalette::lightText };

private:
    void timerCallback() override;

    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VnxNoticeBanner)
};
