/*
 * Each control has one owner at a time, None, Unit or Window, and the methods return the steps
 * that a change of owner calls for. A knob movement takes a free control for the unit, and a
 * window gesture takes it over from either state. Only tick and endAll give a unit-owned control
 * back, so the caller must keep calling tick for quiet gestures to end.
 */
#include "plugin/UnitKnobGestures.h"

using Kind = UnitKnobGestures::Step::Kind;

UnitKnobGestures::UnitKnobGestures (std::int64_t timeout)
    : timeoutMs (timeout)
{
}

UnitKnobGestures::Steps UnitKnobGestures::unitChanged (int control, std::int64_t nowMs)
{
    if (! isControl (control))
        return {};

    auto& state = controls[(size_t) control];
    switch (state.owner)
    {
        case Owner::Window:
            return {}; // the hand in the window holds the gesture; the value still applies
        case Owner::Unit:
            state.lastChangeMs = nowMs;
            return {};
        case Owner::None:
            // Setting the time together with the owner makes the timeout count from this first
            // movement, not from an older gesture's.
            state = { Owner::Unit, nowMs };
            return { { Kind::Begin, control } };
    }
    return {};
}

UnitKnobGestures::Steps UnitKnobGestures::windowGestureBegan (int control)
{
    if (! isControl (control))
        return {};

    auto& state = controls[(size_t) control];
    const bool oursWasOpen = state.owner == Owner::Unit;
    state.owner = Owner::Window;
    if (oursWasOpen)
        return { { Kind::End, control } };
    return {};
}

void UnitKnobGestures::windowGestureEnded (int control)
{
    // The owner check keeps a stray window end from freeing a control the unit holds, which would
    // lose that gesture's End.
    if (isControl (control) && controls[(size_t) control].owner == Owner::Window)
        controls[(size_t) control].owner = Owner::None;
}

UnitKnobGestures::Steps UnitKnobGestures::tick (std::int64_t nowMs)
{
    Steps out;
    for (int control = 0; control < NumControls; ++control)
    {
        auto& state = controls[(size_t) control];
        // With a timeout of 500 and a last change at 1000, the gesture stays open at 1499 and ends
        // at 1500.
        if (state.owner == Owner::Unit && nowMs - state.lastChangeMs >= timeoutMs)
        {
            state.owner = Owner::None;
            out.push_back ({ Kind::End, control });
        }
    }
    return out;
}

UnitKnobGestures::Steps UnitKnobGestures::endAll()
{
    Steps out;
    for (int control = 0; control < NumControls; ++control)
    {
        auto& state = controls[(size_t) control];
        if (state.owner == Owner::Unit)
        {
            state.owner = Owner::None;
            out.push_back ({ Kind::End, control });
        }
    }
    return out;
}

bool UnitKnobGestures::anyOpen() const
{
    for (const auto& state : controls)
        if (state.owner == Owner::Unit)
            return true;
    return false;
}

bool UnitKnobGestures::isOpen (int control) const
{
    return isControl (control) && controls[(size_t) control].owner == Owner::Unit;
}
