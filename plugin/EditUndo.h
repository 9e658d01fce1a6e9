#pragma once

#include "plugin/CompareSettings.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

// Undo and redo of the window's own edits: a knob drag or a switch click is one step, a preset
// or earlier setting loaded, "Keep unit" and an A/B switch or copy one step each. Host
// automation and the unit's own knobs are never recorded here: only the window and the
// processor's loads record, and the parameter tree has no undo manager. Message thread only.
//
// Promises (checked over random sequences in tests/plugin/EditUndoTest.cpp):
// U1 An undo hands the target exactly what the step replaced, a redo exactly what it made; the
//    steps come back in reverse order of recording, and redo walks them forward again.
// U2 A new step ends what could be redone.
// U3 Carrying out an undo or a redo records nothing, and a step that changes nothing is not one.
// U4 The history keeps at most MaxSteps steps: the oldest go first.
class EditUndo
{
public:
    using Values = UnitSnapshot::Values;

    // A whole setting: the 22 values and the two settings' state.
    struct Setting
    {
        Values values {};
        CompareSettings::State compare;

        bool operator== (const Setting&) const = default;
    };

    // What an undo or a redo changes, carried out by the processor like any change.
    class Target
    {
    public:
        virtual ~Target() = default;
        virtual void applyControl (int control, std::uint16_t value) = 0;
        virtual void applySetting (const Setting& setting) = 0;
    };

    static constexpr int MaxSteps = 100;

    explicit EditUndo (Target& target);

    void recordControl (int control, std::uint16_t before, std::uint16_t after);
    void recordSetting (const Setting& before, const Setting& after);

    bool undo();
    bool redo();
    bool canUndo() const { return manager.canUndo(); }
    bool canRedo() const { return manager.canRedo(); }
    void clear();

private:
    class ControlStep;
    class SettingStep;

    void record (std::unique_ptr<juce::UndoableAction> step);

    Target& target;
    juce::UndoManager manager;
    bool carryingOut = false;
};
