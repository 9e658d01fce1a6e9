/*
 * Builds the plug-in's window and keeps it in step with the processor and the hub. The controls
 * come from the panel layout's tables and are bound to parameters by control ID, while hardware
 * picks go out through the EditorChangeListener. Reports coming back mostly pass through post,
 * which queues a job for the message thread; the job then calls the direct methods, such as
 * hardwareChanged or showDialogState. Those methods share hardwareItemIds (unit to selector item),
 * requestedHardwareId (the request still open) and waitingForHub. A timer runs while a request is
 * open or the hub is missing, and stops itself afterwards.
 */
#include "plugin/PluginEditor.h"

#include "plugin/LinkState.h"
#include "plugin/PluginProcessor.h"
#include "plugin/PresetDisplayName.h"
#include "plugin/TextConversion.h"

#include "settings/VnxSettingsConstants.h"
#include "ui/GrovikPanelLayout.h"
#include "ui/Icons.h"
#include "ui/VnxGlobalDimensions.h"
#include "ui/VnxImageCache.h"
#include "ui/controls/GrovikKnobTexts.h"

namespace
{
    using Rect = GrovikPanelLayout::Rect;
    using Role = VnxArtwork::Role;

    constexpr Rect FullFrame { 0, 0, VnxGlobalDimensions::DesignFrameWidth, VnxGlobalDimensions::DesignFrameHeight };
    // Starts below the top bar, so an overlay leaves the bar uncovered. The height is not reduced
    // to match, so the lower end runs past the window by the bar's height and is clipped there.
    constexpr Rect LoadingDialogFrame { 0, GrovikPanelLayout::TopBarHeight, VnxGlobalDimensions::DesignFrameWidth, VnxGlobalDimensions::DesignFrameHeight };
    // Just below the top bar, right-aligned under the hardware selector whose notices it shows.
    constexpr Rect NoticeBannerFrame { 1326, GrovikPanelLayout::TopBarHeight, 1800, 80 };

    // Places a child at fixed fractions of the editor, from its rectangle in the design frame.
    void place (juce::Component& child, const Rect& r)
    {
        constexpr auto w = (float) VnxGlobalDimensions::DesignFrameWidth;
        constexpr auto h = (float) VnxGlobalDimensions::DesignFrameHeight;
        // The fractions are turned into pixels of the parent's present size, so the child must
        // already have its parent and be placed again after each resize. In a window half the
        // design width, x = 1326 lands at pixel 663. The casts to float matter: whole-number
        // division would give 0 for nearly every fraction.
        child.setBoundsRelative ((float) r.x / w, (float) r.y / h, (float) r.width / w, (float) r.height / h);
    }

    // Returns a reference, so each branch must name a string that outlives the call.
    const juce::String& messageFor (PluginDialogState state)
    {
        using Editor = GrovikControlAudioProcessorEditor;
        switch (state)
        {
            case PluginDialogState::WaitingForHub: return Editor::WaitingForHubMessage;
            case PluginDialogState::WaitingForHardware: return Editor::WaitingForHardwareMessage;
            case PluginDialogState::HardwareDisconnected: return Editor::HardwareDisconnectedMessage;
            case PluginDialogState::HardwareReclaimed: return Editor::HardwareReclaimedMessage;
            case PluginDialogState::HardwareConnectionFailed: return Editor::HardwareConnectionFailedMessage;
        }
        // Reached only by a number cast to the enum that matches no state. It is static because a
        // reference to a local string would dangle.
        static const juce::String none;
        return none;
    }

    // Checks only the two ends, so it relies on the states being numbered without gaps from
    // WaitingForHub to HardwareConnectionFailed. A state added after the last one counts as
    // unknown until this bound is moved.
    bool isKnownDialogState (PluginDialogState state)
    {
        return (int) state >= (int) PluginDialogState::WaitingForHub && (int) state <= (int) PluginDialogState::HardwareConnectionFailed;
    }
} // namespace

