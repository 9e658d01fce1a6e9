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

    // What the "Remote" field accepts: text of digits and dots must be a correct IP address;
    // anything else is a host name, which holds at least one letter and only letters, digits,
    // dots and hyphens.
    static bool isAcceptableHubAddress (const juce::String& text);

    // The dialog's one status line, under the address field. A settings file that cannot hold
    // the values (checked at each showing and at Save) is said there and takes precedence;
    // otherwise it shows the text given here (such as the last problem reaching the hub), or
    // nothing for an empty text.
    void setStatusText (const juce::String& text);
    juce::String getStatusText() const { return statusLabel.getText(); }

    // The status line's text for a settings file whose values live in memory only.
    static juce::String settingsNotSavedText (const juce::String& reason);

    static inline const juce::Colour veilColour { VnxPalette::veil };

    // What opening a project does, as the box shows it; the settings file holds "Send" or "Ask".
    static inline const juce::String ProjectRecallSendText { "Send to unit" };
    static inline const juce::String ProjectRecallAskText { "Ask first" };
    static constexpr int ProjectRecallSendId = 1;
    static constexpr int ProjectRecallAskId = 2;
    static inline const juce::String ValuesStepsText { "Steps" };
    static inline const juce::String ValuesMarkingsText { "Panel markings" };
    static constexpr int ValuesStepsId = 1;
    static constexpr int ValuesMarkingsId = 2;
    // Whether the unit's own knobs write automation; the settings file holds "On" or "Off".
    static inline const juce::String UnitKnobsOnText { "Write automation" };
    static inline const juce::String UnitKnobsOffText { "Only move the knobs" };
    static constexpr int UnitKnobsOnId = 1;
    static constexpr int UnitKnobsOffId = 2;
    static inline const juce::String ValuesChangedNote { "Values in the host: applies to plug-ins added or projects opened from now on." };

    // The user area of the display the window is on: sizes that do not fit it are shown but
    // cannot be chosen. Asked at each showing; tests give an area of their own.
    std::function<juce::Rectangle<int>()> displayArea;

    // Called once for each press of Save (true, with what changed) or Close (false).
    ResultCallback resultCallback;

    juce::TextButton saveButton { "Save" };
    juce::TextButton closeButton { "Close" };
    juce::TextEditor ipAddressEditor;
    juce::Label hubLocationLabel { {}, "Select Hardware Hub Location" };
    juce::Label ipAddressLabel { {}, "Enter remote host name or IP address" };
    juce::Label ipAddressErrorLabel { {}, "Please specify a correct host name or IP address" };
    juce::Label uiSizeLabel { {}, "UI Size" };
    juce::Label versionLabel { {}, JucePlugin_VersionString };
    juce::Label statusLabel;
    juce::Label projectRecallLabel { {}, "On project open" };
    juce::Label valuesInHostLabel { {}, "Values in the host" };
    juce::Label unitKnobsLabel { {}, "The unit's knobs" };
    VnxDropDownBox hubLocationBox;
    VnxDropDownBox uiSizeBox;
    VnxDropDownBox projectRecallBox;
    VnxDropDownBox valuesInHostBox;
    VnxDropDownBox unitKnobsBox;

private:
    void report (bool saved, const std::map<juce::String, juce::String>& changes);
    void showStatus();

    juce::String storedHubLocation;
    juce::String storedIpAddress;
    juce::String storedWindowResolution;
    int selectedSizeId = 1;
    int shownSizeId = 0;                             // the size selected when the dialog was shown: the window's own
    juce::String sizeNote;                           // why the window is not at the stored size
    juce::String valuesNote;                         // a changed "Values in the host" applies to instances made later
    int storedProjectRecallId = ProjectRecallSendId; // as shown at the last showing
    int storedValuesInHostId = ValuesStepsId;
    int storedUnitKnobsId = UnitKnobsOnId;
    juce::String settingsFileProblem; // takes precedence on the status line, then valuesNote, then sizeNote
    juce::String givenStatusText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VnxSettingsDialog)
};
