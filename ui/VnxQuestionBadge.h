#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The top bar's mark for questions waiting anywhere in the process: an amber pill with a "?" and
// their number, hidden while there are none. Clicking it runs onClick (the window opens its
// session view, where each question can be answered). Message thread only.
class VnxQuestionBadge : public juce::Button
{
public:
    VnxQuestionBadge();

    // Shows the number, or hides the mark for 0.
    void setCount (int questionsWaiting);
    int getCount() const noexcept { return count; }

    // "?" and the number, as drawn.
    juce::String text() const { return "? " + juce::String (count); }

    static juce::String tooltipFor (int questionsWaiting);

private:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    int count = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VnxQuestionBadge)
};
