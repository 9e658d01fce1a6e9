/*
 * Checks how unit changes on a control are grouped into begin and end steps, with a quiet time
 * that closes a gesture and with the window's own gestures taking a control over. Times are passed
 * in as plain numbers, so no test waits on a real clock. After the hand-written cases, a property
 * sends random events both to the gestures and to HostView, a small model with its own flags and
 * clock. For each event the model first judges the returned steps against the state before it,
 * then applies the event's own effect and checks what must hold.
 */
#include "plugin/UnitKnobGestures.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <variant>

namespace
{
    using Step = UnitKnobGestures::Step;
    using Kind = Step::Kind;
    using Steps = UnitKnobGestures::Steps;

    Step begin (int control) { return { Kind::Begin, control }; }
    Step end (int control) { return { Kind::End, control }; }
} // namespace

TEST (UnitKnobGestures, ABurstOnOneControlIsOneGestureEndedAfterTheQuietTime)
{
    // The quiet time in milliseconds, counted from the last change and not from the begin.
    UnitKnobGestures gestures (500);
    EXPECT_EQ (gestures.unitChanged (21, 0), Steps { begin (21) });
    for (std::int64_t t = 20; t <= 400; t += 20)
        EXPECT_TRUE (gestures.unitChanged (21, t).empty());

    EXPECT_TRUE (gestures.tick (899).empty()); // quiet for 499 ms
    // The last change came at 400, so exactly 500 ms have passed: reaching the limit is enough to
    // end the gesture.
    EXPECT_EQ (gestures.tick (900), Steps { end (21) });
    EXPECT_TRUE (gestures.tick (2000).empty());

    // Moved again: a new gesture.
    EXPECT_EQ (gestures.unitChanged (21, 2100), Steps { begin (21) });
}

TEST (UnitKnobGestures, TwoControlsMovedTogetherAreTwoGestures)
{
    UnitKnobGestures gestures (500);
    EXPECT_EQ (gestures.unitChanged (3, 0), Steps { begin (3) });
    EXPECT_EQ (gestures.unitChanged (4, 10), Steps { begin (4) });
    EXPECT_TRUE (gestures.unitChanged (3, 300).empty());

    // Control 4 last moved at 10 and is due at 510. Control 3 moved again at 300, has then been
    // quiet for only 210 ms, and stays open until 800.
    EXPECT_EQ (gestures.tick (510), Steps { end (4) });
    EXPECT_EQ (gestures.tick (800), Steps { end (3) });
}

TEST (UnitKnobGestures, TheWindowsGestureTakesPrecedence)
{
    UnitKnobGestures gestures (500);

    // Ours open when the window grabs the knob: ours ends before the window's begins.
    gestures.unitChanged (5, 0);
    EXPECT_EQ (gestures.windowGestureBegan (5), Steps { end (5) });

    // The unit's changes meanwhile open nothing, and the window's end is the window's.
    EXPECT_TRUE (gestures.unitChanged (5, 100).empty());
    // Far past the quiet time, yet no step may come: ours was already closed by the grab.
    EXPECT_TRUE (gestures.tick (5000).empty());
    EXPECT_TRUE (gestures.endAll().empty());
    gestures.windowGestureEnded (5);

    EXPECT_EQ (gestures.unitChanged (5, 6000), Steps { begin (5) });
}

TEST (UnitKnobGestures, EndAllEndsEveryGestureOfOursAtOnce)
{
    UnitKnobGestures gestures (500);
    gestures.unitChanged (0, 0);
    gestures.unitChanged (7, 0);
    gestures.windowGestureBegan (9);
    // Control 9 is in the window's gesture, so it gets no end here. The parentheses keep the macro
    // from taking the list's comma as an argument separator.
    EXPECT_EQ (gestures.endAll(), (Steps { end (0), end (7) }));
    EXPECT_FALSE (gestures.anyOpen());
}

TEST (UnitKnobGestures, ControlsOutsideTheTableAreIgnored)
{
    UnitKnobGestures gestures (500);
    // The first test shows that 21 is accepted, so 22 is the first number past the end.
    for (const int control : { -1, 22, 255 })
    {
        EXPECT_TRUE (gestures.unitChanged (control, 0).empty());
        EXPECT_TRUE (gestures.windowGestureBegan (control).empty());
        gestures.windowGestureEnded (control);
    }
    EXPECT_FALSE (gestures.anyOpen());
}

namespace
{
    // A random history's events; each advances the clock by its delay first.
    struct UnitChange
    {
        int control;
        std::int64_t delayMs;
    };
    struct WindowBegin
    {
        int control;
    };
    struct WindowEnd
    {
        int control;
    };
    struct Tick
    {
        std::int64_t delayMs;
    };
    struct EndAll
    {
    };
    using Event = std::variant<UnitChange, WindowBegin, WindowEnd, Tick, EndAll>;

