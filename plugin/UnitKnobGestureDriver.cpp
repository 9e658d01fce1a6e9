#include "plugin/UnitKnobGestureDriver.h"

#include "plugin/ParameterMapping.h"

#include <chrono>

UnitKnobGestureDriver::UnitKnobGestureDriver (const Parameters& p, std::function<bool()> on, std::int64_t quietTimeoutMs)
    : parameters (p)
    , switchedOn (std::move (on))
    , gestures (quietTimeoutMs)
{
}

UnitKnobGestureDriver::~UnitKnobGestureDriver()
{
    masterReference.clear();
    endAllOnMessageThread(); // destroyed on the message thread
}

std::int64_t UnitKnobGestureDriver::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

void UnitKnobGestureDriver::unitChanged (int control, float normalised)
{
    if (control < 0 || control >= GrovikParameters::Count)
        return;

    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<UnitKnobGestureDriver> (this), control, normalised] {
        if (auto* driver = weakThis.get())
            driver->unitChangedOnMessageThread (control, normalised);
    });
}

void UnitKnobGestureDriver::unitChangedOnMessageThread (int control, float normalised)
{
    if (! switchedOn())
    {
        endAllOnMessageThread();
        return;
    }

    // Something else (a restore, a preset, the host) set the parameter since: the unit's value
    // is gone, and no gesture is owed for it.
    auto& parameter = *parameters[(size_t) control];
    if (ParameterMapping::hardwareValueFromNormalised (parameter, parameter.getValue()) != ParameterMapping::hardwareValueFromNormalised (parameter, normalised))
        return;

    carryOut (gestures.unitChanged (control, nowMs()));

    // Told again here, inside the gesture: the set on the receive thread reaches a host only
    // through the audio thread's output, outside any gesture. The value is unchanged, so the
    // link sends nothing for it.
    const juce::ScopedValueSetter<bool> ours (carryingOutOurOwn, true);
    parameter.sendValueChangedMessageToListeners (parameter.getValue());

    if (gestures.anyOpen() && ! isTimerRunning())
        startTimer (TickIntervalMs);
}

void UnitKnobGestureDriver::endAll()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        endAllOnMessageThread();
        return;
    }
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<UnitKnobGestureDriver> (this)] {
        if (auto* driver = weakThis.get())
            driver->endAllOnMessageThread();
    });
}

void UnitKnobGestureDriver::endAllOnMessageThread()
{
    carryOut (gestures.endAll());
    stopTimer();
}

void UnitKnobGestureDriver::gestureChanged (int control, bool starting)
{
    if (carryingOutOurOwn || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    // Called from inside the window's begin, before the host hears of it: ours ends first, so
    // that the host never sees one gesture nested in another.
    if (starting)
        carryOut (gestures.windowGestureBegan (control));
    else
        gestures.windowGestureEnded (control);
}

void UnitKnobGestureDriver::carryOut (const UnitKnobGestures::Steps& steps)
{
    const juce::ScopedValueSetter<bool> ours (carryingOutOurOwn, true);
    for (const auto& step : steps)
    {
        auto& parameter = *parameters[(size_t) step.control];
        if (step.kind == UnitKnobGestures::Step::Kind::Begin)
            parameter.beginChangeGesture();
        else
            parameter.endChangeGesture();
    }
}

void UnitKnobGestureDriver::timerCallback()
{
    carryOut (gestures.tick (nowMs()));
    if (! gestures.anyOpen())
        stopTimer();
}
