#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Turns the unit's own knob movements into host gestures, as a console does for controls without
// a touch sense: a control that moves begins a gesture, and the gesture ends once the control has
// been quiet for the timeout. No threads and no framework: the caller feeds the events on one
// thread and carries out the steps in order (the processor: on the message thread).
//
// Promises, checked over random event histories (tests/plugin/UnitKnobGesturesTest.cpp):
// G1 Per control, the begins and ends given out alternate, a begin first: no gesture of ours is
//    nested in another, and none ends that was not begun.
// G2 A begin comes only from unitChanged on a control with no gesture open, ours or the
//    window's.
// G3 One of our gestures ends only at a tick at least the timeout after its control's last
//    change, when the window begins a gesture on its control, or at endAll.
// G4 After tick(now), no gesture of ours is open whose control has been quiet for the timeout;
//    after endAll, none at all.
// G5 The window's gesture takes precedence: while it is open on a control, no begin or end of
//    ours comes for that control; one of ours open when the window's begins is ended first.
class UnitKnobGestures
{
public:
    static constexpr int NumControls = 22;
    static constexpr std::int64_t DefaultTimeoutMs = 500;

    struct Step
    {
        enum class Kind
        {
            Begin,
            End
        };
        Kind kind;
        int control;

        bool operator== (const Step&) const = default;
    };
    using Steps = std::vector<Step>;

    explicit UnitKnobGestures (std::int64_t timeoutMs = DefaultTimeoutMs);

    // The unit turned this control (not an echo of ours, not a restore or a preset).
    Steps unitChanged (int control, std::int64_t nowMs);

    // The window began or ended a gesture of its own on this control.
    Steps windowGestureBegan (int control);
    void windowGestureEnded (int control);

    // Ends every gesture of ours whose control has been quiet for the timeout.
    Steps tick (std::int64_t nowMs);

    // Ends every gesture of ours at once: the unit lost, the link down, the instance going, the
    // switch turned off.
    Steps endAll();

    bool anyOpen() const;
    bool isOpen (int control) const;

    std::int64_t timeout() const noexcept { return timeoutMs; }

private:
    enum class Owner
    {
        None,
        Unit,
        Window
    };
    struct Control
    {
        Owner owner = Owner::None;
        std::int64_t lastChangeMs = 0;
    };

    static bool isControl (int control) { return control >= 0 && control < NumControls; }

    std::int64_t timeoutMs;
    std::array<Control, NumControls> controls {};
};
