/*
 * Pairs a caption with a drop-down of group names and passes the user's picks on through onPick.
 */
#include "ui/VnxLinkChoice.h"

VnxLinkChoice::VnxLinkChoice (const juce::StringArray& names, juce::LookAndFeel* lookAndFeel)
    : box (0, lookAndFeel)
{
    label.setJustificationType (juce::Justification::centredRight);
    label.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.8f));
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);

    // IDs start at 1, while onPick and show use the zero-based index.
    for (int i = 0; i < names.size(); ++i)
        box.addItem (names[i], i + 1);
    box.setSelectedItemIndex (0, juce::dontSendNotification);
    box.setTooltip ("Instances of this session in the same group move together");
    box.onChange = [this] {
        if (onPick != nullptr)
            onPick (box.getSelectedItemIndex());
    };
    addAndMakeVisible (box);
}

// Without a notification, so a restored group does not come back through onPick as a pick.
void VnxLinkChoice::show (int group)
{
    box.setSelectedItemIndex (group, juce::dontSendNotification);
}

void VnxLinkChoice::resized()
{
    auto area = getLocalBounds();
    label.setFont (juce::Font ((float) area.getHeight() * 0.45f));
    // The caption takes 30 percent: at 200 pixels, 60, leaving 140 for the box.
    label.setBounds (area.removeFromLeft (area.getWidth() * 30 / 100));
    box.setBounds (area);
}