// The order of the steps matters: controls are created, filled and attached, then added as
// children, then sized, and only then given the hardware list, preset name and overlay. The gain
// meter gets a null pointer if the Expander Mode parameter is missing or is not a bool.
GrovikControlAudioProcessorEditor::GrovikControlAudioProcessorEditor (juce::AudioProcessor& processor,
                                                                      VnxPresetHandler& presetHandler,
                                                                      EditorChangeListener& listener,
                                                                      juce::AudioProcessorValueTreeState& state,
                                                                      const HardwareList& availableHardware,
                                                                      const std::string& selectedHardwareId,
                                                                      juce::Value& hubAddress,
                                                                      int width,
                                                                      int height,
                                                                      bool hubRegistered,
                                                                      const std::string& presetName,
                                                                      bool presetModified)
    : juce::AudioProcessorEditor (processor)
    , changeListener (listener)
    , valueTreeState (state)
    , tooltipWindow (this)
    , presetComponent (presetHandler, &lookAndFeel)
    , settingsDialog (&lookAndFeel)
    , sessionView (&lookAndFeel)
    , masterIpAddress (hubAddress)
    , gainMeter ((uint8_t) GrovikParameters::GainMeterControlId, dynamic_cast<juce::AudioParameterBool*> (state.getParameter (juce::String (GrovikParameters::ExpanderModeId))))
    , hardwareDropDown (0, &lookAndFeel)
    , saturationDropDown ((uint8_t) GrovikParameters::SaturationSecondId, &lookAndFeel)
    , linkChoice (LinkState::groupNames(), &lookAndFeel)
    , question (&lookAndFeel)
    , recallQuestion (&lookAndFeel)
{
    // The posted jobs copy this pointer; making it here, on the message thread, keeps other
    // threads from racing to create the component's weak reference.
    safeThis = this;

    for (const auto& k : GrovikPanelLayout::Knobs)
        knobs.push_back (std::make_unique<VnxRotarySlider> (k.type, (uint8_t) k.controlId, &lookAndFeel, GrovikKnobTexts::forKnob (k)));
    for (const auto& s : GrovikPanelLayout::Switches)
        switches.push_back (std::make_unique<VnxToggleButton> ((uint8_t) s.controlId));

    // The box gets its items before the attachment, which selects the parameter's item.
    int saturationItemId = 1;
    for (const auto* choice : GrovikParameters::SelectorChoices)
        saturationDropDown.addItem (choice, saturationItemId++);
    // The attachment works by position among the items: plain value 1 of 0 .. 2 is 0.5 normalised,
    // and 0.5 times (3 - 1) gives index 1, "Low". The item IDs start at 1 because JUCE keeps 0 for
    // "nothing selected".
    saturationAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (valueTreeState, juce::String (GrovikParameters::SaturationSecondId), saturationDropDown);
    // The control ID as decimal text is the parameter ID, so knob 14 drives parameter "14",
    // Bandpass Gain. Creating an attachment also sets the knob to the parameter's current value.
    // Attachments refer to their controls and must be destroyed before them.
    for (auto& k : knobs)
        knobAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (valueTreeState, juce::String (k->getControlId()), *k));
    for (auto& s : switches)
        switchAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (valueTreeState, juce::String (s->getControlId()), *s));

    // The background fetches the panel at its own size once it is laid out.

    switchOffImage = VnxImageCache::image (Role::switchOff);
    switchPressedImage = VnxImageCache::image (Role::switchPressed);
    switchOnImage = VnxImageCache::image (Role::switchOn);
    switchOnSecondColourImage = VnxImageCache::image (Role::switchOnSecondColour);
    largeSwitchOffImage = VnxImageCache::image (Role::largeSwitchOff);
    largeSwitchPressedImage = VnxImageCache::image (Role::largeSwitchPressed);
    largeSwitchOnImage = VnxImageCache::image (Role::largeSwitchOn);

    setupButtons();
    setupPresetMenuActions();
    setupEditActions();

    for (auto& s : switches)
    {
        if (s->getControlId() == GrovikParameters::HardBypassId)
            s->setImages (&largeSwitchOffImage, &largeSwitchPressedImage, &largeSwitchOnImage);
        else
            s->setImages (&switchOffImage, &switchPressedImage, s->getControlId() == GrovikParameters::ExpanderModeId ? &switchOnSecondColourImage : &switchOnImage);
    }

    hardwareDropDown.setTextWhenNothingSelected (NoHardwareSelectedText);
    // The code here changes the selection with dontSendNotification throughout, so comboBoxChanged
    // hears only picks made by a person. A notifying change would send the hub a request merely
    // because a unit was shown.
    hardwareDropDown.addListener (this);
    // A combo box reports a selection only when it changes, so choosing the item already shown
    // needs this separate callback.
    hardwareDropDown.onSelectedItemPickedAgain = [this] {
        // Picking the unit shown asks for it again: the way to retry a request.
        for (const auto& [id, item] : hardwareItemIds)
            if (item == hardwareDropDown.getSelectedId())
                return askForHardware (id);
    };

    tooltipWindow.setLookAndFeel (&lookAndFeel);

    // Later children lie above earlier ones; the tooltip window stays on top of all.
    addAndMakeVisible (background);
    for (auto& k : knobs)
        addAndMakeVisible (*k);
    addAndMakeVisible (hardwareDropDown);
    for (auto& s : switches)
        if (s->getControlId() != GrovikParameters::HardBypassId)
            addAndMakeVisible (*s);
    addAndMakeVisible (saturationDropDown);
    addAndMakeVisible (presetComponent);
    addAndMakeVisible (settingsButton);
    addChildComponent (questionBadge);
    linkChoice.show (changeListener.linkGroup());
    linkChoice.onPick = [this] (int group) { changeListener.linkGroupPicked (group); };
    addAndMakeVisible (linkChoice);
    addAndMakeVisible (gainMeter);
    // Added after the other switches, so it lies above them. The layout must contain a switch with
    // this ID, since toggle returns nullptr otherwise and the result is dereferenced here and in
    // resized.
    addAndMakeVisible (*toggle (GrovikParameters::HardBypassId));
    // These start hidden, and their order decides what covers what: the questions lie above the
    // waiting overlay and the banner, and the two full-frame views above the questions.
    addChildComponent (loadingDialog);
    addChildComponent (noticeBanner);
    addChildComponent (question);
    addChildComponent (recallQuestion);
    addChildComponent (settingsDialog);
    addChildComponent (sessionView);

    // setSize calls resized at once, which places every child, so all of them must exist by now.
    // The lower limit of 1 keeps a zero or negative size from reaching the window.
    setSize (juce::jmax (1, width), juce::jmax (1, height));
    setResizable (false, false);
    setOpaque (true); // the panel covers the whole window, so nothing behind it need be painted

    fillInitialHardwareList (availableHardware, selectedHardwareId);

    setDisplayedPresetText (PresetDisplayName::text (presetName, presetModified));

    // Must follow fillInitialHardwareList, which ends by enabling the selector; in the other order
    // the selector would be enabled again while the hub is missing.
    setInitialOverlay (hubRegistered, selectedHardwareId);

    questionBadge.onClick = [this] { showSessionView(); };
    // Starts the badge from the present totals, so that questions already standing when the window
    // opens are counted.
    recallQuestionsChanged (recallQuestions.totals());
}

