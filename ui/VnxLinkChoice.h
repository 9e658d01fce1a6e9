#pragma once

#include "ui/controls/VnxDropDownBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The top bar's "Link" choice: Off, or a group whose instances of this process move together.
class VnxLinkChoice : public juce::Component
{
public:
    // names[0] is Off; a pick calls onPick with the index of the name picked.
    VnxLinkChoice (const juce::StringArray& names, juce::LookAndFeel* lookAndFeel);

    std::function<void (int group)> onPick;

    // Shows a group without calling onPick (a restore changed it).
    void show (int group);
    int shown() const { return box.getSelectedItemIndex(); }

    VnxDropDownBox& getBox() { return box; }

    void resized() override;

    static inline const juce::String LabelText { "Link" };

private:
    juce::Label label { "LinkLabel", LabelText };
    VnxDropDownBox box;
};
