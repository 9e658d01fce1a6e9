#include "plugin/PluginEditor.h"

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
    constexpr Rect LoadingDialogFrame { 0, GrovikPanelLayout::TopBarHeight, VnxGlobalDimensions::DesignFrameWidth, VnxGlobalDimensions::DesignFrameHeight };

    // Places a child at fixed fractions of the editor, from its rectangle in the design frame.
    void place (juce::Component& child, const Rect& r)
    {
        constexpr auto w = (float) VnxGlobalDimensions::DesignFrameWidth;
        constexpr auto h = (float) VnxGlobalDimensions::DesignFrameHeight;
        child.setBoundsRelative ((float) r.x / w, (float) r.y / h, (float) r.width / w, (float) r.height / h);
    }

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
        static const juce::String none;
        return none;
    }

    bool isKnownDialogState (PluginDialogState state)
    {
        return (int) state >= (int) PluginDialogState::WaitingForHub && (int) state <= (int) PluginDialogState::HardwareConnectionFailed;
    }
} // namespace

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
    , masterIpAddress (hubAddress)
    , gainMeter ((uint8_t) GrovikParameters::GainMeterControlId, dynamic_cast<juce::AudioParameterBool*> (state.getParameter (juce::String (GrovikParameters::ExpanderModeId))))
    , hardwareDropDown (0, &lookAndFeel)
    , saturationDropDown ((uint8_t) GrovikParameters::SaturationSecondId, &lookAndFeel)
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
    saturationAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (valueTreeState, juce::String (GrovikParameters::SaturationSecondId), saturationDropDown);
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

    for (auto& s : switches)
    {
        if (s->getControlId() == GrovikParameters::HardBypassId)
            s->setImages (&largeSwitchOffImage, &largeSwitchPressedImage, &largeSwitchOnImage);
        else
            s->setImages (&switchOffImage, &switchPressedImage, s->getControlId() == GrovikParameters::ExpanderModeId ? &switchOnSecondColourImage : &switchOnImage);
    }

    hardwareDropDown.setTextWhenNothingSelected (NoHardwareSelectedText);
    hardwareDropDown.addListener (this);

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
    addAndMakeVisible (gainMeter);
    addAndMakeVisible (*toggle (GrovikParameters::HardBypassId));
    addChildComponent (loadingDialog);
    addChildComponent (settingsDialog);

    setSize (juce::jmax (1, width), juce::jmax (1, height));
    setResizable (false, false);
    setOpaque (true); // the panel covers the whole window, so nothing behind it need be painted

    fillInitialHardwareList (availableHardware, selectedHardwareId);

    if (! presetName.empty())
        setDisplayedPresetText (presetModified ? presetName + "*" : presetName);

    setInitialOverlay (hubRegistered, selectedHardwareId);
}

GrovikControlAudioProcessorEditor::~GrovikControlAudioProcessorEditor()
{
    hardwareDropDown.removeListener (this);
    changeListener.currentEditorIsBeingDeleted();
    tooltipWindow.setLookAndFeel (nullptr);
}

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
    if (auto gear = Icons::createDrawable (Icons::GearIconSvg))
        settingsButton.setImages (gear.get());

    settingsButton.onClick = [this] { showSettingsDialog(); };
}

void GrovikControlAudioProcessorEditor::showSettingsDialog()
{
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
            const auto& dimensions = VnxGlobalDimensions::get();
            if (dimensions.width > 0 && dimensions.height > 0)
                setSize (dimensions.width, dimensions.height);
        }
        else if (key == VnxSettingsConstants::MasterIpAddress)
        {
            masterIpAddress = settingsDialog.ipAddressEditor.getText(); // the processor restarts its link
        }
    }
}

void GrovikControlAudioProcessorEditor::resized()
{
    using namespace GrovikPanelLayout;

    place (background, FullFrame);
    for (const auto& k : Knobs)
        place (*knob (k.controlId), k.bounds);
    for (const auto& s : Switches)
        place (*toggle (s.controlId), s.bounds);
    place (saturationDropDown, SaturationDropDown);
    place (gainMeter, GainMeter);
    place (presetComponent, PresetBar);
    place (hardwareDropDown, HardwareDropDown);
    place (settingsButton, SettingsButton);
    place (loadingDialog, LoadingDialogFrame);
    place (settingsDialog, FullFrame);
}