GrovikControlAudioProcessorEditor::~GrovikControlAudioProcessorEditor()
{
    stopTimer();
    hardwareDropDown.removeListener (this);
    // Tells the owner while the members still exist. Jobs already queued by post run after the
    // destructor, find their safe pointer empty and do nothing.
    changeListener.currentEditorIsBeingDeleted();
    // The look and feel is the editor's own member, and JUCE requires that no component still uses
    // one when it is destroyed.
    tooltipWindow.setLookAndFeel (nullptr);
}

// Gives nullptr for an ID that is no knob, so a caller with an ID from elsewhere than the layout's
// knob table has to check.
VnxRotarySlider* GrovikControlAudioProcessorEditor::knob (int controlId) const
{
    for (const auto& k : knobs)
        if (k->getControlId() == controlId)
            return k.get();
    return nullptr;
}

VnxToggleButton* GrovikControlAudioProcessorEditor::toggle (int controlId) const
{
    for (const auto& s : switches)
        if (s->getControlId() == controlId)
            return s.get();
    return nullptr;
}

void GrovikControlAudioProcessorEditor::setupButtons()
{
    // If no drawable can be made, the button goes without its picture but still opens the dialog,
    // as onClick is set either way.
    if (auto gear = Icons::createDrawable (Icons::GearIconSvg))
        settingsButton.setImages (gear.get());

    settingsButton.onClick = [this] { showSettingsDialog(); };
}

void GrovikControlAudioProcessorEditor::showSettingsDialog()
{
    // Read anew at each opening, so the dialog shows the link's problem as it is at that moment.
    settingsDialog.setStatusText (toJuceString (changeListener.hubConnectionProblem()));
    // The session view is a later sibling and would normally lie above this dialog; being always
    // on top lifts the dialog over siblings that are not.
    settingsDialog.setAlwaysOnTop (true);
    settingsDialog.setVisible (true);
    settingsDialog.resultCallback = [this] (bool saved, const std::map<juce::String, juce::String>& changes) {
        settingsDialogFinished (saved, changes);
    };
}

