/*
 * Paints a pill with a question mark and a count that acts as a button. setCount drives it: the
 * stored count, the tooltip and the visibility change together, and the badge stays hidden until a
 * count above 0 arrives.
 */
#include "ui/VnxQuestionBadge.h"

#include "ui/VnxPalette.h"

VnxQuestionBadge::VnxQuestionBadge()
    : juce::Button ("RecallQuestions")
{
    setVisible (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::String VnxQuestionBadge::tooltipFor (int questionsWaiting)
{
    return juce::String (questionsWaiting) + (questionsWaiting == 1 ? " recall question waits" : " recall questions wait") + " in this session. Click to see and answer them.";
}

void VnxQuestionBadge::setCount (int questionsWaiting)
{
    // A negative count is stored as 0 and so hides the badge.
    count = juce::jmax (0, questionsWaiting);
    setTooltip (tooltipFor (count));
    setVisible (count > 0);
    repaint();
}

void VnxQuestionBadge::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto box = getLocalBounds().toFloat().reduced (1.0f);
    auto colour = VnxPalette::attention;
    if (down)
        colour = colour.darker (0.3f);
    else if (highlighted)
        colour = colour.brighter (0.2f);

    g.setColour (colour);
    // A radius of half the height makes the ends round.
    g.fillRoundedRectangle (box, box.getHeight() * 0.5f);
    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (box.getHeight() * 0.7f, juce::Font::bold));
    g.drawText (text(), box, juce::Justification::centred, false);
}
