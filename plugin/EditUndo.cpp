/*
 * Turns edits that have already been made into undoable steps and replays their before or after
 * values through Target. Steps that change nothing are dropped, and record gives each other step a
 * transaction of its own. While an undo or redo runs, carryingOut makes record ignore the changes
 * it causes.
 */
#include "plugin/EditUndo.h"

#include <utility>

// A step is recorded after its change was made: its first perform only enters the history.
class EditUndo::ControlStep : public juce::UndoableAction
{
public:
    ControlStep (Target& t, int c, std::uint16_t b, std::uint16_t a)
        : target (t)
        , control (c)
        , before (b)
        , after (a)
    {
    }

    bool perform() override
    {
        // The manager calls perform on entering the step and again on each redo; only the first
        // call skips the change. It must still return true, or the manager would discard the step.
        if (std::exchange (entering, false))
            return true;
        target.applyControl (control, after);
        return true;
    }

    bool undo() override
    {
        target.applyControl (control, before);
        return true;
    }

    int getSizeInUnits() override { return 1; } // the history is bounded in steps

private:
    Target& target;
    const int control;
    const std::uint16_t before, after;
    bool entering = true;
};

class EditUndo::SettingStep : public juce::UndoableAction
{
public:
    SettingStep (Target& t, const Setting& b, const Setting& a)
        : target (t)
        , before (b)
        , after (a)
    {
    }

    bool perform() override
    {
        if (std::exchange (entering, false))
            return true;
        target.applySetting (after);
        return true;
    }

    bool undo() override
    {
        target.applySetting (before);
        return true;
    }

    int getSizeInUnits() override { return 1; }

private:
    Target& target;
    const Setting before, after;
    bool entering = true;
};

EditUndo::EditUndo (Target& t)
    : target (t)
    , manager (MaxSteps, 1)
{
}

void EditUndo::recordControl (int control, std::uint16_t before, std::uint16_t after)
{
    if (before != after)
        record (std::make_unique<ControlStep> (target, control, before, after));
}

void EditUndo::recordSetting (const Setting& before, const Setting& after)
{
    if (before != after)
        record (std::make_unique<SettingStep> (target, before, after));
}

void EditUndo::record (std::unique_ptr<juce::UndoableAction> step)
{
    if (carryingOut)
        return;
    // Without a new transaction the manager would join this step to the one before and undo both
    // at once.
    manager.beginNewTransaction();
    manager.perform (step.release());
}

bool EditUndo::undo()
{
    // The flag is put back when the scope ends, so only changes reported before manager.undo
    // returns are ignored.
    const juce::ScopedValueSetter<bool> guard (carryingOut, true);
    return manager.undo();
}

bool EditUndo::redo()
{
    const juce::ScopedValueSetter<bool> guard (carryingOut, true);
    return manager.redo();
}

void EditUndo::clear()
{
    manager.clearUndoHistory();
}
