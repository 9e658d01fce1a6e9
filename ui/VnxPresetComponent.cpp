/*
 * Loads a picked preset, saves to a chosen file, and passes A/B, undo and menu actions on to
 * callbacks set from outside. Names come from the handler's last read; the library's thread
 * announces a new read through presetListChanged, which posts to the message thread, where a
 * version number decides whether the box is refilled. A pick goes from menuFinished through JUCE's
 * change notice to comboBoxChanged, which loads it, so code that merely updates the box selects
 * without a notice. A save passes from the dialog through saveChosenFile, which may ask first, to
 * save.
 */
#include "ui/VnxPresetComponent.h"

#include "ui/EarlierSettingsMenu.h"
#include "ui/Icons.h"
#include "ui/VnxPalette.h"

VnxPresetComponent::VnxPresetComponent (VnxPresetHandler& handler, juce::LookAndFeel* lookAndFeel)
    : presetBox (0, lookAndFeel)
    , presetHandler (handler)
    , fileChooser ("Save Preset", VnxPresetHandler::DefaultDirectory(), "*" + VnxPresetHandler::PresetFileExtension, true)
    , windowLookAndFeel (lookAndFeel)
{
    showError = [] (const juce::String& title, const juce::String& message) {
        juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    };

    if (auto disk = Icons::createDrawable (Icons::DiskIconSvg))
        presetSaveButton.setImages (disk.get());

    presetBox.beforePopup = [this] { refreshPresetList(); };
    // Builds the list afresh on each call, so callbacks set after construction are picked up.
    presetBox.actions = [this] {
        return std::vector<PresetBox::Action> { { CopyAToBItemId, CopyAToBText, onCopyAToB },
                                                { CopyBToAItemId, CopyBToAText, onCopyBToA },
                                                { ExportRecallSheetItemId, ExportRecallSheetText, onExportRecallSheet },
                                                { CopySettingsTextItemId, CopySettingsTextText, onCopySettingsText },
                                                { ShowSessionItemId, ShowSessionText, onShowSession } };
    };
    presetSaveButton.addListener (this);
    presetBox.addListener (this);
    addAndMakeVisible (presetBox);
    addAndMakeVisible (presetSaveButton);

    // The buttons call whatever the window set, when they are clicked.
    settingSwitch.setClickingTogglesState (false);
    settingSwitch.setColour (juce::TextButton::textColourOnId, VnxPalette::lit); // B active
    settingSwitch.setTooltip ("Switch between settings A and B");
    settingSwitch.onClick = [this] {
        if (onSwitchSetting)
            onSwitchSetting();
    };
    // The framework dims a disabled button's picture: nothing to undo or redo.
    for (auto [button, svg] : { std::pair { &undoButton, &Icons::UndoIconSvg }, std::pair { &redoButton, &Icons::RedoIconSvg } })
        if (auto arrow = Icons::createDrawable (*svg))
            button->setImages (arrow.get());
    undoButton.setTooltip (UndoTooltip);
    undoButton.onClick = [this] {
        if (onUndo)
            onUndo();
    };
    redoButton.setTooltip (RedoTooltip);
    redoButton.onClick = [this] {
        if (onRedo)
            onRedo();
    };
    for (auto* button : std::initializer_list<juce::Button*> { &settingSwitch, &undoButton, &redoButton })
    {
        button->setWantsKeyboardFocus (false); // the window keeps the focus, for Ctrl+Z
        addAndMakeVisible (*button);
    }
    showEditState (false, false, false);

    // The window opens with the names last read; the library's thread reads the folder and the
    // list follows.
    presetHandler.getLibrary().addListener (this);
    fillPresetList();
    presetHandler.refreshPresetNames();
}

VnxPresetComponent::~VnxPresetComponent()
{
    // The library calls in from its own thread, so this goes first; a message already posted by
    // presetListChanged finds its SafePointer empty once the component is gone.
    presetHandler.getLibrary().removeListener (this);
    // The question may be a child of the window but is owned here, and its callback captures this:
    // it must not outlive the component.
    replaceQuestion.reset();
    presetBox.removeListener (this);
    presetSaveButton.removeListener (this);
}

