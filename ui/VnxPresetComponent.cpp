#include "ui/VnxPresetComponent.h"

#include "ui/Icons.h"

VnxPresetComponent::VnxPresetComponent (VnxPresetHandler& handler, juce::LookAndFeel* lookAndFeel)
    : presetBox (0, lookAndFeel)
    , presetHandler (handler)
    , fileChooser ("Save Preset", VnxPresetHandler::DefaultDirectory(), "*" + VnxPresetHandler::PresetFileExtension, true)
{
    showError = [] (const juce::String& title, const juce::String& message) {
        juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    };

    if (auto disk = Icons::createDrawable (Icons::DiskIconSvg))
        presetSaveButton.setImages (disk.get());

    presetBox.beforePopup = [this] { refreshPresetList(); };
    presetSaveButton.addListener (this);
    presetBox.addListener (this);
    addAndMakeVisible (presetBox);
    addAndMakeVisible (presetSaveButton);
    fillPresetList();
}

VnxPresetComponent::~VnxPresetComponent()
{
    presetBox.removeListener (this);
    presetSaveButton.removeListener (this);
}

void VnxPresetComponent::resized()
{
    presetBox.setBoundsRelative (0.0f, 0.0f, 0.9f, 1.0f);
    presetSaveButton.setBoundsRelative (0.913f, 0.0f, 0.08f, 1.0f);
}

void VnxPresetComponent::PresetBox::showPopup()
{
    if (beforePopup)
        beforePopup();
    VnxDropDownBox::showPopup();
}

void VnxPresetComponent::fillPresetList()
{
    // Without a notice: a queued one would arrive after the entry to show has been selected and
    // apply that preset again.
    presetBox.clear (juce::dontSendNotification);

    presetBox.setItemTexts (presetHandler.getPresetNames());
    presetBox.generateMenuItemTree();
    presetBox.setSelectedItemIndex (0, juce::dontSendNotification);
}

void VnxPresetComponent::refreshPresetList()
{
    const auto index = presetBox.getSelectedItemIndex();
    const auto selectedPath = index >= 0 ? presetBox.getItemPath (index) : juce::String();
    const auto shownText = presetBox.getText();

    fillPresetList();
    if (! selectEntryWithPath (selectedPath))
        presetBox.setText (shownText, juce::dontSendNotification);
}

bool VnxPresetComponent::selectEntryWithPath (const juce::String& path)
{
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
    fileChooser.launchAsync (flags, [safeThis = juce::Component::SafePointer<VnxPresetComponent> (this)] (const juce::FileChooser& chooser) {
        if (safeThis != nullptr)
            safeThis->saveChosenFile (chooser.getResult());
    });
}

void VnxPresetComponent::saveChosenFile (const juce::File& file)
{
    if (file.getFileName().isEmpty())
        return; // cancelled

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
    if (! selectEntryWithPath (VnxDropDownBox::splitText (name).joinIntoString ("/")))
        setDisplayedPresetText (name);
}