void GrovikControlAudioProcessorEditor::settingsDialogFinished (bool saved, const std::map<juce::String, juce::String>& changes)
{
    settingsDialog.setVisible (false);
    if (! saved)
        return;

    for (const auto& [key, value] : changes)
    {
        if (key == VnxSettingsConstants::WindowResolution)
        {
            // The new size is taken from VnxGlobalDimensions and not from the changed value, so
            // the dimensions must be up to date before this callback runs. A size that is not
            // positive is skipped and the window stays as it is. setSize then lays everything out
            // again through resized.
            const auto& dimensions = VnxGlobalDimensions::get();
            if (dimensions.width > 0 && dimensions.height > 0)
                setSize (dimensions.width, dimensions.height);
        }
        else if (key == VnxSettingsConstants::MasterIpAddress)
        {
            masterIpAddress = value; // the processor restarts its link
        }
    }
}

void GrovikControlAudioProcessorEditor::resized()
{
    using namespace GrovikPanelLayout;

    place (background, FullFrame);
    // knob cannot return nullptr here, because the knobs were built from this same table; the same
    // holds for the switches below. Hidden children are placed too, so an overlay needs no layout
    // when it is shown.
    for (const auto& k : Knobs)
        place (*knob (k.controlId), k.bounds);
    for (const auto& s : Switches)
        place (*toggle (s.controlId), s.bounds);
    place (saturationDropDown, SaturationDropDown);
    place (gainMeter, GainMeter);
    place (presetComponent, PresetBar);
    place (hardwareDropDown, HardwareDropDown);
    place (settingsButton, SettingsButton);
    place (questionBadge, QuestionBadge);
    place (linkChoice, LinkChoice);
    place (loadingDialog, LoadingDialogFrame);
    place (noticeBanner, NoticeBannerFrame);
    place (question, LoadingDialogFrame);
    place (recallQuestion, LoadingDialogFrame);
    place (settingsDialog, FullFrame);
    place (sessionView, FullFrame);
}

//==============================================================================
// Hardware list

void GrovikControlAudioProcessorEditor::hardwareChanged (const std::string& hardwareId, HardwareState state)
{
    // An unknown unit is added first, even when the report says it was removed, so the code below
    // can rely on an entry. Taking size + 1 as the item ID works only while the IDs are exactly 1
    // .. size, which the renumbering after a removal preserves.
    auto found = hardwareItemIds.find (hardwareId);
    if (found == hardwareItemIds.end())
    {
        const auto itemId = (int) hardwareItemIds.size() + 1;
        hardwareDropDown.addItem (toJuceString (hardwareId), itemId);
        found = hardwareItemIds.emplace (hardwareId, itemId).first;
    }

    if (state == HardwareState::Removed)
    {
        // hardwareId must not refer to the map's own key, because the erase destroys that key and
        // the ID is still compared below. The callers pass strings of their own.
        hardwareItemIds.erase (found);
        // The selection is remembered by its text, because the item IDs are about to change. The
        // request mark is cut off so that the text can be compared with plain unit IDs.
        auto selectedText = hardwareDropDown.getSelectedId() != 0 ? hardwareDropDown.getText() : juce::String();
        if (selectedText.endsWith (RequestedSuffix))
            selectedText = selectedText.dropLastCharacters (RequestedSuffix.length());
        hardwareDropDown.clear (juce::dontSendNotification);

        int itemId = 1;
        // Numbers the rest from 1 again. With units 1, 2 and 3, removing 2 leaves 1 and 2, so the
        // next new unit gets 3; without renumbering that 3 would already be taken.
        for (auto& [id, item] : hardwareItemIds)
        {
            item = itemId++;
            hardwareDropDown.addItem (toJuceString (id), item);
        }

        // The rebuilt list holds bare unit IDs, so the mark of a request for another unit has to
        // be put back.
        if (hardwareId == requestedHardwareId)
            requestedHardwareId.clear(); // no answer will come
        else if (const auto requested = hardwareItemIds.find (requestedHardwareId); requested != hardwareItemIds.end())
            hardwareDropDown.changeItemText (requested->second, toJuceString (requestedHardwareId) + RequestedSuffix);

        if (selectedText.isNotEmpty() && selectedText == toJuceString (hardwareId))
        {
            showOverlay (HardwareRemovedMessage);
        }
        else if (selectedText.isNotEmpty())
        {
            // Looks the unit up by name, since its old number may now belong to another unit.
            if (const auto kept = hardwareItemIds.find (selectedText.toStdString()); kept != hardwareItemIds.end())
                hardwareDropDown.setSelectedId (kept->second, juce::dontSendNotification);
        }
        return;
    }

    // The mark follows the hub's latest report: a unit another client let go is free again.
    const auto plain = toJuceString (hardwareId);
    // A claim outranks a request: a unit that is both requested and reported as claimed shows the
    // claimed mark. The mark is also read back, as comboBoxChanged looks for ClaimedSuffix in the
    // text to decide whether to ask before taking over.
    const auto text = state == HardwareState::Claimed     ? plain + ClaimedSuffix
                      : hardwareId == requestedHardwareId ? plain + RequestedSuffix
                                                          : plain;
    if (hardwareDropDown.getItemText (hardwareDropDown.indexOfItemId (found->second)) != text)
        hardwareDropDown.changeItemText (found->second, text);
}

