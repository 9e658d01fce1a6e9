/*
 * Shows the stored settings for editing and, on Save, writes those that changed and reports them
 * through resultCallback. Each time the dialog becomes visible, visibilityChanged() reloads the
 * settings, fills the controls and remembers the stored values; buttonClicked() compares the
 * controls with those values to decide what to write. It must therefore have been shown before a
 * press of Save means anything. Several messages share one status label, and showStatus() picks
 * the one that matters most. Neither button hides the dialog: both end in report().
 */
#include "ui/VnxSettingsDialog.h"

#include "hub/HubAddress.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "ui/VnxGlobalDimensions.h"

namespace
{
    const juce::String Local { "Local" };
    const juce::String Remote { "Remote" };
} // namespace

VnxSettingsDialog::VnxSettingsDialog (juce::LookAndFeel* lookAndFeel)
    : hubLocationBox (0, lookAndFeel)
    , uiSizeBox (0, lookAndFeel)
    , projectRecallBox (0, lookAndFeel)
    , valuesInHostBox (0, lookAndFeel)
    , unitKnobsBox (0, lookAndFeel)
{
    // Kept as a function and asked at each showing, since the window may have moved to another
    // screen in the meantime.
    displayArea = [this] { return VnxGlobalDimensions::displayAreaFor (this); };

    for (auto* label : { &hubLocationLabel, &ipAddressLabel, &ipAddressErrorLabel, &uiSizeLabel, &versionLabel, &statusLabel, &projectRecallLabel, &valuesInHostLabel, &unitKnobsLabel })
        label->setBorderSize ({ 0, 0, 0, 0 });
    ipAddressErrorLabel.setColour (juce::Label::textColourId, juce::Colours::red);

    // With `false` a label sits above its component instead of to its left. An attached label
    // follows its component's position and visibility, which is why resized() places only the
    // components.
    hubLocationLabel.attachToComponent (&hubLocationBox, false);
    ipAddressLabel.attachToComponent (&ipAddressEditor, false);
    uiSizeLabel.attachToComponent (&uiSizeBox, false);
    projectRecallLabel.attachToComponent (&projectRecallBox, false);
    valuesInHostLabel.attachToComponent (&valuesInHostBox, false);
    unitKnobsLabel.attachToComponent (&unitKnobsBox, false);

    // The order of these two items matters: other methods tell them apart by index, 0 for Local
    // and 1 for Remote. Their texts matter too, as Save stores the text itself.
    hubLocationBox.addItem (Local, 1);
    hubLocationBox.addItem (Remote, 2);
    for (const auto& choice : VnxGlobalDimensions::Choices)
        uiSizeBox.addItem (choice.label, choice.itemId);
    projectRecallBox.addItem (ProjectRecallSendText, ProjectRecallSendId);
    projectRecallBox.addItem (ProjectRecallAskText, ProjectRecallAskId);
    valuesInHostBox.addItem (ValuesStepsText, ValuesStepsId);
    valuesInHostBox.addItem (ValuesMarkingsText, ValuesMarkingsId);
    unitKnobsBox.addItem (UnitKnobsOnText, UnitKnobsOnId);
    unitKnobsBox.addItem (UnitKnobsOffText, UnitKnobsOffId);

    // The combo boxes are not in this list because they received the look in their constructors.
    // The destructor goes through the same list, so a component added here must be added there.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &saveButton, &closeButton, &ipAddressEditor, &hubLocationLabel,
                                                                        &ipAddressLabel, &uiSizeLabel, &versionLabel, &statusLabel, &projectRecallLabel, &valuesInHostLabel, &unitKnobsLabel })
        c->setLookAndFeel (lookAndFeel);

    saveButton.addListener (this);
    closeButton.addListener (this);
    hubLocationBox.addListener (this);
    uiSizeBox.addListener (this);
    valuesInHostBox.addListener (this);
    ipAddressEditor.addListener (this);

    for (auto* c : std::initializer_list<juce::Component*> { &hubLocationBox, &hubLocationLabel, &saveButton, &closeButton, &uiSizeLabel, &uiSizeBox, &versionLabel, &projectRecallBox, &projectRecallLabel,
                                                             &valuesInHostBox, &valuesInHostLabel, &unitKnobsBox, &unitKnobsLabel })
        addAndMakeVisible (c);
    // These start hidden: the address controls appear when Remote is chosen, the status line when
    // there is something to say.
    addChildComponent (ipAddressLabel);
    addChildComponent (ipAddressEditor);
    addChildComponent (ipAddressErrorLabel);
    addChildComponent (statusLabel);
}