    // A few controls, so that events meet on the same one often.
    rc::Gen<int> someControl() { return rc::gen::inRange (0, 4); }
    // The upper bound is exclusive, so 0 to 699 ms: a single delay can fall on either side of the
    // timeout, and 0 puts two events at the same time.
    rc::Gen<std::int64_t> someDelay() { return rc::gen::inRange<std::int64_t> (0, 700); }

    rc::Gen<Event> someEvent()
    {
        return rc::gen::oneOf (
            rc::gen::map (rc::gen::pair (someControl(), someDelay()), [] (auto p) { return Event (UnitChange { p.first, p.second }); }),
            rc::gen::map (someControl(), [] (int c) { return Event (WindowBegin { c }); }),
            rc::gen::map (someControl(), [] (int c) { return Event (WindowEnd { c }); }),
            rc::gen::map (someDelay(), [] (std::int64_t d) { return Event (Tick { d }); }),
            rc::gen::just (Event (EndAll {})));
    }

    // What the host sees of the gestures and what the inputs allow, from the inputs and the
    // steps alone.
    struct HostView
    {
        static constexpr std::int64_t Timeout = 500;
        std::array<bool, UnitKnobGestures::NumControls> ours {};
        std::array<bool, UnitKnobGestures::NumControls> window {};
        // Read only while ours is set for the control; the unit change that opened the gesture has
        // filled it in by then.
        std::array<std::int64_t, UnitKnobGestures::NumControls> lastChange {};
        std::int64_t now = 0;

        // G1 and G2, G3, G5: every step is allowed by the event that gave it.
        void check (const Event& event, const Steps& steps)
        {
            // The flags change with each step, so a second begin for one control within the same
            // list fails too.
            for (const auto& step : steps)
            {
                const auto c = (size_t) step.control;
                if (step.kind == Kind::Begin)
                {
                    const auto* change = std::get_if<UnitChange> (&event);
                    RC_ASSERT (change != nullptr);
                    RC_ASSERT (change->control == step.control);
                    RC_ASSERT (! ours[c]);
                    RC_ASSERT (! window[c]);
                    ours[c] = true;
                }
                else
                {
                    RC_ASSERT (ours[c]);
                    RC_ASSERT (! window[c]);
                    // A timeout counts only in a tick. Otherwise an end needs EndAll, or the
                    // window grabbing this very control.
                    const bool quietLongEnough = std::holds_alternative<Tick> (event) && now - lastChange[c] >= Timeout;
                    const auto* grab = std::get_if<WindowBegin> (&event);
                    RC_ASSERT (quietLongEnough || std::holds_alternative<EndAll> (event) || (grab != nullptr && grab->control == step.control));
                    ours[c] = false;
                }
            }
        }

        void advance (std::int64_t delay) { now += delay; }

        // G2 and G4: what must have happened once the event's steps are done.
        void afterwards (const Event& event)
        {
            if (const auto* change = std::get_if<UnitChange> (&event))
            {
                const auto c = (size_t) change->control;
                RC_ASSERT (ours[c] != window[c]); // a moved control is in exactly one gesture
                lastChange[c] = now;
            }
            else if (const auto* grab = std::get_if<WindowBegin> (&event))
            {
                RC_ASSERT (! ours[(size_t) grab->control]);
                // Raised only now, so that check() saw ours end while the window's flag was still
                // down: the end comes before the window's begin.
                window[(size_t) grab->control] = true;
            }
            else if (const auto* release = std::get_if<WindowEnd> (&event))
            {
                // A random history may release a control the window never took; the flag then just
                // stays false.
                window[(size_t) release->control] = false;
            }
            else
            {
                // Only Tick and EndAll get here. After EndAll nothing of ours may be open, after a
                // tick nothing that has been quiet for the full timeout.
                for (size_t c = 0; c < ours.size(); ++c)
                    RC_ASSERT (! (ours[c] && (std::holds_alternative<EndAll> (event) || now - lastChange[c] >= Timeout)));
            }
        }
    };
} // namespace

RC_GTEST_PROP (UnitKnobGesturesProperties, EveryPromiseHoldsOverRandomHistories, ())
{
    const auto history = *rc::gen::container<std::vector<Event>> (someEvent());
    UnitKnobGestures gestures (HostView::Timeout);
    HostView host;

    for (const auto& event : history)
    {
        // Stays empty for WindowEnd, whose call gives no steps.
        Steps steps;
        if (const auto* change = std::get_if<UnitChange> (&event))
        {
            // The model's clock supplies the time, so both sides measure quiet times by the same
            // numbers.
            host.advance (change->delayMs);
            steps = gestures.unitChanged (change->control, host.now);
        }
        else if (const auto* grab = std::get_if<WindowBegin> (&event))
            steps = gestures.windowGestureBegan (grab->control);
        else if (const auto* release = std::get_if<WindowEnd> (&event))
            gestures.windowGestureEnded (release->control);
        else if (const auto* tick = std::get_if<Tick> (&event))
        {
            host.advance (tick->delayMs);
            steps = gestures.tick (host.now);
        }
        else
            steps = gestures.endAll();

        host.check (event, steps);
        host.afterwards (event);
    }
}
