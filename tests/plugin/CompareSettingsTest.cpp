/*
 * Tests CompareSettings, which holds the setting that is not active while the caller holds the
 * active one's values. A property test runs random edits, switches, copies and save/load rounds on
 * it and on a simple model that stores both settings, comparing the two after each step. Two plain
 * tests cover copying a setting onto itself and reading a missing or malformed child.
 */
#include "plugin/CompareSettings.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

namespace
{
    using Values = CompareSettings::Values;
    using Slot = CompareSettings::Slot;

    // Spreads one seed over the array so that neighbours differ and a shifted value shows: seed
    // 250 gives 250, 1, 8 and so on, wrapping at 256.
    Values valuesFrom (std::uint16_t seed)
    {
        Values values {};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = (std::uint16_t) ((seed + i * 7) % 256);
        return values;
    }

    // What a person expects of two settings: each keeps its own values, whichever is active.
    struct Model
    {
        Values a {}, b {};
        Slot active = Slot::A;
        // Returns a reference, so an edit through it lands in whichever setting is active at that
        // moment.
        Values& live() { return active == Slot::A ? a : b; }
    };

    enum class Op
    {
        Edit, // the active setting's values change (a knob, automation)
        Switch,
        Copy,     // flag: A to B
        SaveLoad, // the state is saved and restored
    };
} // namespace

// C1, C2, C3 over random sequences: the parameters (the active setting) and the saved child
// always agree with the model.
RC_GTEST_PROP (CompareSettingsProperties, BothSettingsKeepTheirValuesThroughSwitchesCopiesAndSaves, ())
{
    const auto start = valuesFrom (*rc::gen::inRange<std::uint16_t> (0, 256));
    Model model { start, start };
    CompareSettings compare;
    compare.reset (start);
    Values parameters = start;

    // The flag matters to Copy alone and the seed to Edit alone; the other operations ignore them.
    const auto ops = *rc::gen::container<std::vector<std::tuple<Op, bool, std::uint16_t>>> (
        rc::gen::tuple (rc::gen::element (Op::Edit, Op::Switch, Op::Copy, Op::SaveLoad), rc::gen::arbitrary<bool>(), rc::gen::inRange<std::uint16_t> (0, 256)));
    for (const auto& [op, flag, seed] : ops)
    {
        switch (op)
        {
            case Op::Edit:
                // compare is not told of an edit. It gets the live values as an argument at the
                // next switch or copy.
                parameters = valuesFrom (seed);
                model.live() = parameters;
                break;
            case Op::Switch:
                // Hands in the values being left and takes back those of the setting that becomes
                // active.
                parameters = compare.switchOver (parameters);
                model.active = model.active == Slot::A ? Slot::B : Slot::A;
                break;
            case Op::Copy:
            {
                const auto from = flag ? Slot::A : Slot::B;
                const auto to = flag ? Slot::B : Slot::A;
                // A result comes back when the active setting is the one overwritten. With A
                // active, A to B leaves the parameters alone; with B active, it returns A's values
                // for them.
                if (const auto take = compare.copy (from, to, parameters))
                    parameters = *take;
                (to == Slot::B ? model.b : model.a) = from == Slot::A ? model.a : model.b;
                break;
            }
            case Op::SaveLoad:
            {
                juce::ValueTree saved ("Parameters");
                saved.appendChild (compare.toTree(), nullptr);
                CompareSettings loaded;
                // The live values go in separately, since the tree built here holds just the
                // compare child and no parameter nodes.
                loaded.readFrom (saved, parameters);
                compare = loaded;
                break;
            }
        }
        RC_ASSERT (compare.active() == model.active);
        RC_ASSERT (parameters == model.live());
        RC_ASSERT (compare.otherValues() == (model.active == Slot::A ? model.b : model.a));
    }
}

TEST (CompareSettings, ACopyOfASettingOntoItselfChangesNothing)
{
    CompareSettings compare;
    compare.reset (valuesFrom (1));
    const auto before = compare.current();
    // The live values passed differ from the stored ones, so a copy that took them in would show
    // up in current().
    EXPECT_FALSE (compare.copy (Slot::A, Slot::A, valuesFrom (2)).has_value());
    EXPECT_FALSE (compare.copy (Slot::B, Slot::B, valuesFrom (2)).has_value());
    EXPECT_EQ (compare.current(), before);
}

// An earlier version's state has no child; a damaged child is read as none: A active, B equal.
TEST (CompareSettings, AStateWithoutAWellFormedChildReadsAsAWithBEqualToIt)
{
    // One value short of a full list, so a case that appends one entry has the right count and
    // fails on that entry alone. Most cases name B, so a child wrongly accepted would also show as
    // the active setting.
    const auto zeros = juce::String ("0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    const struct
    {
        const char* name;
        juce::var active;
        juce::var other;
    } cases[] = {
        { "no child", {}, {} },
        { "unknown letter", "C", zeros + " 0" },
        { "21 values", "B", zeros },
        { "23 values", "B", zeros + " 0 0" },
        { "a negative value", "B", zeros + " -1" },
        { "a value past 16 bits", "B", zeros + " 65536" },
        { "not a number", "B", zeros + " x" },
        { "a number, not a text", "B", 5 },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree parameters ("Parameters");
        // A void letter stands for the case with no child at all.
        if (! c.active.isVoid())
        {
            juce::ValueTree child (CompareSettings::ChildType);
            child.setProperty ("active", c.active, nullptr);
            child.setProperty ("other", c.other, nullptr);
            parameters.appendChild (child, nullptr);
        }
        CompareSettings compare;
        // None of these fallback values is zero, so zeros taken over from a rejected list would be
        // noticed.
        compare.readFrom (parameters, valuesFrom (9));
        EXPECT_EQ (compare.active(), Slot::A) << c.name;
        EXPECT_EQ (compare.otherValues(), valuesFrom (9)) << c.name;
    }
}
