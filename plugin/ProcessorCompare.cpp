// The processor's A/B compare and the window's undo history: the settings' switches and copies
// go to the unit as one full state, like a preset, through the unit session; undo and redo
// change the parameters like any change.

#include "plugin/ParameterMapping.h"
#include "plugin/PluginProcessor.h"

EditUndo::Setting GrovikControlAudioProcessor::currentSetting() const
{
    const std::lock_guard lock (compareLock);
    return { pluginBridge.controlValues(), compare.current() };
}

UnitSnapshot::Values GrovikControlAudioProcessor::otherSettingValues() const
{
    const std::lock_guard lock (compareLock);
    return compare.otherValues();
}

std::string GrovikControlAudioProcessor::activeSetting() const
{
    const std::lock_guard lock (compareLock);
    return CompareSettings::letter (compare.active());
}

void GrovikControlAudioProcessor::readCompareSettings (juce::ValueTree& tree, const UnitSnapshot::Values& incoming)
{
    // The child is ours alone: the parameter tree never holds it, so presets never save it.
    {
        const std::lock_guard lock (compareLock);
        compare.readFrom (tree, incoming);
    }
    tree.removeChild (tree.getChildWithName (CompareSettings::ChildType), nullptr);

    // A restored state is a new starting point: the window's history does not reach across it.
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<GrovikControlAudioProcessor> (this)] {
        if (auto* processor = weakThis.get())
            processor->editUndo.clear();
    });
}

void GrovikControlAudioProcessor::compareSwitched()
{
    const auto before = currentSetting();
    UnitSnapshot::Values target;
    CompareSettings::State after;
    {
        const std::lock_guard lock (compareLock);
        target = compare.switchOver (before.values);
        after = compare.current();
    }
    takeValues (target, true);
    editUndo.recordSetting (before, { target, after });
}

void GrovikControlAudioProcessor::compareCopied (bool aToB)
{
    using Slot = CompareSettings::Slot;
    const auto before = currentSetting();
    std::optional<UnitSnapshot::Values> target;
    CompareSettings::State after;
    {
        const std::lock_guard lock (compareLock);
        target = compare.copy (aToB ? Slot::A : Slot::B, aToB ? Slot::B : Slot::A, before.values);
        after = compare.current();
    }
    if (target)
        takeValues (*target, true);
    editUndo.recordSetting (before, { target.value_or (before.values), after });
}

void GrovikControlAudioProcessor::takeValues (const UnitSnapshot::Values& values, bool asOneFullState)
{
    const auto setAll = [this, &values] {
        for (size_t id = 0; id < parameters.size(); ++id)
        {
            auto& parameter = *parameters[id];
            const auto normalised = ParameterMapping::normalisedFromHardwareValue (parameter, values[id]);
            if (parameter.getValue() != normalised)
                parameter.setValueNotifyingHost (normalised);
        }
    };

    if (! asOneFullState)
    {
        setAll();
        return;
    }

    // Like a preset: the parameters change while sending is held, then one full state goes.
    // Each instance of a link group has its own A and B: a switch stays with this one.
    feed ([] (UnitSession& s) { return s.replacementStarted(); });
    {
        const LinkRelay::ScopedQuiet quiet;
        setAll();
    }
    feed ([] (UnitSession& s) { return s.replacementEnded(); });
    feed ([] (UnitSession& s) { return s.settingSwitched(); });
    resumeSendingLater();
}

void GrovikControlAudioProcessor::recordSettingStep (const EditUndo::Setting& before, const EditUndo::Setting& after)
{
    // "Keep unit" may be carried out at a grant, on the link's receive thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        editUndo.recordSetting (before, after);
        return;
    }
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<GrovikControlAudioProcessor> (this), before, after] {
        if (auto* processor = weakThis.get())
            processor->editUndo.recordSetting (before, after);
    });
}

void GrovikControlAudioProcessor::windowControlEdited (int controlId, std::uint16_t before, std::uint16_t after)
{
    if (controlId >= 0 && controlId < GrovikParameters::Count)
        editUndo.recordControl (controlId, before, after);
}

void GrovikControlAudioProcessor::undoWindowEdit()
{
    editUndo.undo();
}

void GrovikControlAudioProcessor::redoWindowEdit()
{
    editUndo.redo();
}

void GrovikControlAudioProcessor::applyControl (int control, std::uint16_t value)
{
    if (control < 0 || control >= GrovikParameters::Count)
        return;

    // As the window's knob does it, so that a host writing automation records the change.
    auto& parameter = *parameters[(size_t) control];
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (ParameterMapping::normalisedFromHardwareValue (parameter, value));
    parameter.endChangeGesture();
}

void GrovikControlAudioProcessor::applySetting (const EditUndo::Setting& setting)
{
    bool switched = false;
    {
        const std::lock_guard lock (compareLock);
        switched = compare.active() != setting.compare.active;
        compare.restore (setting.compare);
    }
    // An A/B switch taken back or made again is a switch: the other setting goes whole.
    takeValues (setting.values, switched);
}
