#pragma once

#include "settings/VnxPresetHandler.h"
#include "ui/controls/VnxDropDownBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The preset bar: a box listing the presets (folders as sub-menus) and a save button that asks
// for a file in the system's save dialog.
class VnxPresetComponent : public juce::Component,
                           public juce::Button::Listener,
                           public juce::ComboBox::Listener
{
public:
    VnxPresetComponent (VnxPresetHandler& presetHandler, juce::LookAndFeel* lookAndFeel);
    ~VnxPresetComponent() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    // Rebuilds the list from the handler and selects its first entry, without applying it.
    void fillPresetList();

    // Rebuilds the list from the folder as it is now, keeping what the box shows.
    void refreshPresetList();

    // Shows the last part of a preset name ("Bass/Deep*" shows "Deep*"), selecting the entry
    // that has exactly that text, if any. A text without any part changes nothing.
    void setDisplayedPresetText (const juce::String& text);

    // What the save dialog returned: saves there, or does nothing for an empty file name.
    void saveChosenFile (const juce::File& file);

    // How a failed save is reported; the message box by default. Tests replace it.
    std::function<void (const juce::String& title, const juce::String& message)> showError;

    static inline const juce::String SaveErrorTitle { "Error" };
    static inline const juce::String SaveErrorMessage { "An error occurred during the save operation." };

    // The preset box; it asks for the list to be brought up to date each time its menu opens.
    class PresetBox : public VnxDropDownBox
    {
    public:
        using VnxDropDownBox::VnxDropDownBox;
        void showPopup() override;
        std::function<void()> beforePopup;
    };

    juce::DrawableButton presetSaveButton { "PresetSaveButton", juce::DrawableButton::ImageOnButtonBackground };
    PresetBox presetBox;

private:
    // Selects, without applying it, the entry whose full name is path; false when none has.
    bool selectEntryWithPath (const juce::String& path);

    VnxPresetHandler& presetHandler;
    juce::FileChooser fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VnxPresetComponent)
};