void VnxPresetComponent::resized()
{
    presetBox.setBoundsRelative (0.0f, 0.0f, 0.6f, 1.0f);
    settingSwitch.setBoundsRelative (0.613f, 0.0f, 0.13f, 1.0f);
    undoButton.setBoundsRelative (0.756f, 0.0f, 0.07f, 1.0f);
    redoButton.setBoundsRelative (0.836f, 0.0f, 0.07f, 1.0f);
    presetSaveButton.setBoundsRelative (0.913f, 0.0f, 0.08f, 1.0f);
}

void VnxPresetComponent::showEditState (bool settingBActive, bool canUndo, bool canRedo)
{
    // Without a notice, because JUCE treats a notified state change as a click: onClick would run
    // and ask for another switch.
    settingSwitch.setToggleState (settingBActive, juce::dontSendNotification);
    settingSwitch.setTooltip (settingBActive ? "Setting B is active: switch to A" : "Setting A is active: switch to B");
    undoButton.setEnabled (canUndo);
    redoButton.setEnabled (canRedo);
}

void VnxPresetComponent::PresetBox::showPopup()
{
    // Has to come before menuToShow, which builds the menu from the box's items as they are then.
    if (beforePopup)
        beforePopup();

    // The framework's pop-up would select whatever was picked; this one runs the actions
    // instead.
    if (! showMenu (menuToShow(), [] (VnxDropDownBox& box, int result) { static_cast<PresetBox&> (box).menuFinished (result); }))
        VnxDropDownBox::showPopup();
}

juce::PopupMenu VnxPresetComponent::PresetBox::menuToShow()
{
    // The labels change the text in this copy of the menu, sub-menus included; the box's items
    // keep their paths, by which comboBoxChanged loads.
    auto menu = menuWithSelectionTicked();
    for (juce::PopupMenu::MenuItemIterator item (menu, true); item.next();)
        if (item.getItem().itemID > 0)
            if (const auto label = EarlierSettingsMenu::label (getItemPath (indexOfItemId (item.getItem().itemID))); label.isNotEmpty())
                item.getItem().text = label;

    if (actions)
    {
        menu.addSeparator();
        for (const auto& action : actions())
            menu.addItem (action.itemId, action.text, action.run != nullptr);
    }
    return menu;
}

void VnxPresetComponent::PresetBox::menuFinished (int result)
{
    // Ends the box's open state even when nothing was picked; while isPopupActive stays true,
    // presetListChanged leaves the list alone.
    hidePopup();
    if (result == 0)
        return;

    if (result < 0)
    {
        // The list is built again, so the callback set now is the one that runs: -4 finds
        // CopyAToBItemId and calls onCopyAToB. An ID without a match does nothing.
        if (actions)
            for (const auto& action : actions())
                if (action.itemId == result && action.run)
                    return action.run();
        return;
    }

    // Sends JUCE's change notice, which arrives in comboBoxChanged and loads the preset. Picking
    // the entry already selected and shown sends none, so it does not load again.
    setSelectedId (result);
}

void VnxPresetComponent::fillPresetList()
{
    // Without a notice: a queued one would arrive after the entry to show has been selected and
    // apply that preset again.
    presetBox.clear (juce::dontSendNotification);

    // Taken before the names: if the library's thread publishes a new list between the two calls,
    // the box is merely refilled once more later. The other way round, old names could be filed
    // under the new version and the update missed.
    listedVersion = presetHandler.presetNamesVersion();
    presetBox.setItemTexts (EarlierSettingsMenu::newestFirst (presetHandler.getPresetNames()));
    presetBox.generateMenuItemTree();
    presetBox.setSelectedItemIndex (0, juce::dontSendNotification);
}

void VnxPresetComponent::refreshPresetList()
{
    presetHandler.refreshPresetNames();
    showLastReadNames();
}

