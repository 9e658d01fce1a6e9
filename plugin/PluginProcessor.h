#pragma once

#include "hub/VnxCommunicationMessageHandler.h"
#include "hub/VnxPluginBridge.h"
#include "plugin/CompareSettings.h"
#include "plugin/EditUndo.h"
#include "plugin/EditorChangeListener.h"
#include "plugin/GrovikUnitRecall.h"
#include "plugin/InstanceRegistry.h"
#include "plugin/LinkRelay.h"
#include "plugin/ParameterTable.h"
#include "plugin/PresetTracker.h"
#include "plugin/RecallQuestionBoard.h"
#include "plugin/UnitKnobGestureDriver.h"
#include "recall/RecallAnswerGroup.h"
#include "recall/SendGate.h"
#include "recall/UnitSession.h"
#include "settings/VnxPresetHandler.h"
#include "settings/VnxPresetHandlerListener.h"
#include "ui/VnxPanelPreparation.h"
#include "ui/VnxQuestionOverlay.h"

#include <Poco/Mutex.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

class GrovikControlAudioProcessorEditor;

// One plug-in instance: exposes the unit's 22 controls as host parameters, keeps the unit in
// step with them over the hub link, and passes audio through untouched.
class GrovikControlAudioProcessor : public juce::AudioProcessor,
                                    public VnxCommunicationMessageHandler,
                                    public EditorChangeListener,
                                    public juce::Value::Listener,
                                    public VnxPresetHandlerListener,
                                    public juce::AudioProcessorParameter::Listener,
                                    public juce::AudioProcessorValueTreeState::Listener,
                                    private EditUndo::Target
{
public:
    using HardwareList = std::map<std::string, AvailableHardwareCommand::AvailableHardwareState>;

    GrovikControlAudioProcessor();
    ~GrovikControlAudioProcessor() override;

    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void updateTrackProperties (const TrackProperties& properties) override;

    // Parameter sync
    void parameterChanged (const juce::String& parameterId, float newValue) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    // Hub commands (link threads)
    void handleCommands (std::vector<std::shared_ptr<ICommand>>& commands) override;
    void connectionStateChanged (const VnxConnectionState& state) override;

    // Editor callbacks (message thread)
    void currentEditorIsBeingDeleted() override;
    void hardwareSelectionChanged (const std::string& hardwareId) override;
    std::string heldHardwareId() const override;
    bool isHardwareRequestPending (const std::string& hardwareId) const override;
    std::string hubConnectionTarget() const override;
    std::string hubConnectionProblem() const override;
    void recallQuestionAnswered (bool sendProject, bool forEveryInstanceWaiting) override;
    WaitedUnit waitedUnit() const override;
    int linkGroup() const override { return getLinkGroup(); }
    void linkGroupPicked (int group) override { setLinkGroup (group); }

    // A/B compare and the window's undo history (ProcessorCompare.cpp). Message thread.
    void compareSwitched() override;
    void compareCopied (bool aToB) override;
    std::string activeSetting() const override;
    void windowControlEdited (int controlId, std::uint16_t before, std::uint16_t after) override;
    void undoWindowEdit() override;
    void redoWindowEdit() override;
    bool canUndoWindowEdit() const override { return editUndo.canUndo(); }
    bool canRedoWindowEdit() const override { return editUndo.canRedo(); }
    // The other setting's values, as saved with the state.
    UnitSnapshot::Values otherSettingValues() const;

    // The hub address chosen in the settings dialog
    void valueChanged (juce::Value& value) override;

    // Preset handler callbacks
    void PresetChanged (const juce::String& name, const std::map<juce::String, int>& values) override;
    void BeforeStateUpdate() override;
    void AfterStateUpdate() override;
    void AfterPresetSaved (const juce::String& name) override;

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Sends every parameter's value to the unit in one packet, when the link is connected.
    void sendFullStateToHardware();

    // Starts the hub link with the stored hub address unless it already runs.
    void ensureHubLinkRunning();

    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return parameterState; }
    VnxPresetHandler& getPresetHandler() noexcept { return *presetHandler; }
    juce::Value& getMasterIpAddress() noexcept { return masterIpAddress; }
    juce::String getInstanceId() const { return instanceId.toString(); }
    bool isHubLinkRunning() const { return pluginBridge.isRunning(); }
    bool isHubLinkRegistered() const { return pluginBridge.isRegistered(); }
    // Changes the link's full queue refused (it repairs them with a full state of its own).
    uint64_t hubLinkDroppedChanges() noexcept { return pluginBridge.getCommunicator().droppedPacketCount(); }
    bool isHardwareTargetConfirmed() const { return ! heldHardwareId().empty(); }
    bool isPresetModified() const noexcept { return presetModified; }
    std::string getSelectedHardwareId() const;
    juce::String getTrackName() const;

    // Linked units: Off (LinkGroups::Off) or a group whose instances of this process move
    // together. Message thread.
    int getLinkGroup() const noexcept { return linkMember.group(); }
    void setLinkGroup (int group) { linkMember.setGroup (group); }

    // Opening a project that would overwrite a unit's other settings, with "Ask" chosen: the
    // question stands until answered (Send project: true), another restore, a state or preset
    // load or a pick; it leaves the screen while its unit is not held and comes back when it is.
    // Nothing of the project is sent to any unit meanwhile (UnitSession).
    bool hasRecallQuestion() const;
    bool isWaitingForRecallAnswer() const;
    std::optional<VnxQuestionOverlay::Content> getRecallQuestion() const;
    void answerRecallQuestion (bool sendProject, bool forEveryInstanceWaiting = false);

    // The question's words: each differing control's name with both values in the panel's
    // markings, in control order.
    VnxQuestionOverlay::Content recallQuestionContent (const UnitSession::Question& question) const;

    static inline const juce::String SendProjectText { "Send project" };
    static inline const juce::String KeepUnitText { "Keep unit" };
    static inline const juce::String EveryInstanceText { "for every instance waiting" };
    // The tick box's text with the number of instances an answer for every one would reach:
    // "for every instance waiting (3)".
    static juce::String everyInstanceText (int instancesWaiting);
    std::string getCurrentPresetName() const;
    HardwareList getAvailableHardware() const;

    // One line of the session overview: what this instance is and where it stands. Any thread
    // but the audio thread; takes the session's lock briefly and reads no file.
    struct SessionRow
    {
        juce::String trackName; // empty: the host has not told it
        std::string unit;
        UnitSession::Status status = UnitSession::Status::NoUnit;
        std::string presetName;
        bool presetModified = false;
        std::optional<bool> differsFromMemory; // none: the unit's values are not known here
        std::string activeSetting = "A";       // A/B
        int linkGroup = 0;                     // LinkGroups::Off
    };
    SessionRow getSessionRow() const;

    // Every instance of this process, by track name (then unit). Message thread.
    static std::vector<SessionRow> sessionRows();
    static std::vector<juce::WeakReference<GrovikControlAudioProcessor>> instancesByTrack();

    static inline const juce::String Version { JucePlugin_VersionString }; // from the build
    static inline const juce::String ProgramName { "Default" };

