#pragma once

#include "ui/controls/LinearIntegerSmoother.h"
#include "ui/controls/VnxControl.h"

#include <Poco/Mutex.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

// The hardware's gain meter: two mirrored arcs of twelve lamps. A higher reading shows at once,
// a lower one is reached in two steps 2 ms apart. Readings arrive on the hub link's receive
// thread, which takes only the meter's own lock and posts one coalesced update to the message
// thread; nothing runs while the reading stands still, and only lamps that change are repainted.
class GrovikGainMeter : public juce::Component,
                        public juce::Timer,
                        public VnxIdControl,
                        private juce::AsyncUpdater
{
public:
    struct MeterPosition
    {
        int32_t threshold; // lit when the displayed value is at least this
        float x, y;        // in a 181 x 119 design grid
    };

    // One arc from bottom to top; the other arc is its mirror image.
    static constexpr std::array<MeterPosition, 12> Positions { {
        { 51, 30.5f, 108.5f },
        { 102, 22.5f, 99.5f },
        { 153, 15.5f, 90.5f },
        { 204, 10.5f, 81.0f },
        { 255, 6.5f, 71.5f },
        { 306, 4.5f, 61.5f },
        { 357, 4.5f, 51.5f },
        { 408, 6.5f, 41.5f },
        { 510, 10.5f, 32.0f },
        { 613, 15.5f, 22.5f },
        { 817, 22.5f, 13.5f },
        { 1021, 30.5f, 4.5f },
    } };

    static constexpr float GridWidth = 181.0f;
    static constexpr float GridHeight = 119.0f;
    static constexpr int TimerPeriodMs = 2;

    GrovikGainMeter (uint8_t controlId, juce::AudioParameterBool* expanderParameter);
    ~GrovikGainMeter() override;

    // A new reading. Any thread; called on the receive thread.
    void setMeterValue (uint16_t value);

    uint8_t getControlId() const override { return controlId; }

    // The last reading, not the value being drawn.
    uint16_t getCurrentValue() const override { return lastValue.load (std::memory_order_relaxed); }

    // Where lamp i of the left arc (and its mirror image) is drawn at the meter's current size.
    juce::Rectangle<float> getLampBounds (size_t index, bool mirrored) const;

    // Message thread: moves the shown value one step towards the latest reading and repaints
    // the lamps that changed. True while a fall is still under way.
    bool advanceDisplay();

    // The value the lamps show now.
    int32_t getShownValue() const { return shownValue; }

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    void handleAsyncUpdate() override;
    void repaintLamps (size_t from, size_t to);
    static size_t litCount (int32_t value);

    Poco::Mutex valueLock;
    LinearIntegerSmoother displayValue; // guarded by valueLock
    int32_t shownValue;                 // message thread
    std::atomic<uint16_t> lastValue { 0 };
    uint8_t controlId;
    juce::AudioParameterBool* expanderParameter;
    std::unique_ptr<juce::ParameterAttachment> expanderAttachment; // recolours the lit lamps
    std::atomic<bool> isShuttingDown { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrovikGainMeter)
};