void VnxPresetComponent::showLastReadNames()
{
    if (presetHandler.presetNamesVersion() == listedVersion)
        return;

    // Read before fillPresetList, which clears the box and selects its first entry. A text that is
    // no entry, such as "Deep*", gives index -1 and an empty path, so the text itself is put back
    // below.
    const auto index = presetBox.getSelectedItemIndex();
    const auto selectedPath = index >= 0 ? presetBox.getItemPath (index) : juce::String();
    const auto shownText = presetBox.getText();

    fillPresetList();
    if (! selectEntryWithPath (selectedPath))
        presetBox.setText (shownText, juce::dontSendNotification);
}

bool VnxPresetComponent::selectEntryWithPath (const juce::String& path)
{
    // An empty path stands for no selection. Full paths are compared because "Bass/Deep" and
    // "Lead/Deep" end in the same text.
    if (path.isEmpty())
        return false;

    for (int i = 0; i < presetBox.getNumItems(); ++i)
    {
        if (presetBox.getItemPath (i) == path)
        {
            presetBox.setSelectedItemIndex (i, juce::dontSendNotification);
            return true;
        }
    }
    return false;
}

void VnxPresetComponent::presetListChanged()
{
    // On the library's thread: only posted from here. An open menu keeps its entries; the next
    // opening shows the new ones.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<VnxPresetComponent> (this)] {
        // When an open menu makes this skip, listedVersion stays behind, and that difference is
        // what makes the next opening refill the list.
        if (safeThis != nullptr && ! safeThis->presetBox.isPopupActive())
            safeThis->showLastReadNames();
    });
}

void VnxPresetComponent::setDisplayedPresetText (const juce::String& text)
{
    const auto parts = VnxDropDownBox::splitText (text);
    if (parts.isEmpty())
        return;
    presetBox.setText (parts[parts.size() - 1], juce::dontSendNotification);
}

void VnxPresetComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &presetBox)
        return;

    const auto index = presetBox.getSelectedItemIndex();
    if (index < 0)
        return;

    presetHandler.loadPreset (presetBox.getItemPath (index).trimEnd());
}

void VnxPresetComponent::buttonClicked (juce::Button* button)
{
    if (button != &presetSaveButton)
        return;

    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::warnAboutOverwriting;
    // Returns at once; the chooser is a member because it has to live until the dialog is closed,
    // and the SafePointer covers a component deleted in the meantime.
    fileChooser.launchAsync (flags, [safeThis = juce::Component::SafePointer<VnxPresetComponent> (this)] (const juce::FileChooser& chooser) {
        if (safeThis != nullptr)
            safeThis->saveChosenFile (chooser.getResult());
    });
}

void VnxPresetComponent::saveChosenFile (const juce::File& chosen)
{
    if (chosen.getFileName().isEmpty())
        return; // cancelled

    // A dialog that does not add the extension would leave a file the list never shows.
    const auto file = VnxPresetHandler::fileToSaveAs (chosen);
    // An unchanged name was already confirmed in the dialog. A chosen "Deep" that becomes "Deep"
    // plus the extension was not, so it is asked about if that file exists.
    if (file != chosen && file.exists())
        askToReplace ({ file.getFileName() }, [this, file] { save (file); });
    else
        save (file);
}

void VnxPresetComponent::save (const juce::File& file)
{
    if (! presetHandler.savePreset (file))
    {
        if (showError)
            showError (SaveErrorTitle, SaveErrorMessage);
        return;
    }

    // The menu's entries carry trimmed names ("Bass/ Deep " is listed as "Bass/Deep"); a saved
    // name that still finds no entry is only shown.
    fillPresetList();
    const auto name = VnxPresetHandler::presetNameForFile (file);
    // fillPresetList has just selected the first entry, so the saved name must be selected or at
    // least shown in its place.
    if (! selectEntryWithPath (VnxDropDownBox::splitText (name).joinIntoString ("/")))
        setDisplayedPresetText (name);
}