// Removes any mark and shows the unit as plainly selected. A unit that is not in the list leaves
// the selection untouched.
void GrovikControlAudioProcessorEditor::setSelectedHardwareInDropDown (const std::string& hardwareId)
{
    const auto found = hardwareItemIds.find (hardwareId);
    if (found == hardwareItemIds.end())
        return;
    hardwareDropDown.changeItemText (found->second, toJuceString (hardwareId));
    hardwareDropDown.setSelectedId (found->second, juce::dontSendNotification);
}

void GrovikControlAudioProcessorEditor::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &hardwareDropDown)
        return;

    const auto selectedId = hardwareDropDown.getSelectedId();
    // Turns the item number back into a unit ID. An empty selection has number 0, which no unit
    // has, so nothing is asked then.
    for (const auto& [id, item] : hardwareItemIds)
    {
        if (item == selectedId)
        {
            // In a shared studio one slip of the mouse would take a colleague's unit mid-take.
            if (hardwareDropDown.getText().endsWith (ClaimedSuffix))
                confirmTakeOver (id);
            else
                askForHardware (id);
            return;
        }
    }
}

juce::String GrovikControlAudioProcessorEditor::takeOverQuestion (const std::string& hardwareId)
{
    return toJuceString (hardwareId) + " is in use by another client. Take it over?";
}

void GrovikControlAudioProcessorEditor::confirmTakeOver (const std::string& hardwareId)
{
    VnxQuestionOverlay::Content content;
    content.title = takeOverQuestion (hardwareId);
    content.acceptText = TakeOverText;
    content.declineText = CancelText;

    // The answer comes later, when the list may have changed, so the unit ID is copied into the
    // callback.
    question.ask (content, [safe = safeThis, hardwareId] (bool accepted, bool) {
        auto* editor = safe.getComponent();
        if (editor == nullptr)
            return;

        // The selector already shows the pick at this point, so declining has to put the held unit
        // back.
        if (accepted)
            editor->askForHardware (hardwareId);
        else
            editor->showHeldHardware();
    });
}

void GrovikControlAudioProcessorEditor::askForHardware (const std::string& hardwareId)
{
    // The request goes out first; only afterwards can the listener say whether it is really
    // waiting for an answer.
    changeListener.hardwareSelectionChanged (hardwareId);

    // Not asked (not connected, not a unit ID): the selector shows the pick as the Part's box
    // always has, and the hub's answer or silence changes nothing.
    if (! changeListener.isHardwareRequestPending (hardwareId))
        return;

    // The older request must end before the new ID is stored: endHardwareRequest ignores any ID
    // but the stored one, so afterwards the old unit would keep its mark.
    if (! requestedHardwareId.empty() && requestedHardwareId != hardwareId)
        endHardwareRequest (requestedHardwareId);

    requestedHardwareId = hardwareId;
    // 0 means that the link has not yet been seen to stop waiting. Asking again resets it, so the
    // new request gets the full grace time.
    requestSettledAt = 0;

    if (const auto found = hardwareItemIds.find (hardwareId); found != hardwareItemIds.end())
    {
        hardwareDropDown.changeItemText (found->second, toJuceString (hardwareId) + RequestedSuffix);
        hardwareDropDown.setSelectedId (found->second, juce::dontSendNotification);
    }

    startTimer (StatusPollMs);
}

