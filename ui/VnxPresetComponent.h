#pragma once

#include "settings/VnxPresetHandler.h"
#include "ui/controls/VnxDropDownBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The preset bar: a box listing the presets (folders as sub-menus) and a save button that asks
// for a file in the system's save dialog.
class VnxPresetComponent : public juce::Component,
                           public juce::Button::Listener,
                           public juce::ComboBox::Listener,
                           private VnxPresetLibrary::Listener
{
public:
    VnxPresetComponent (VnxPresetHandler& presetHandler, juce::LookAndFeel* lookAndFeel);
    ~VnxPresetComponent() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    // Rebuilds the list from the names the handler last read and selects its first entry,
    // without applying it. Touches no disk.
    void fillPresetList();

    // What opening the menu does: brings the list up to the names last read (when they changed),
    // keeping what the box shows, and has the library's thread read the folder again; when that
    // finds other names, the list follows while the menu is closed. Touches no disk.
    void refreshPresetList();

    // Shows the last part of a preset name ("Bass/Deep*" shows "Deep*"), selecting the entry
    // that has exactly that text, if any. A text without any part changes nothing.
    void setDisplayedPresetText (const juce::String& text);

    // What the save dialog returned: saves there, or does nothing for an empty file name. A
    // name without the preset extension gets it, and when a file of that name exists already
    // the user is asked first (the dialog only asked about the name without it).
    void saveChosenFile (const juce::File& file);

    // How a failed save is reported; the message box by default. Tests replace it.
    std::function<void (const juce::String& title, const juce::String& message)> showError;

    static inline const juce::String SaveErrorTitle { "Error" };
    static inline const juce::String SaveErrorMessage { "An error occurred during the save operation." };

    // The question whether to replace an existing preset file, over the whole window in the
    // style of the settings dialog; it answers once, through its callback, and goes away.
    class ReplaceQuestion : public juce::Component
    {
    public:
        ReplaceQuestion (const juce::StringArray& fileNames, juce::LookAndFeel* lookAndFeel, std::function<void (bool replace)> answer);

        // "\"a\" already exists. Do you want to replace it?", or for two files "\"a\" and \"b\"
        // already exist. Do you want to replace them?"
        static juce::String questionText (const juce::StringArray& fileNames);
        ~ReplaceQuestion() override;

        void paint (juce::Graphics& g) override;
        void resized() override;
        bool keyPressed (const juce::KeyPress& key) override;

        juce::Label message;
        juce::TextButton replaceButton { "Replace" };
        juce::TextButton cancelButton { "Cancel" };

    private:
        void finish (bool replace);

        std::function<void (bool)> answer;
    };

    // Asks in that question whether to replace the named files; onReplace runs only on yes. A
    // question on show is replaced (and never answered).
    void askToReplace (const juce::StringArray& fileNames, std::function<void()> onReplace);

    // The question on show, if any.
    ReplaceQuestion* getReplaceQuestion() const { return replaceQuestion.get(); }

    // What the two entries at the end of the menu do; set by the window, which knows the
    // processor. An entry without an action is shown disabled.
    std::function<void()> onExportRecallSheet;
    std::function<void()> onCopySettingsText;
    std::function<void()> onShowSession;

    // A/B compare and undo, set by the window like the entries above: the "A | B" switch, the
    // copies (menu entries after the presets) and the two small undo/redo buttons.
    std::function<void()> onSwitchSetting;
    std::function<void()> onCopyAToB;
    std::function<void()> onCopyBToA;
    std::function<void()> onUndo;
    std::function<void()> onRedo;

    // The switch shows the active setting (lit for B); the buttons are enabled when there is
    // something to undo or redo.
    void showEditState (bool settingBActive, bool canUndo, bool canRedo);

    static inline const juce::String SwitchSettingText { "A | B" };
    static inline const juce::String CopyAToBText { "Copy A to B" };
    static inline const juce::String CopyBToAText { "Copy B to A" };
    static inline const juce::String UndoTooltip { "Undo (Ctrl+Z)" };
    static inline const juce::String RedoTooltip { "Redo (Ctrl+Shift+Z)" };
    static constexpr int CopyAToBItemId = -4;
    static constexpr int CopyBToAItemId = -5;

    static inline const juce::String ExportRecallSheetText { "Export Recall Sheet..." };
    static inline const juce::String CopySettingsTextText { "Copy Settings as Text" };
    static inline const juce::String ShowSessionText { "Session..." };

    // The entries' item IDs: negative, so never a preset's (those count up from 1), and never
    // part of the box's items, so picking one keeps its selection and text.
    static constexpr int ExportRecallSheetItemId = -1;
    static constexpr int CopySettingsTextItemId = -2;
    static constexpr int ShowSessionItemId = -3;

    // The preset box; it asks for the list to be brought up to date each time its menu opens,
    // and ends its menu with entries that act instead of selecting.
    class PresetBox : public VnxDropDownBox
    {
    public:
        using VnxDropDownBox::VnxDropDownBox;
        void showPopup() override;

        // The menu as it opens: the presets (the selected one ticked), then the actions.
        juce::PopupMenu menuToShow();

        // What a pick in that menu does: an action's ID runs it, a preset's selects it (and so
        // loads it), 0 (dismissed) does nothing.
        void menuFinished (int result);

        struct Action
        {
            int itemId;
            juce::String text;
            std::function<void()> run;
        };
        std::function<void()> beforePopup;
        std::function<std::vector<Action>()> actions;
    };

    juce::DrawableButton presetSaveButton { "PresetSaveButton", juce::DrawableButton::ImageOnButtonBackground };
    PresetBox presetBox;
    juce::TextButton settingSwitch { SwitchSettingText };
    juce::DrawableButton undoButton { "UndoButton", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton redoButton { "RedoButton", juce::DrawableButton::ImageOnButtonBackground };

private:
    // Selects, without applying it, the entry whose full name is path; false when none has.
    bool selectEntryWithPath (const juce::String& path);

    void presetListChanged() override;
    void showLastReadNames(); // keeps what the box shows
    void save (const juce::File& file);

    VnxPresetHandler& presetHandler;
    juce::FileChooser fileChooser;
    juce::LookAndFeel* const windowLookAndFeel;
    uint64_t listedVersion = 0; // of the names the box was last filled with
    std::unique_ptr<ReplaceQuestion> replaceQuestion;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VnxPresetComponent)
};