VnxSettingsDialog::~VnxSettingsDialog()
{
    // The look belongs to the caller and may not outlive these components, so they drop their
    // pointers to it first.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &saveButton, &closeButton, &ipAddressEditor, &hubLocationLabel,
                                                                        &ipAddressLabel, &uiSizeLabel, &versionLabel, &statusLabel, &projectRecallLabel, &valuesInHostLabel, &unitKnobsLabel })
        c->setLookAndFeel (nullptr);
}

// Stricter than isAcceptableHubAddress(), which also takes host names and is the one the address
// editor is checked with.
bool VnxSettingsDialog::isCorrectIpAddress (const juce::String& text)
{
    return HubAddress::isValidIpv4 (text.toStdString());
}

bool VnxSettingsDialog::isAcceptableHubAddress (const juce::String& text)
{
    // The link's own rule: an IPv4 address exactly as before, or a host name.
    return HubAddress::isValid (text.toStdString());
}

juce::String VnxSettingsDialog::settingsNotSavedText (const juce::String& reason)
{
    return "Settings file cannot be written: changes last until the host quits (" + reason + ")";
}

// The text is kept even while a more important message covers it, and shows again once that
// message is cleared.
void VnxSettingsDialog::setStatusText (const juce::String& text)
{
    givenStatusText = text;
    showStatus();
}

// A settings file that cannot be written comes first, then the note on changed value texts, then
// the one on the window size, and last the text given from outside. Must be called after a change
// to any of the four, as nothing else updates the label.
void VnxSettingsDialog::showStatus()
{
    const auto& text = settingsFileProblem.isNotEmpty() ? settingsFileProblem
                       : valuesNote.isNotEmpty()        ? valuesNote
                       : sizeNote.isNotEmpty()          ? sizeNote
                                                        : givenStatusText;
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setVisible (text.isNotEmpty());
}