void GrovikControlAudioProcessorEditor::endHardwareRequest (const std::string& hardwareId)
{
    // A late answer for a request that has since been replaced leaves the newer request and its
    // mark alone.
    if (hardwareId != requestedHardwareId)
        return;

    if (const auto found = hardwareItemIds.find (hardwareId); found != hardwareItemIds.end())
        hardwareDropDown.changeItemText (found->second, toJuceString (hardwareId));

    // Cleared last, because askForHardware passes this very string by reference and hardwareId is
    // empty from here on.
    requestedHardwareId.clear();
}

// Brings the selector back to what the listener says is held. With no held unit, or one missing
// from the list, nothing is selected and the placeholder text shows.
void GrovikControlAudioProcessorEditor::showHeldHardware()
{
    const auto held = changeListener.heldHardwareId();

    if (hardwareItemIds.count (held) != 0)
        setSelectedHardwareInDropDown (held);
    else
        hardwareDropDown.setSelectedId (0, juce::dontSendNotification);
}

void GrovikControlAudioProcessorEditor::timerCallback()
{
    // While the hub is missing, the overlay's second line follows the address being tried.
    if (waitingForHub)
    {
        const auto target = toJuceString (changeListener.hubConnectionTarget());
        if (target != loadingDialog.detail)
        {
            loadingDialog.detail = target;
            loadingDialog.repaint();
        }
    }

    // The link stopped waiting for an answer that never came (it asks twice). The answer, if
    // there was one, is on its way to the message thread: give it a moment before saying so.
    if (! requestedHardwareId.empty() && ! changeListener.isHardwareRequestPending (requestedHardwareId))
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (requestSettledAt == 0)
        {
            // A counter reading of 0 is stored as 1, because 0 stands for "not settled yet".
            requestSettledAt = juce::jmax<juce::uint32> (1, now);
        }
        else if (now - requestSettledAt >= AnswerGraceMs)
        {
            // A copy is needed, as endHardwareRequest clears the member and the notice still has
            // to name the unit.
            const auto unanswered = requestedHardwareId;
            endHardwareRequest (unanswered);
            showHeldHardware();
            noticeBanner.show (unansweredNotice (unanswered, changeListener.heldHardwareId()));
        }
    }

    // One timer serves both purposes, so it stops only when neither needs it. askForHardware and
    // showDialogState start it again.
    if (! waitingForHub && requestedHardwareId.empty())
        stopTimer();
}

// For "A" refused while "B" is held this gives "The hub refused A. Still controlling B."; with no
// held unit the second sentence is left out.
juce::String GrovikControlAudioProcessorEditor::refusedNotice (const std::string& refusedId, const std::string& heldId)
{
    auto text = "The hub refused " + toJuceString (refusedId) + ".";
    if (! heldId.empty())
        text << " Still controlling " << toJuceString (heldId) << ".";
    return text;
}

juce::String GrovikControlAudioProcessorEditor::unansweredNotice (const std::string& requestedId, const std::string& heldId)
{
    auto text = "No answer from the hub for " + toJuceString (requestedId) + ".";
    if (! heldId.empty())
        text << " Still controlling " << toJuceString (heldId) << ".";
    return text;
}

void GrovikControlAudioProcessorEditor::fillInitialHardwareList (const HardwareList& hardware, const std::string& selectedHardwareId)
{
    for (const auto& [id, state] : hardware)
        hardwareChanged (id, state);

    if (! selectedHardwareId.empty())
    {
        // The selected unit may be missing from the list, and selecting it would then do nothing.
        // Reporting it as available adds it, or removes a claimed mark if the list gave it one.
        hardwareChanged (selectedHardwareId, HardwareState::Available);
        setSelectedHardwareInDropDown (selectedHardwareId);
    }
    hardwareDropDown.setEnabled (true);
}

void GrovikControlAudioProcessorEditor::setInitialOverlay (bool hubRegistered, const std::string& selectedHardwareId)
{
    if (! hubRegistered)
    {
        setDialogState (PluginDialogState::WaitingForHub);
        // The dialog state is only posted and takes effect later, so the selector is disabled here
        // at once.
        hardwareDropDown.setEnabled (false);
    }
    else if (selectedHardwareId.empty())
    {
        setDialogState (PluginDialogState::WaitingForHardware);
    }
}

