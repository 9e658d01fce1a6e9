#include "plugin/EditUndo.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

namespace
{
    using Setting = EditUndo::Setting;

    // Carries out undo and redo on a plain setting, and records while it does, as a careless
    // owner might (U3: nothing of it may enter the history).
    struct FakeTarget : EditUndo::Target
    {
        Setting now;
        EditUndo* undo = nullptr;

        void applyControl (int control, std::uint16_t value) override
        {
            const auto before = now.values[(size_t) control];
            now.values[(size_t) control] = value;
            undo->recordControl (control, before, value);
        }

        void applySetting (const Setting& setting) override
        {
            const auto before = now;
            now = setting;
            undo->recordSetting (before, setting);
        }
    };

    struct Fixture
    {
        FakeTarget target;
        EditUndo undo { target };
        Fixture() { target.undo = &undo; }

        // The window's edit: the change is made, then recorded.
        void edit (int control, std::uint16_t value)
        {
            const auto before = target.now.values[(size_t) control];
            target.now.values[(size_t) control] = value;
            undo.recordControl (control, before, value);
        }

        void load (const Setting& setting)
        {
            const auto before = target.now;
            target.now = setting;
            undo.recordSetting (before, setting);
        }
    };
} // namespace

// U1, U2, U3 over random sequences against a model of the history: the settings the window went
// through, and where in them it stands.
RC_GTEST_PROP (EditUndoProperties, UndoAndRedoWalkTheWindowsSettingsBackAndForth, ())
{
    Fixture f;
    std::vector<Setting> history { f.target.now };
    size_t at = 0;

    const auto count = *rc::gen::inRange (0, 60);
    for (int i = 0; i < count; ++i)
    {
        const auto kind = *rc::gen::inRange (0, 4);
        if (kind == 0 || kind == 1)
        {
            auto next = history[at];
            if (kind == 0)
            {
                const auto control = *rc::gen::inRange (0, UnitSnapshot::NumValues);
                const auto value = *rc::gen::inRange<std::uint16_t> (0, 4);
                f.edit (control, value);
                next.values[(size_t) control] = value;
            }
            else
            {
                next.values = {};
                next.values[0] = *rc::gen::inRange<std::uint16_t> (0, 4);
                next.compare.active = *rc::gen::arbitrary<bool>() ? CompareSettings::Slot::A : CompareSettings::Slot::B;
                f.load (next);
            }
            if (next != history[at]) // a step that changes nothing is none
            {
                history.resize (at + 1);
                history.push_back (next);
                ++at;
            }
        }
        else if (kind == 2)
        {
            RC_ASSERT (f.undo.undo() == (at > 0));
            if (at > 0)
                --at;
        }
        else
        {
            RC_ASSERT (f.undo.redo() == (at + 1 < history.size()));
            if (at + 1 < history.size())
                ++at;
        }
        RC_ASSERT (f.target.now == history[at]);
        RC_ASSERT (f.undo.canUndo() == (at > 0));
        RC_ASSERT (f.undo.canRedo() == (at + 1 < history.size()));
    }
}

// U4: past the bound the oldest steps go; the newest MaxSteps are all there.
TEST (EditUndo, TheHistoryKeepsTheNewestStepsUpToItsBound)
{
    Fixture f;
    const int steps = EditUndo::MaxSteps + 25;
    for (int i = 1; i <= steps; ++i)
        f.edit (0, (std::uint16_t) i);

    int undone = 0;
    while (f.undo.undo())
        ++undone;
    EXPECT_EQ (undone, EditUndo::MaxSteps);
    EXPECT_EQ (f.target.now.values[0], steps - EditUndo::MaxSteps);
}