void VnxSettingsDialog::visibilityChanged()
{
    if (! isVisible())
        return;

    // Another instance may have stored new values since the last showing.
    VnxApplicationSettings::reload();
    const auto whyNotSaved = VnxApplicationSettings::get().whyNotSavedToDisk();
    // Worked out afresh at each showing, so a problem that has since gone away takes its message
    // with it.
    settingsFileProblem = whyNotSaved.isEmpty() ? juce::String() : settingsNotSavedText (whyNotSaved);
    showStatus();

    storedHubLocation = VnxApplicationSettings::getValue (VnxSettingsConstants::HubLocation, VnxSettingsConstants::DefaultHubLocation);
    // Any stored text other than "Remote" selects Local. The notification arrives later, when the
    // address editor has been filled below, so comboBoxChanged() sees the stored address and not
    // an old one.
    hubLocationBox.setSelectedItemIndex (storedHubLocation == Remote ? 1 : 0, juce::sendNotificationAsync);

    storedIpAddress = VnxApplicationSettings::getValue (VnxSettingsConstants::MasterIpAddress, VnxSettingsConstants::DefaultMasterIpAddress);
    ipAddressEditor.setText (storedIpAddress, true);

    storedWindowResolution = VnxApplicationSettings::getValue (VnxSettingsConstants::WindowResolution, VnxSettingsConstants::DefaultWindowResolution);

    // A size larger than the screen puts Save and Close out of reach, so the window opened at
    // the largest that fits: the box shows that size, and the status line says that the stored
    // one is kept for a larger screen unless another is chosen.
    const auto area = displayArea ? displayArea() : juce::Rectangle<int>();
    // Zero means "not found" in both: storedId until the loop reaches the stored size, shownId
    // until some size fits.
    int storedId = 0, shownId = 0;
    for (const auto& choice : VnxGlobalDimensions::Choices)
    {
        const bool fitsHere = VnxGlobalDimensions::fits (VnxGlobalDimensions::sizeForItemId (choice.itemId), area);
        uiSizeBox.setItemEnabled (choice.itemId, fitsHere);
        if (choice.label == storedWindowResolution)
            storedId = choice.itemId;
        // Moves shownId up through the fitting sizes and stops at the stored one, relying on
        // Choices running from small to large. With ids 1 to 4, the third stored and only two
        // fitting, shownId goes 1, 2 and stays there while storedId becomes 3.
        if (fitsHere && (storedId == 0 || storedId == choice.itemId))
            shownId = choice.itemId;
    }
    if (storedId == 0)
        shownId = 0; // a stored text none of the choices matches: nothing selected, nothing changed
    else if (shownId == 0)
        shownId = VnxGlobalDimensions::Choices.front().itemId; // the smallest, as the window opens

    sizeNote.clear();
    // Both are zero for a stored text that matches no choice, so no note appears in that case.
    if (shownId != storedId)
        sizeNote = "The window opened at " + uiSizeBox.getItemText (uiSizeBox.indexOfItemId (shownId)) + ": " + storedWindowResolution + " does not fit this screen and is kept for a larger one.";
    showStatus();

    uiSizeBox.setSelectedId (shownId, juce::sendNotificationAsync);
    // Set directly as well, because the notification comes later, and does not come at all if the
    // box already showed this id.
    selectedSizeId = shownId;
    shownSizeId = shownId;

    const auto storedRecall = VnxApplicationSettings::getValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::DefaultProjectRecall);
    storedProjectRecallId = VnxSettingsConstants::asksOnProjectOpen (storedRecall) ? ProjectRecallAskId : ProjectRecallSendId;
    projectRecallBox.setSelectedId (storedProjectRecallId, juce::dontSendNotification);

    const auto storedValues = VnxApplicationSettings::getValue (VnxSettingsConstants::ValuesInHost, VnxSettingsConstants::DefaultValuesInHost);
    // Any stored text other than the markings value counts as steps.
    storedValuesInHostId = storedValues == VnxSettingsConstants::ValuesInHostMarkings ? ValuesMarkingsId : ValuesStepsId;
    valuesInHostBox.setSelectedId (storedValuesInHostId, juce::dontSendNotification);
    // Drops the note left by a choice made in an earlier showing. It ranks above the size note, so
    // the label has to be worked out again after it goes.
    valuesNote.clear();
    showStatus();

    const auto storedKnobs = VnxApplicationSettings::getValue (VnxSettingsConstants::UnitKnobsWriteAutomation, VnxSettingsConstants::DefaultUnitKnobsWriteAutomation);
    storedUnitKnobsId = VnxSettingsConstants::unitKnobsWriteAutomation (storedKnobs) ? UnitKnobsOnId : UnitKnobsOffId;
    unitKnobsBox.setSelectedId (storedUnitKnobsId, juce::dontSendNotification);
}

void VnxSettingsDialog::paint (juce::Graphics& g)
{
    g.fillAll (veilColour);
}