//==============================================================================
// Overlay

void GrovikControlAudioProcessorEditor::showOverlay (const juce::String& message)
{
    loadingDialog.message = message;
    loadingDialog.setVisible (true);
    // The timer drives the overlay's animation and runs until hideOverlay stops it.
    loadingDialog.startTimer (VnxLoadingDialog::FramePeriodMs);
    // When the overlay is already visible, setVisible changes nothing, so the new message needs
    // its own repaint.
    loadingDialog.repaint();
}

void GrovikControlAudioProcessorEditor::hideOverlay()
{
    waitingForHub = false;
    loadingDialog.setVisible (false);
    loadingDialog.stopTimer();
}

void GrovikControlAudioProcessorEditor::showWaitedUnit()
{
    using Why = EditorChangeListener::WaitedUnit::Why;
    // Fetched once, so the unit and the reason belong to the same moment.
    const auto waited = changeListener.waitedUnit();
    const auto unit = toJuceString (waited.unit);
    const auto& suffix = waited.why == Why::ClaimedByAnother ? ClaimedByAnotherSuffix : waited.why == Why::NotListed ? NotListedSuffix
                                                                                                                     : WaitingSuffix;
    const auto& detail = waited.why == Why::ClaimedByAnother ? ClaimedByAnotherDetail : waited.why == Why::NotListed ? NotListedDetail
                                                                                                                     : WaitingForUnitDetail;

    hardwareDropDown.setTextWhenNothingSelected (unit.isEmpty() ? NoHardwareSelectedText : unit + suffix);
    // The same overlay carries other messages, whose second line may be the hub's address, so the
    // detail is replaced only under the waiting-for-hardware message.
    if (loadingDialog.isVisible() && loadingDialog.message == WaitingForHardwareMessage)
    {
        loadingDialog.detail = unit.isEmpty() ? juce::String() : detail.replace ("%s", unit);
        loadingDialog.repaint();
    }
}

void GrovikControlAudioProcessorEditor::showDialogState (PluginDialogState state)
{
    // An unknown state leaves the overlay as it is, but the selector is still enabled below.
    if (isKnownDialogState (state))
    {
        waitingForHub = state == PluginDialogState::WaitingForHub;
        loadingDialog.detail = waitingForHub ? toJuceString (changeListener.hubConnectionTarget()) : juce::String();
        showOverlay (messageFor (state));
        // Must come after showOverlay, because it checks which message is visible before writing
        // the detail line.
        showWaitedUnit();

        if (waitingForHub)
            startTimer (StatusPollMs);
    }
    hardwareDropDown.setEnabled (state != PluginDialogState::WaitingForHub);
}

//==============================================================================
// Posting operations

template <typename Function>
void GrovikControlAudioProcessorEditor::post (Function&& f)
{
    // The job is queued even when the caller is already on the message thread, so nothing has
    // changed yet when post returns, and jobs run in the order posted. The function must capture
    // by value, since the caller's arguments may be gone by then.
    juce::MessageManager::callAsync ([safe = safeThis, f = std::forward<Function> (f)]() mutable {
        if (auto* editor = safe.getComponent())
            f (*editor);
    });
}

void GrovikControlAudioProcessorEditor::setDialogState (const PluginDialogState& state)
{
    post ([state] (auto& e) { e.showDialogState (state); });
}

void GrovikControlAudioProcessorEditor::availableHardwareChanged (const std::string& hardwareId, HardwareState state)
{
    post ([hardwareId, state] (auto& e) {
        e.hardwareChanged (hardwareId, state);
        // A change in the list can change why the awaited unit is not available, so the
        // placeholder and detail are worked out again.
        e.showWaitedUnit();
    });
}

void GrovikControlAudioProcessorEditor::clearAllAvailableHardwareList (const std::string& keepHardwareId)
{
    post ([keepHardwareId] (auto& e) {
        e.requestedHardwareId.clear(); // the link ended: no answer will come
        e.hardwareItemIds.clear();
        e.hardwareDropDown.clear (juce::dontSendNotification);
        // The kept unit is added to the emptied list as item 1 and selected again, without a
        // request to the hub.
        if (! keepHardwareId.empty())
        {
            e.hardwareChanged (keepHardwareId, HardwareState::Available);
            e.setSelectedHardwareInDropDown (keepHardwareId);
        }
    });
}

