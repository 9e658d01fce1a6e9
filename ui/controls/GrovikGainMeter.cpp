#include "ui/controls/GrovikGainMeter.h"

#include "ui/VnxImageCache.h"

namespace
{
    // Below every threshold, so that all lamps stay dark until the first reading.
    constexpr int32_t NoReading = -100;
    constexpr int32_t FallSteps = 2;
} // namespace

GrovikGainMeter::GrovikGainMeter (uint8_t id, juce::AudioParameterBool* expander)
    : controlId (id)
    , expanderParameter (expander)
{
    displayValue.setCurrentAndTarget (NoReading);
    startTimer (TimerPeriodMs);
    displayValue.reset (FallSteps);
}

GrovikGainMeter::~GrovikGainMeter()
{
    isShuttingDown = true;
    stopTimer();
}

void GrovikGainMeter::setMeterValue (uint16_t value)
{
    {
        const Poco::Mutex::ScopedLock lock (valueLock);
        if ((int32_t) value > displayValue.getCurrentValue())
            displayValue.setCurrentAndTarget (value);
        else
            displayValue.setTarget (value);
    }
    lastValue.store (value, std::memory_order_relaxed);
}

void GrovikGainMeter::timerCallback()
{
    if (! isShuttingDown)
        repaint();
}

juce::Rectangle<float> GrovikGainMeter::getLampBounds (size_t index, bool mirrored) const
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto lampWidth = 0.08287293f * width;   // 15 / 181
    const auto lampHeight = 0.12605043f * height; // 15 / 119

    const auto& position = Positions[index];
    const auto centreX = (position.x + 3.0f) / GridWidth * width;
    const auto top = (position.y + 3.0f) / GridHeight * height - lampHeight / 2.0f;
    const auto x = mirrored ? width - centreX - lampWidth / 2.0f : centreX - lampWidth / 2.0f;
    return { x, top, lampWidth, lampHeight };
}

void GrovikGainMeter::paint (juce::Graphics& g)
{
    int32_t value = 0;
    {
        const Poco::Mutex::ScopedLock lock (valueLock);
        value = displayValue.getNextValue();
    }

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