void VnxSettingsDialog::resized()
{
    hubLocationBox.setBoundsRelative (0.05f, 0.255f, 0.18f, 0.15f);
    // Moving the editor moves its attached label at once, and the place of the error text below is
    // read from that label, so this has to come first.
    ipAddressEditor.setBoundsRelative (0.05f, 0.555f, 0.18f, 0.15f);
    uiSizeBox.setBoundsRelative (0.25f, 0.255f, 0.18f, 0.15f);
    projectRecallBox.setBoundsRelative (0.45f, 0.255f, 0.18f, 0.15f);
    valuesInHostBox.setBoundsRelative (0.65f, 0.255f, 0.18f, 0.15f);
    unitKnobsBox.setBoundsRelative (0.45f, 0.6f, 0.18f, 0.15f);
    closeButton.setBoundsRelative (0.94f, 0.76f, 0.05f, 0.18f);
    saveButton.setBoundsRelative (0.88f, 0.76f, 0.05f, 0.18f);
    versionLabel.setBoundsRelative (0.97f, 0.01f, 0.18f, 0.15f);
    statusLabel.setBoundsRelative (0.05f, 0.78f, 0.75f, 0.14f);

    // The red validation text is longer than the address box: it takes the box's label place,
    // widened so that it is never cut, also at the smallest size.
    auto errorArea = ipAddressLabel.getBounds().withWidth (juce::roundToInt ((float) getWidth() * 0.38f));
    // Widened to 0.38 of the width, the text reaches from 0.05 to 0.43 and so runs beneath the
    // size box, which ends at 0.405 of the height. setTop() lowers only the upper edge to that
    // line, and the bottom stays at the address editor.
    errorArea.setTop (juce::jmax (errorArea.getY(), uiSizeBox.getBottom()));
    ipAddressErrorLabel.setBounds (errorArea);

    ipAddressEditor.setFont (ipAddressEditor.getFont().withHeight (14.0f * VnxGlobalDimensions::get().scale()));
    // A TextEditor applies a new font only to text inserted afterwards, so the content is taken
    // out and put back to get the new height.
    const auto text = ipAddressEditor.getText();
    ipAddressEditor.clear();
    ipAddressEditor.setText (text, true);
}

void VnxSettingsDialog::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &hubLocationBox)
    {
        const auto index = hubLocationBox.getSelectedItemIndex();
        if (index == 0)
        {
            ipAddressEditor.setVisible (false);
        }
        else if (index == 1)
        {
            // Back to Remote after Local was saved: the remote hub typed last is offered again.
            const auto remembered = VnxApplicationSettings::getValue (VnxSettingsConstants::RemoteHubAddress, {});
            // Only the default address is replaced; another one already in the editor, stored or
            // just typed, is left alone.
            if (ipAddressEditor.getText() == VnxSettingsConstants::DefaultMasterIpAddress && remembered.isNotEmpty())
                ipAddressEditor.setText (remembered, true);
            // The attached label appears together with the editor, so the error label, which takes
            // the same place, must be hidden.
            ipAddressEditor.setVisible (true);
            ipAddressErrorLabel.setVisible (false);
        }
    }
    else if (box == &uiSizeBox)
    {
        // Save reads this id to find the size in pixels, while the text of the box is what gets
        // stored.
        selectedSizeId = uiSizeBox.getSelectedId();
    }
    else if (box == &valuesInHostBox)
    {
        // Said before Save: the instances open now keep their texts.
        valuesNote = valuesInHostBox.getSelectedId() != storedValuesInHostId ? ValuesChangedNote : juce::String();
        showStatus();
    }
}

void VnxSettingsDialog::textEditorTextChanged (juce::TextEditor& editor)
{
    // Texts set by the code arrive here as well. While Local hides the editor they are not judged,
    // so neither of its labels appears.
    if (&editor != &ipAddressEditor || ! ipAddressEditor.isVisible())
        return;

    // The two labels share one place, so exactly one of them is shown, and Save can be pressed
    // only while the address is acceptable.
    const auto correct = isAcceptableHubAddress (ipAddressEditor.getText());
    ipAddressLabel.setVisible (correct);
    ipAddressErrorLabel.setVisible (! correct);
    saveButton.setEnabled (correct);
}

