#pragma once

#include "ui/VnxPalette.h"
#include "ui/controls/VnxDropDownBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

// The overlay in which the user chooses where the hub runs and how large the window is. Each
// showing reads the stored settings; Save writes what changed and reports it to the editor.
class VnxSettingsDialog : public juce::Component,
                          public juce::Button::Listener,
                          public juce::ComboBox::Listener,
                          public juce::TextEditor::Listener
{
public:
    using ResultCallback = std::function<void (bool saved, const std::map<juce::String, juce::String>& changes)>;

    explicit VnxSettingsDialog (juce::LookAndFeel* lookAndFeel = nullptr);
    ~VnxSettingsDialog() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void textEditorTextChanged (juce::TextEditor& editor) override;

    // Four decimal numbers from 0 to 255 without leading zeros, separated by dots.
    static bool isCorrectIpAddress (const juce::String& text);

    static inline const juce::Colour veilColour { VnxPalette::veil };

    // Called once for each press of Save (true, with what changed) or Close (false).
    ResultCallback resultCallback;

    juce::TextButton saveButton { "Save" };
    juce::TextButton closeButton { "Close" };
    juce::TextEditor ipAddressEditor;
    juce::Label hubLocationLabel { {}, "Select Hardware Hub Location" };
    juce::Label ipAddressLabel { {}, "Enter remote IP address" };
    juce::Label ipAddressErrorLabel { {}, "Please specify a correct IP address" };
    juce::Label uiSizeLabel { {}, "UI Size" };
    juce::Label versionLabel { {}, JucePlugin_VersionString };
    VnxDropDownBox hubLocationBox;
    VnxDropDownBox uiSizeBox;

private:
    void report (bool saved, const std::map<juce::String, juce::String>& changes);

    juce::String storedHubLocation;
    juce::String storedIpAddress;
    juce::String storedWindowResolution;
    float selectedSizeId = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VnxSettingsDialog)
};
