#pragma once

#include "plugin/ParameterTable.h"
#include "plugin/UnitKnobGestures.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

// Carries out UnitKnobGestures for one processor on the message thread, where a host takes
// gestures: the unit's changes arrive on the link's receive thread and are posted here, a timer
// ends the gestures that went quiet, and the window's own gestures on the same parameters take
// precedence. The value itself is set by the session's action as before; inside a gesture it is
// told to the host again on the message thread, so that a DAW writing automation records it.
class UnitKnobGestureDriver : private juce::Timer
{
public:
    using Parameters = std::array<juce::RangedAudioParameter*, GrovikParameters::Count>;

    // switchedOn is asked on the message thread at each change the unit makes.
    UnitKnobGestureDriver (const Parameters& parameters, std::function<bool()> switchedOn,
                           std::int64_t quietTimeoutMs = UnitKnobGestures::DefaultTimeoutMs);
    ~UnitKnobGestureDriver() override;

    // Any thread but the audio thread: the unit moved this control, and its parameter was set to
    // this normalised value.
    void unitChanged (int control, float normalised);

    // Any thread but the audio thread: every open gesture ends, at once on the message thread,
    // else as soon as it gets there (the unit lost, the link down, a restore or a preset
    // replacing the values, "Keep unit", the instance going).
    void endAll();

    // From the parameters' listener, on whatever thread: a gesture began or ended. The window's
    // own, on the message thread, take precedence; this driver's own are recognised and skipped.
    void gestureChanged (int control, bool starting);

    static constexpr int TickIntervalMs = 50;

private:
    void unitChangedOnMessageThread (int control, float normalised);
    void endAllOnMessageThread();
    void carryOut (const UnitKnobGestures::Steps& steps);
    void timerCallback() override;
    static std::int64_t nowMs();

    const Parameters& parameters;
    std::function<bool()> switchedOn;
    UnitKnobGestures gestures; // message thread only
    bool carryingOutOurOwn = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UnitKnobGestureDriver)
};