//==============================================================================
// Hardware list

void GrovikControlAudioProcessorEditor::hardwareChanged (const std::string& hardwareId, HardwareState state)
{
    auto found = hardwareItemIds.find (hardwareId);
    if (found == hardwareItemIds.end())
    {
        const auto itemId = (int) hardwareItemIds.size() + 1;
        hardwareDropDown.addItem (toJuceString (hardwareId), itemId);
        found = hardwareItemIds.emplace (hardwareId, itemId).first;
    }

    if (state == HardwareState::Removed)
    {
        hardwareItemIds.erase (found);
        const auto selectedText = hardwareDropDown.getSelectedId() != 0 ? hardwareDropDown.getText() : juce::String();
        hardwareDropDown.clear (juce::dontSendNotification);

        int itemId = 1;
        for (auto& [id, item] : hardwareItemIds)
        {
            item = itemId++;
            hardwareDropDown.addItem (toJuceString (id), item);
        }

        if (selectedText.isNotEmpty() && selectedText == toJuceString (hardwareId))
        {
            showOverlay (HardwareRemovedMessage);
        }
        else if (selectedText.isNotEmpty())
        {
            if (const auto kept = hardwareItemIds.find (selectedText.toStdString()); kept != hardwareItemIds.end())
                hardwareDropDown.setSelectedId (kept->second, juce::dontSendNotification);
        }
        return;
    }

    if (state == HardwareState::Claimed)
        hardwareDropDown.changeItemText (found->second, toJuceString (hardwareId) + ClaimedSuffix);
}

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
    for (const auto& [id, item] : hardwareItemIds)
    {
        if (item == selectedId)
        {
            changeListener.hardwareSelectionChanged (id);
            return;
        }
    }
}

void GrovikControlAudioProcessorEditor::fillInitialHardwareList (const HardwareList& hardware, const std::string& selectedHardwareId)
{
    for (const auto& [id, state] : hardware)
        hardwareChanged (id, state);

    if (! selectedHardwareId.empty())
    {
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
    loadingDialog.startTimer (VnxLoadingDialog::FramePeriodMs);
    loadingDialog.repaint();
}

void GrovikControlAudioProcessorEditor::hideOverlay()
{
    loadingDialog.setVisible (false);
    loadingDialog.stopTimer();
}

void GrovikControlAudioProcessorEditor::showDialogState (PluginDialogState state)
{
    if (isKnownDialogState (state))
        showOverlay (messageFor (state));
    hardwareDropDown.setEnabled (state != PluginDialogState::WaitingForHub);
}

//==============================================================================
// Posting operations

template <typename Function>
void GrovikControlAudioProcessorEditor::post (Function&& f)
{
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
    post ([hardwareId, state] (auto& e) { e.hardwareChanged (hardwareId, state); });
}

void GrovikControlAudioProcessorEditor::clearAllAvailableHardwareList (const std::string& keepHardwareId)
{
    post ([keepHardwareId] (auto& e) {
        e.hardwareItemIds.clear();
        e.hardwareDropDown.clear (juce::dontSendNotification);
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
        if (succeeded)
        {
            e.setSelectedHardwareInDropDown (hardwareId);
            e.hideOverlay();
        }
        else
        {
            e.hardwareDropDown.setSelectedId (0, juce::dontSendNotification);
        }
    });
}

void GrovikControlAudioProcessorEditor::notifyConnectionToHardwareLost (const std::string& hardwareId,
                                                                        ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason reason)
{
    if (reason == ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason::Disconnected)
    {
        setDialogState (PluginDialogState::HardwareDisconnected);
        return;
    }

    post ([hardwareId] (auto& e) {
        if (const auto selected = e.hardwareDropDown.getSelectedId(); selected != 0)
            e.hardwareDropDown.changeItemText (selected, toJuceString (hardwareId) + ClaimedSuffix);
        e.hardwareDropDown.setSelectedId (0, juce::dontSendNotification);
        e.setDialogState (PluginDialogState::HardwareReclaimed);
    });
}

void GrovikControlAudioProcessorEditor::setDisplayedPresetText (const std::string& text)
{
    if (! text.empty())
        presetComponent.setDisplayedPresetText (toJuceString (text));
}
