#pragma once

#include "hub/Commands.h"
#include "plugin/EditorChangeListener.h"
#include "plugin/GrovikRecallSheet.h"
#include "plugin/GrovikSessionSheet.h"
#include "plugin/ParameterTable.h"
#include "plugin/PluginDialogState.h"
#include "plugin/RecallQuestionBoard.h"
#include "settings/VnxPresetHandler.h"
#include "ui/VnxLinkChoice.h"
#include "ui/VnxLoadingDialog.h"
#include "ui/VnxLookAndFeel.h"
#include "ui/VnxNoticeBanner.h"
#include "ui/VnxPanelBackground.h"
#include "ui/VnxPresetComponent.h"
#include "ui/VnxQuestionBadge.h"
#include "ui/VnxQuestionOverlay.h"
#include "ui/VnxRepaintFallback.h"
#include "ui/VnxSessionView.h"
#include "ui/VnxSettingsDialog.h"
#include "ui/VnxTooltipWindow.h"
#include "ui/controls/GrovikGainMeter.h"
#include "ui/controls/VnxDropDownBox.h"
#include "ui/controls/VnxRotarySlider.h"
#include "ui/controls/VnxToggleButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// The plug-in window: the unit's front panel with its knobs, switches, selector and gain meter,
// a top bar with the preset bar, the settings button and the hardware selector, the waiting
// overlay and the settings dialog. The processor calls the posting operations from any thread
// with its editor lock held; they only post their work to the message thread.
class GrovikControlAudioProcessorEditor : public juce::AudioProcessorEditor,
                                          public juce::ComboBox::Listener,
                                          private juce::Timer
{
public:
    using HardwareState = AvailableHardwareCommand::AvailableHardwareState;
    using HardwareList = std::map<std::string, HardwareState>;

    GrovikControlAudioProcessorEditor (juce::AudioProcessor& processor,
                                       VnxPresetHandler& presetHandler,
                                       EditorChangeListener& changeListener,
                                       juce::AudioProcessorValueTreeState& valueTreeState,
                                       const HardwareList& availableHardware,
                                       const std::string& selectedHardwareId,
                                       juce::Value& masterIpAddress,
                                       int width,
                                       int height,
                                       bool hubRegistered,
                                       const std::string& presetName,
                                       bool presetModified);
    ~GrovikControlAudioProcessorEditor() override;

    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    // Ctrl+Z undoes the window's last edit, Ctrl+Shift+Z redoes it (PluginEditorEdits.cpp).
    bool keyPressed (const juce::KeyPress& key) override;

    // Message thread only.
    void hardwareChanged (const std::string& hardwareId, HardwareState state);
    void setSelectedHardwareInDropDown (const std::string& hardwareId);

    // Any thread: each posts its work to the message thread.
    void setDialogState (const PluginDialogState& state);
    void clearAllAvailableHardwareList (const std::string& keepHardwareId);
    void setHardwareTargetResult (const std::string& hardwareId, bool succeeded);
    void notifyConnectionToHardwareLost (const std::string& hardwareId, ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason reason);
    void availableHardwareChanged (const std::string& hardwareId, HardwareState state);

    // The question a project restore asks before overwriting the unit, and its end.
    void showRecallQuestion (const VnxQuestionOverlay::Content& content);
    void withdrawRecallQuestion();

    // Shows a preset name (with "*" when modified) in the preset bar; an empty text does nothing.
    void setDisplayedPresetText (const std::string& text);
    void showLinkGroup (int group); // any thread: a restore changed it

    // The gain meter's reading; any thread, under the meter's own lock.
    void setMeterValue (uint16_t value) { gainMeter.setMeterValue (value); }

    static inline const juce::String WaitingForHubMessage { "Waiting for Hub" };
    static inline const juce::String WaitingForHardwareMessage { "Waiting for Hardware" };
    static inline const juce::String HardwareDisconnectedMessage { "Hardware disconnected. Waiting for reconnect." };
    static inline const juce::String HardwareReclaimedMessage { "Hardware has been reclaimed. Select another hardware connection." };
    static inline const juce::String HardwareConnectionFailedMessage { "Connection to hardware could not be established." };
    static inline const juce::String HardwareRemovedMessage { "Hardware has been removed. Select a different Hardware." };
    static inline const juce::String NoHardwareSelectedText { "Select Hardware Unit" };
    // A waiting instance names the unit it waits for, in the selector and in the notice.
    static inline const juce::String WaitingSuffix { " (waiting)" };
    static inline const juce::String ClaimedByAnotherSuffix { " (claimed, waiting)" }; // fits the selector at 100 %
    static inline const juce::String NotListedSuffix { " (not listed)" };
    static inline const juce::String WaitingForUnitDetail { "Waiting for %s" };
    static inline const juce::String ClaimedByAnotherDetail { "Waiting for %s: claimed by another client" };
    static inline const juce::String NotListedDetail { "Waiting for %s: not listed by the hub" };
    static inline const juce::String ClaimedSuffix { " (Claimed)" };
    static inline const juce::String RequestedSuffix { " (Requested)" };
    static inline const juce::String TakeOverText { "Take over" };
    static inline const juce::String CancelText { "Cancel" };
    static juce::String takeOverQuestion (const std::string& hardwareId);

    // For tests and tools: the children by role.
    VnxRotarySlider* knob (int controlId) const;
    VnxToggleButton* toggle (int controlId) const;
    VnxLoadingDialog& getLoadingDialog() { return loadingDialog; }
    VnxSettingsDialog& getSettingsDialog() { return settingsDialog; }
    VnxSessionView& getSessionView() { return sessionView; }
    VnxQuestionBadge& getQuestionBadge() { return questionBadge; }
    VnxPresetComponent& getPresetComponent() { return presetComponent; }
    VnxDropDownBox& getHardwareDropDown() { return hardwareDropDown; }
    VnxDropDownBox& getSaturationDropDown() { return saturationDropDown; }
    VnxLinkChoice& getLinkChoice() { return linkChoice; }
    GrovikGainMeter& getGainMeter() { return gainMeter; }
    juce::DrawableButton& getSettingsButton() { return settingsButton; }
    VnxPanelBackground& getBackground() { return background; }
    const std::map<std::string, int>& getHardwareItemIds() const { return hardwareItemIds; }
    VnxNoticeBanner& getNoticeBanner() { return noticeBanner; }
    VnxQuestionOverlay& getQuestion() { return question; }
    VnxQuestionOverlay& getRecallQuestion() { return recallQuestion; }
    const std::string& getRequestedHardwareId() const { return requestedHardwareId; }

    // The notices over the panel when a unit the user asked for is not granted.
    static juce::String refusedNotice (const std::string& refusedId, const std::string& heldId);
    static juce::String unansweredNotice (const std::string& requestedId, const std::string& heldId);

private:
    void setupButtons();
    void setupPresetMenuActions(); // PluginEditorMenus.cpp
    void setupEditActions();       // PluginEditorEdits.cpp: A/B and undo
    void showEditState();          // the A/B switch and the undo buttons
    std::uint16_t controlValue (int controlId) const;
    void exportSession (const juce::File& folder); // PluginEditorMenus.cpp
    void showSessionView();                        // PluginEditorMenus.cpp
    void recallQuestionsChanged (RecallQuestionBoard::State totals);
    void showSettingsDialog();
    void settingsDialogFinished (bool saved, const std::map<juce::String, juce::String>& changes);
    void showDialogState (PluginDialogState state);
    // The selector's empty text and the waiting notice's second line name the unit waited for.
    void showWaitedUnit();
    void showOverlay (const juce::String& message);
    void hideOverlay();
    void fillInitialHardwareList (const HardwareList& hardware, const std::string& selectedHardwareId);
    void setInitialOverlay (bool hubRegistered, const std::string& selectedHardwareId);

    // A unit the user picked: asked for, and marked in the selector until the hub answers.
    void askForHardware (const std::string& hardwareId);
    void confirmTakeOver (const std::string& hardwareId);
    void endHardwareRequest (const std::string& hardwareId);
    void showHeldHardware();
    void timerCallback() override;

    static constexpr int StatusPollMs = 250;
    static constexpr juce::uint32 AnswerGraceMs = 1000;

    // Runs f on the message thread later, if this editor still exists then.
    template <typename Function>
    void post (Function&& f);

    juce::Component::SafePointer<GrovikControlAudioProcessorEditor> safeThis;
    EditorChangeListener& changeListener;
    juce::AudioProcessorValueTreeState& valueTreeState;
    VnxLookAndFeel lookAndFeel;
    std::vector<std::unique_ptr<VnxRotarySlider>> knobs;    // in the panel table's order
    std::vector<std::unique_ptr<VnxToggleButton>> switches; // in the panel table's order
    VnxLoadingDialog loadingDialog;
    VnxTooltipWindow tooltipWindow;
    VnxPresetComponent presetComponent;
    VnxSettingsDialog settingsDialog;
    VnxSessionView sessionView;
    juce::DrawableButton settingsButton { "SettingsButton", juce::DrawableButton::ImageOnButtonBackground };
    VnxPanelBackground background;
    VnxRepaintFallback repaintFallback { *this }; // windows without vertical blanks still redraw
    juce::Image switchOffImage, switchPressedImage, switchOnImage, switchOnSecondColourImage;
    juce::Image largeSwitchOffImage, largeSwitchPressedImage, largeSwitchOnImage;
    juce::Value& masterIpAddress;
    GrovikGainMeter gainMeter;
    VnxDropDownBox hardwareDropDown;
    VnxDropDownBox saturationDropDown;
    VnxLinkChoice linkChoice;
    std::map<std::string, int> hardwareItemIds;
    VnxNoticeBanner noticeBanner;
    VnxQuestionOverlay question;       // taking over a claimed unit
    VnxQuestionOverlay recallQuestion; // a project restore that would overwrite the unit
    VnxQuestionBadge questionBadge;    // questions waiting anywhere in the process
    RecallQuestionBoard::Watch recallQuestions { [this] (auto totals) { recallQuestionsChanged (totals); } };
    std::string requestedHardwareId;   // picked, answer outstanding
    juce::uint32 requestSettledAt = 0; // when the link stopped waiting for an answer that never came
    bool waitingForHub = false;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> saturationAttachment;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> knobAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> switchAttachments;

    std::map<int, std::uint16_t> dragStartValues; // per knob being dragged: its value when the drag began

    std::unique_ptr<GrovikRecallSheet::Export> recallSheetExport;   // the recall sheet being written, if any
    std::unique_ptr<GrovikSessionSheet::Export> sessionSheetExport; // the session's sheets being written, if any

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrovikControlAudioProcessorEditor)
};
