/*
 * Carries readings from the receiving thread to the lamps. A reading sets the smoother under the
 * lock and posts an update; on the message thread that update takes the first step, and the timer
 * takes further steps until value and target meet. Painting uses only shownValue, which belongs to
 * the message thread, so it needs no lock.
 */
#include "ui/controls/GrovikGainMeter.h"

#include "ui/VnxImageCache.h"

namespace
{
    // Below every threshold, so that all lamps stay dark until the first reading.
    constexpr int32_t NoReading = -100;
    constexpr int32_t FallSteps = 2;
} // namespace

GrovikGainMeter::GrovikGainMeter (uint8_t id, juce::AudioParameterBool* expander)
    : shownValue (NoReading)
    , controlId (id)
    , expanderParameter (expander)
{
    // The step count is needed for a gradual fall: with fewer than one step the smoother would
    // jump straight to a lower target.
    displayValue.setCurrentAndTarget (NoReading);
    displayValue.reset (FallSteps);

    // Only lit lamps depend on the expander state, so a change of the parameter repaints those and
    // leaves the dark ones alone.
    if (expanderParameter != nullptr)
        expanderAttachment = std::make_unique<juce::ParameterAttachment> (*expanderParameter, [this] (float) {
            repaintLamps (0, litCount (shownValue));
        });
}

GrovikGainMeter::~GrovikGainMeter()
{
    // The flag goes up first, so that a reading or callback that sees it starts nothing new while
    // the timer, the pending update and the attachment are taken down.
    isShuttingDown = true;
    stopTimer();
    cancelPendingUpdate();
    expanderAttachment.reset();
}

void GrovikGainMeter::setMeterValue (uint16_t value)
{
    bool changed = false;
    {
        const Poco::Mutex::ScopedLock lock (valueLock);
        changed = (int32_t) value != displayValue.getTargetValue() || (int32_t) value != displayValue.getCurrentValue();
        // A fall from 1000 to 401 has the step -599 / 2 = -299, so it shows 701 and then exactly
        // 401. A different, lower reading during a fall starts two new steps from the value
        // reached.
        if ((int32_t) value > displayValue.getCurrentValue())
            displayValue.setCurrentAndTarget (value);
        else
            displayValue.setTarget (value);
    }
    lastValue.store (value, std::memory_order_relaxed);

    // A standing reading costs nothing; a new one is picked up by one posted update, however
    // many arrive before it runs.
    if (changed && ! isShuttingDown)
        triggerAsyncUpdate();
}

// Counts from the bottom lamp up and relies on ascending thresholds: 300 passes 51 to 255 but not
// 306, giving 5.
size_t GrovikGainMeter::litCount (int32_t value)
{
    size_t count = 0;
    while (count < Positions.size() && value >= Positions[count].threshold)
        ++count;
    return count;
}

void GrovikGainMeter::repaintLamps (size_t from, size_t to)
{
    for (auto i = from; i < to && i < Positions.size(); ++i)
    {
        // One pixel more on every side: a scaled lamp's edge pixels blend into the next ones.
        repaint (getLampBounds (i, false).getSmallestIntegerContainer().expanded (1));
        repaint (getLampBounds (i, true).getSmallestIntegerContainer().expanded (1));
    }
}

bool GrovikGainMeter::advanceDisplay()
{
    int32_t value = 0;
    bool moving = false;
    {
        const Poco::Mutex::ScopedLock lock (valueLock);
        value = displayValue.getNextValue();
        moving = displayValue.getCurrentValue() != displayValue.getTargetValue();
    }

    // Only lamps between the two counts change: from 701 to 401 the count drops from 10 to 7, so
    // lamps 7, 8 and 9 are repainted.
    const auto before = litCount (shownValue);
    const auto after = litCount (value);
    shownValue = value;
    repaintLamps (std::min (before, after), std::max (before, after));
    return moving;
}

void GrovikGainMeter::handleAsyncUpdate()
{
    if (! isShuttingDown && advanceDisplay())
        startTimer (TimerPeriodMs);
}

void GrovikGainMeter::timerCallback()
{
    if (isShuttingDown || ! advanceDisplay())
        stopTimer();
}

juce::Rectangle<float> GrovikGainMeter::getLampBounds (size_t index, bool mirrored) const
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto lampWidth = 0.08287293f * width;   // 15 / 181
    const auto lampHeight = 0.12605043f * height; // 15 / 119

    const auto& position = Positions[index];
    // At 181 x 119, lamp 0 has its centre at x 33.5, so its left edge is 26 and its mirror image's
    // is 140; its top is 111.5 - 7.5 = 104.
    const auto centreX = (position.x + 3.0f) / GridWidth * width;
    const auto top = (position.y + 3.0f) / GridHeight * height - lampHeight / 2.0f;
    const auto x = mirrored ? width - centreX - lampWidth / 2.0f : centreX - lampWidth / 2.0f;
    return { x, top, lampWidth, lampHeight };
}

void GrovikGainMeter::paint (juce::Graphics& g)
{
    const auto value = shownValue;
    const auto expanderOn = expanderParameter != nullptr && expanderParameter->get();
    const auto litRole = expanderOn ? VnxArtwork::Role::lampLitExpander : VnxArtwork::Role::lampLitCompressor;

    for (size_t i = 0; i < Positions.size(); ++i)
    {
        const auto lamp = VnxImageCache::image (value < Positions[i].threshold ? VnxArtwork::Role::lampDark : litRole);
        if (! lamp.isValid())
            continue;

        g.drawImage (lamp, getLampBounds (i, false));
        g.drawImage (lamp, getLampBounds (i, true));
    }
}