void VnxSettingsDialog::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
    {
        report (false, {});
        return;
    }
    if (button != &saveButton)
        return;

    // Collects each key written and its new value. It tells the listener what changed, and while
    // it stays empty no save is asked for.
    std::map<juce::String, juce::String> changes;

    const auto hubText = hubLocationBox.getText();
    // A change in either one writes both location and address, so that the stored pair always
    // belongs together.
    if (hubText != storedHubLocation || ipAddressEditor.getText() != storedIpAddress)
    {
        VnxApplicationSettings::setValue (VnxSettingsConstants::HubLocation, hubText);
        changes[VnxSettingsConstants::HubLocation] = hubText;

        // "Local" stores the local address; the remote one typed is kept under a key of its own.
        const auto typed = ipAddressEditor.getText();
        // Must run before the editor is overwritten below. If "studio" was typed and Local is
        // saved, "studio" goes to RemoteHubAddress and the default to MasterIpAddress; choosing
        // Remote later brings "studio" back. The default address itself is never remembered as a
        // remote one.
        if (typed.isNotEmpty() && typed != VnxSettingsConstants::DefaultMasterIpAddress && typed != VnxApplicationSettings::getValue (VnxSettingsConstants::RemoteHubAddress, {}))
        {
            VnxApplicationSettings::setValue (VnxSettingsConstants::RemoteHubAddress, typed);
            changes[VnxSettingsConstants::RemoteHubAddress] = typed;
        }
        if (hubText != Remote)
            ipAddressEditor.setText (VnxSettingsConstants::DefaultMasterIpAddress, true);

        const auto address = ipAddressEditor.getText();
        VnxApplicationSettings::setValue (VnxSettingsConstants::MasterIpAddress, address);
        changes[VnxSettingsConstants::MasterIpAddress] = address;
    }

    // A stored size that none of the choices matches leaves nothing selected: no change of size
    // then, and never a window of size zero.
    const auto sizeText = uiSizeBox.getText();
    // Comparing with shownSizeId protects a stored size too large for this screen: the box shows a
    // smaller one, and pressing Save without touching it leaves the stored text alone.
    if (uiSizeBox.getSelectedId() != 0 && uiSizeBox.getSelectedId() != shownSizeId && sizeText != storedWindowResolution)
    {
        VnxApplicationSettings::setValue (VnxSettingsConstants::WindowResolution, sizeText);
        VnxGlobalDimensions::choose (VnxGlobalDimensions::sizeForItemId (selectedSizeId));
        changes[VnxSettingsConstants::WindowResolution] = sizeText;
    }

    // Written only when the user changed it, so that a file never touched keeps its bytes.
    const auto recallId = projectRecallBox.getSelectedId();
    // An id of 0 means that nothing is selected, which is not a choice to store.
    if (recallId != 0 && recallId != storedProjectRecallId)
    {
        const auto& value = recallId == ProjectRecallAskId ? VnxSettingsConstants::ProjectRecallAsk : VnxSettingsConstants::ProjectRecallSend;
        VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, value);
        changes[VnxSettingsConstants::ProjectRecall] = value;
    }

    // A parameter's texts are fixed when its instance is made: the change applies to new ones.
    const auto valuesId = valuesInHostBox.getSelectedId();
    if (valuesId != 0 && valuesId != storedValuesInHostId)
    {
        const auto& value = valuesId == ValuesMarkingsId ? VnxSettingsConstants::ValuesInHostMarkings : VnxSettingsConstants::ValuesInHostSteps;
        VnxApplicationSettings::setValue (VnxSettingsConstants::ValuesInHost, value);
        changes[VnxSettingsConstants::ValuesInHost] = value;
        // Becomes the new point of comparison, so that a second press of Save does not write the
        // same value again, and the note is judged against what is now stored.
        storedValuesInHostId = valuesId;
    }

    // Read at each change the unit makes: applies at once, in every instance.
    const auto knobsId = unitKnobsBox.getSelectedId();
    if (knobsId != 0 && knobsId != storedUnitKnobsId)
    {
        const auto& value = knobsId == UnitKnobsOffId ? VnxSettingsConstants::UnitKnobsOff : VnxSettingsConstants::UnitKnobsOn;
        VnxApplicationSettings::setValue (VnxSettingsConstants::UnitKnobsWriteAutomation, value);
        changes[VnxSettingsConstants::UnitKnobsWriteAutomation] = value;
        storedUnitKnobsId = knobsId;
    }

    // One save covers all the values set above. If it fails they are not rolled back: the status
    // line gives the reason.
    if (! changes.empty() && ! VnxApplicationSettings::get().saveIfNeeded())
    {
        settingsFileProblem = settingsNotSavedText (VnxApplicationSettings::get().whyNotSavedToDisk());
        showStatus();
    }

    // `saved` tells that Save was pressed, not that the file was written: it is true after a
    // failed write, and also when nothing changed and the map is empty.
    report (true, changes);
}

void VnxSettingsDialog::report (bool saved, const std::map<juce::String, juce::String>& changes)
{
    // A press while no one listens does nothing.
    if (resultCallback)
        resultCallback (saved, changes);
}