void GrovikControlAudioProcessorEditor::setHardwareTargetResult (const std::string& hardwareId, bool succeeded)
{
    post ([hardwareId, succeeded] (auto& e) {
        // Ends the request first, so that the timer does not go on to report a missing answer.
        e.endHardwareRequest (hardwareId);

        if (succeeded)
        {
            e.setSelectedHardwareInDropDown (hardwareId);
            e.hideOverlay();
        }
        else
        {
            // The selector shows the unit the changes still reach, if any, and says why the pick
            // did not take.
            e.showHeldHardware();
            e.noticeBanner.show (refusedNotice (hardwareId, e.changeListener.heldHardwareId()));
        }
    });
}

void GrovikControlAudioProcessorEditor::notifyConnectionToHardwareLost (const std::string& hardwareId,
                                                                        ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason reason)
{
    // A plain disconnection only brings up the notice here; the marking below is for a unit that
    // was taken over.
    if (reason == ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason::Disconnected)
    {
        setDialogState (PluginDialogState::HardwareDisconnected);
        return;
    }

    post ([hardwareId] (auto& e) {
        // The unit taken over is marked; a request for another unit stays shown as it is.
        const auto found = e.hardwareItemIds.find (hardwareId);
        // If the unit is not in the list, the selected item is marked in its place; 0 means there
        // is none to mark.
        const auto item = found != e.hardwareItemIds.end() ? found->second : e.hardwareDropDown.getSelectedId();
        if (item != 0)
            e.hardwareDropDown.changeItemText (item, toJuceString (hardwareId) + ClaimedSuffix);
        if (e.requestedHardwareId.empty() || e.requestedHardwareId == hardwareId)
            e.hardwareDropDown.setSelectedId (0, juce::dontSendNotification);
        // Posts a second job from within this one, so the overlay appears after the selector has
        // been updated.
        e.setDialogState (PluginDialogState::HardwareReclaimed);
    });
}

namespace
{
    // The instance asking is one of those waiting, whether or not the board has heard of it yet.
    juce::String everyInstanceText (RecallQuestionBoard::State totals)
    {
        return GrovikControlAudioProcessor::everyInstanceText (juce::jmax (1, totals.waiting));
    }
} // namespace

// Works on the components directly and not through post, so it must be called on the message
// thread. A question that is open has its tick text updated as the number of waiting instances
// changes.
void GrovikControlAudioProcessorEditor::recallQuestionsChanged (RecallQuestionBoard::State totals)
{
    questionBadge.setCount (totals.standing);
    if (recallQuestion.isAsking())
        recallQuestion.setTickText (everyInstanceText (totals));
}

void GrovikControlAudioProcessorEditor::showRecallQuestion (const VnxQuestionOverlay::Content& content)
{
    post ([content] (auto& e) {
        // A copy, because the captured content is const inside the job. The count is taken when
        // the question is shown, as it may have changed since the call; an empty tick text stays
        // empty.
        auto shown = content;
        if (shown.tickText.isNotEmpty())
            shown.tickText = everyInstanceText (e.recallQuestions.totals());
        e.recallQuestion.ask (shown, [safe = e.safeThis] (bool sendProject, bool forEveryInstance) {
            if (auto* editor = safe.getComponent())
                editor->changeListener.recallQuestionAnswered (sendProject, forEveryInstance);
        });
    });
}

void GrovikControlAudioProcessorEditor::withdrawRecallQuestion()
{
    post ([] (auto& e) {
        // Posted in the same way as the question, so a withdrawal called right after
        // showRecallQuestion still runs after it.
        e.recallQuestion.withdraw();
        e.showEditState(); // "Keep unit" is a step
    });
}

void GrovikControlAudioProcessorEditor::showLinkGroup (int group)
{
    post ([group] (auto& e) { e.linkChoice.show (group); });
}

// Empty text keeps the name on display but still refreshes the edit state. This runs directly and
// not through post, so it belongs on the message thread.
void GrovikControlAudioProcessorEditor::setDisplayedPresetText (const std::string& text)
{
    if (! text.empty())
        presetComponent.setDisplayedPresetText (toJuceString (text));
    showEditState(); // a preset loaded or a state restored changes the history
}