private:
    void setCurrentPresetName (const juce::String& name);
    void adoptPresetReference (const juce::String& name, const std::map<juce::String, int>& values);
    void restartHubLinkKeepingItsUnit (const std::string& hubAddress);
    void showPresetTextInEditor (bool modified);

    // A/B and undo (ProcessorCompare.cpp).
    EditUndo::Setting currentSetting() const;
    // The parameters take the values: as one full state like a preset (an A/B switch or copy),
    // or as single changes (an undo).
    void takeValues (const UnitSnapshot::Values& values, bool asOneFullState);
    void resumeSendingLater();
    void recordSettingStep (const EditUndo::Setting& before, const EditUndo::Setting& after);
    void readCompareSettings (juce::ValueTree& parameters, const UnitSnapshot::Values& incoming);
    void applyControl (int control, std::uint16_t value) override;
    void applySetting (const EditUndo::Setting& setting) override;
    void applyLinkedChange (int control, std::uint16_t value);
    static InstanceRegistry<GrovikControlAudioProcessor>& instanceRegistry();

    // The unit session: every event goes in under sessionLock; the link's actions are carried
    // out before the lock is released, the rest (editor, host, files) after it, in order.
    void feed (const std::function<UnitSession::Actions (UnitSession&)>& event);
    bool carryOutOnLink (const UnitSession::Action& action);
    void carryOut (const UnitSession::Action& action);
    void ensureRecall();
    void startRecallLocked();

    // Calls f(editor) with the editor lock held, if an editor is open.
    template <typename Function>
    void withEditor (Function&& f)
    {
        const Poco::Mutex::ScopedLock lock (editorLock);
        if (editor != nullptr)
            f (*editor);
    }

    // Carries a change of the modified mark from whatever thread changed a parameter (the audio
    // thread among them) to the editor. The changing thread only stores the old mark in an
    // atomic; a message-thread timer that runs while an editor is open delivers it. Posting a
    // message instead would take the message queue's lock on the audio thread.
    class PresetDisplayUpdater : private juce::Timer
    {
    public:
        explicit PresetDisplayUpdater (GrovikControlAudioProcessor& p)
            : processor (p)
        {
        }
        ~PresetDisplayUpdater() override { stopTimer(); }

        void start();
        void stop();
        void post (bool oldFlag);

    private:
        void timerCallback() override;

        static constexpr int NoneOutstanding = -1;
        static constexpr int IntervalMs = 30;

        GrovikControlAudioProcessor& processor;
        std::atomic<int> oldFlagPending { NoneOutstanding };
    };

    // The unit session's clock: hands what the unit holds to the unit memory, notices a request
    // the link stopped waiting for, and keeps a standing question's lines in step.
    class SessionTicker : private juce::Timer
    {
    public:
        explicit SessionTicker (GrovikControlAudioProcessor& p)
            : processor (p)
        {
        }
        ~SessionTicker() override { stopTimer(); }

        void start() { startTimer (IntervalMs); }
        void stop() { stopTimer(); }
        void tickNow();

    private:
        void timerCallback() override { tickNow(); }

        static constexpr int IntervalMs = 250;

        GrovikControlAudioProcessor& processor;
    };

    const juce::Uuid instanceId;
    std::atomic<bool> isBeingDestroyed { false };
    std::atomic<bool> stateUpdateInProgress { false };
    SendGate sendGate; // what the audio path does with a change, as the session decided
    std::atomic<bool> presetModified { false };

    juce::Value masterIpAddress;
    std::shared_ptr<GrovikUnitRecall> recall;
    std::unique_ptr<VnxPresetHandler> presetHandler;
    VnxPluginBridge pluginBridge;
    PresetTracker presetTracker;                                    // the preset's reference values and which parameters differ
    juce::SharedResourcePointer<RecallQuestionBoard> questionBoard; // every window's count of questions
    UnitSession session;                                            // the unit's story; guarded by sessionLock
    RecallAnswerGroup::Member answerGroupMember = 0;
    mutable std::mutex sessionLock;
    std::string currentPresetName;
    juce::String trackName; // guarded by presetNameLock
    GrovikControlAudioProcessorEditor* editor = nullptr;
    Poco::Mutex editorLock;
    mutable std::mutex presetNameLock; // guards currentPresetName
    std::mutex hubLinkLock;            // serialises starting and stopping the link
    std::atomic<bool> hasPresetName { false };
    PresetDisplayUpdater presetDisplayUpdater { *this };
    SessionTicker sessionTicker { *this };

    // The window's artwork, prepared in the background from the first sign of use (a state call,
    // prepareToPlay or a window) rather than when a host merely scans the plug-in.
    VnxPanelPreparation::Lease artworkLease;

    juce::AudioProcessorValueTreeState parameterState;
    std::array<juce::RangedAudioParameter*, GrovikParameters::Count> parameters {};

    CompareSettings compare; // A/B; guarded by compareLock (the state may be saved on any thread)
    mutable std::mutex compareLock;
    EditUndo editUndo { *this };         // the window's edits; message thread
    EditUndo::Setting settingBeforeLoad; // a preset load's step starts here

    // The unit's own knob movements as host gestures; after the parameters, which it uses.
    UnitKnobGestureDriver unitKnobGestures;

    // This instance in its link group; last, so that it leaves before anything it applies to.
    LinkRelay::Member linkMember { [this] (int control, std::uint16_t value) { applyLinkedChange (control, value); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (GrovikControlAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrovikControlAudioProcessor)
};