void VnxPresetComponent::askToReplace (const juce::StringArray& fileNames, std::function<void()> onReplace)
{
    // Falls back to the top-level component, which is this one itself when it has no parent, so
    // parent is never null.
    auto* window = findParentComponentOfClass<juce::AudioProcessorEditor>();
    auto* parent = window != nullptr ? static_cast<juce::Component*> (window) : getTopLevelComponent();

    replaceQuestion = std::make_unique<ReplaceQuestion> (fileNames, windowLookAndFeel, [this, onReplace = std::move (onReplace)] (bool replace) {
        // The answered question (hidden) goes once its button's click has returned.
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<VnxPresetComponent> (this)] {
            // onReplace may have asked a new question by now; that one is visible and must stay.
            if (safeThis != nullptr && safeThis->replaceQuestion != nullptr && ! safeThis->replaceQuestion->isVisible())
                safeThis->replaceQuestion.reset();
        });
        if (replace && onReplace)
            onReplace();
    });
    replaceQuestion->setBounds (parent->getLocalBounds());
    replaceQuestion->setAlwaysOnTop (true);
    parent->addAndMakeVisible (*replaceQuestion);
    // Comes after the question is shown, since JUCE gives focus to visible components; without it
    // Escape would not reach keyPressed.
    replaceQuestion->grabKeyboardFocus();
}

juce::String VnxPresetComponent::ReplaceQuestion::questionText (const juce::StringArray& fileNames)
{
    juce::StringArray quoted;
    for (const auto& name : fileNames)
        quoted.add ("\"" + name + "\"");

    if (quoted.size() == 1)
        return quoted[0] + " already exists. Do you want to replace it?";
    // Three names give "a", "b" and "c": the last is taken off and the rest are joined by commas.
    // At least one name is expected.
    const auto last = quoted[quoted.size() - 1];
    quoted.remove (quoted.size() - 1);
    return quoted.joinIntoString (", ") + " and " + last + " already exist. Do you want to replace them?";
}

VnxPresetComponent::ReplaceQuestion::ReplaceQuestion (const juce::StringArray& fileNames, juce::LookAndFeel* lookAndFeel, std::function<void (bool)> onAnswer)
    : answer (std::move (onAnswer))
{
    message.setText (questionText (fileNames), juce::dontSendNotification);
    message.setBorderSize ({ 0, 0, 0, 0 });
    for (juce::Component* c : std::initializer_list<juce::Component*> { &message, &replaceButton, &cancelButton })
    {
        c->setLookAndFeel (lookAndFeel);
        addAndMakeVisible (c);
    }
    replaceButton.onClick = [this] { finish (true); };
    cancelButton.onClick = [this] { finish (false); };
    setWantsKeyboardFocus (true);
}

VnxPresetComponent::ReplaceQuestion::~ReplaceQuestion()
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &message, &replaceButton, &cancelButton })
        c->setLookAndFeel (nullptr);
}

void VnxPresetComponent::ReplaceQuestion::paint (juce::Graphics& g)
{
    g.fillAll (VnxPalette::veil);
}

void VnxPresetComponent::ReplaceQuestion::resized()
{
    // Where the settings dialog has its text fields and its Save and Close buttons.
    message.setBoundsRelative (0.05f, 0.255f, 0.8f, 0.15f);
    replaceButton.setBoundsRelative (0.88f, 0.76f, 0.05f, 0.18f);
    cancelButton.setBoundsRelative (0.94f, 0.76f, 0.05f, 0.18f);
}

bool VnxPresetComponent::ReplaceQuestion::keyPressed (const juce::KeyPress& key)
{
    // Escape counts as Cancel; other keys are reported as unused, so JUCE offers them to the
    // parent.
    if (key == juce::KeyPress::escapeKey)
    {
        finish (false);
        return true;
    }
    return false;
}

void VnxPresetComponent::ReplaceQuestion::finish (bool replace)
{
    if (answer == nullptr)
        return; // answered already
    // Hidden before the callback, because the clean-up posted by askToReplace deletes the question
    // only when it is hidden.
    setVisible (false);
    // Emptied before the call, so a second click or Escape ends at the check above, and the local
    // copy keeps the callable alive while it runs.
    const auto callback = std::exchange (answer, nullptr);
    callback (replace);
}
