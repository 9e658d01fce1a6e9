#pragma once

#include "recall/UnitSnapshot.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

// The instance's two settings, A and B, for comparing. The active one lives in the parameters
// (what the host automates and the unit holds); this keeps which one is active and the other's
// 22 values. Message thread only.
//
// Promises (checked over random sequences in tests/plugin/CompareSettingsTest.cpp):
// C1 Nothing is lost: a switch hands back exactly the values the other setting had, and keeps
//    the active one's values as they were at the switch; two switches give the first values back.
// C2 A copy into the active setting hands back the other's values and leaves the other as it
//    was; a copy into the other setting takes the active one's values and hands back nothing.
//    A copy of a setting onto itself changes nothing.
// C3 The saved child reads back as the same active setting and other values; a state without
//    the child (an earlier version's) or with a damaged one reads as A active with B equal to it.
class CompareSettings
{
public:
    using Values = UnitSnapshot::Values;

    enum class Slot
    {
        A,
        B
    };

    struct State
    {
        Slot active = Slot::A;
        Values other {};

        bool operator== (const State&) const = default;
    };

    Slot active() const { return state.active; }
    const Values& otherValues() const { return state.other; }
    const State& current() const { return state; }
    void restore (const State& earlier) { state = earlier; }

    // Switches to the other setting: returns its values, for the parameters to take.
    Values switchOver (const Values& activeValues);

    // Copies one setting onto the other. The values the parameters must take when the active
    // setting is the target; none when they stay as they are.
    std::optional<Values> copy (Slot from, Slot to, const Values& activeValues);

    // A state without this child starts here: A active, B equal to it.
    void reset (const Values& activeValues) { state = { Slot::A, activeValues }; }

    // The child saved with the parameters. Versions that do not know it ignore it: the
    // parameters' own nodes hold the active setting.
    static inline const juce::Identifier ChildType { "COMPARE" };
    juce::ValueTree toTree() const;
    // From the parameters' tree: its child if there is a well-formed one, else A with B equal to
    // activeValues.
    void readFrom (const juce::ValueTree& parameters, const Values& activeValues);

    // "A" or "B": the letter the window, the recall sheet and the copied text show.
    static const char* letter (Slot slot) { return slot == Slot::A ? "A" : "B"; }

private:
    State state;
};
