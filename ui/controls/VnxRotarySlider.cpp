/*
 * Maps a stepped knob value to a film strip frame and a display text, and maps clicks on the LED
 * ring back to values, all from the geometry row of the knob's type. The constructor computes the
 * LED centres once as fractions of the knob's size, so they stay valid after a resize. Releasing
 * the mouse without a drag tests those centres and sets the value, while juce::Slider handles the
 * dragging itself.
 */
#include "ui/controls/VnxRotarySlider.h"

#include "ui/VnxImageCache.h"

#include <cmath>

juce::String VnxRotarySlider::LedStateText::getValueText (int index, int maxIndex) const
{
    // The value list may be shorter than the type's index range, so both limits are checked.
    // Testing for a negative index first keeps it from wrapping in the size_t cast.
    if (index < 0 || index > maxIndex || hideText != 0 || (size_t) index >= values.size())
        return {};

    const auto value = (double) values[(size_t) index];
    const auto number = decimalPlaces == 0 ? juce::String (value) : juce::String (value, decimalPlaces);
    return number + " " + unit;
}

VnxRotarySlider::VnxRotarySlider (VnxRotarySliderType typeToUse, uint8_t id, juce::LookAndFeel* lookAndFeel, LedStateText text)
    : juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox)
    , ledText (std::move (text))
    , type (typeToUse)
    , controlId (id)
{
    setLookAndFeel (lookAndFeel);

    const auto& geometry = geometryOf (type);
    ledRadius = geometry.ledRadius;

    // The ring is round on the frame's pixels, so on a frame that is not square its y
    // fractions are stretched by width / height. The strip itself is decoded only when drawn.
    const auto& strip = VnxArtwork::entry (geometry.filmStrip);
    const auto hasStrip = VnxImageCache::resource (geometry.filmStrip).data != nullptr;
    // Without strip data the aspect is 0, which puts every LED centre at y = 0.5.
    const auto aspect = hasStrip ? (float) strip.width / (float) strip.frameHeight : 0.0f;
    for (int i = 0; i < geometry.ledCount; ++i)
    {
        const auto angle = geometry.firstLedAngle + (float) i * geometry.ledStep;
        ledPositions.emplace_back (0.5f + geometry.ringRadius * std::cos (angle),
                                   0.5f + geometry.ringRadius * std::sin (angle) * aspect);
    }
}

uint16_t VnxRotarySlider::getCurrentValue() const
{
    return (uint16_t) (int) getValue();
}

juce::String VnxRotarySlider::getCurrentValueText() const
{
    return ledText.getValueText ((int) getValue(), geometryOf (type).highestTextIndex);
}

juce::Image VnxRotarySlider::getFrame (int frame) const
{
    return VnxImageCache::frame (geometryOf (type).filmStrip, frame);
}

int VnxRotarySlider::frameForValue (double value) const
{
    const auto& geometry = geometryOf (type);
    // For the continuous type, 255 * 0.5 = 127.5 rounds down to 127, the last of 128 frames.
    return juce::jlimit (0, geometry.frames - 1, (int) std::floor (value * (double) geometry.valueScale));
}

int VnxRotarySlider::findLedAt (juce::Point<float> position) const
{
    for (size_t i = 0; i < ledPositions.size(); ++i)
        if (ledPositions[i].getDistanceFrom (position) < ledRadius)
            return (int) i;
    return -1;
}

void VnxRotarySlider::mouseUp (const juce::MouseEvent& event)
{
    // A drag that ends over an LED must not jump to its step, and an empty knob would divide by
    // zero.
    if (! event.mouseWasDraggedSinceMouseDown() && getWidth() > 0 && getHeight() > 0)
    {
        const juce::Point<float> fraction { event.position.x / (float) getWidth(),
                                            event.position.y / (float) getHeight() };

        // On the continuous type each LED spans (128 + 13 - 1) / 13 = 10 frames, or 10 / 0.5 = 20
        // values, so LED 12 selects 240.
        if (const auto led = findLedAt (fraction); led >= 0)
            setValue (led * geometryOf (type).ledValueStep(), juce::sendNotificationAsync);
    }

    juce::Slider::mouseUp (event);
}

void VnxRotarySlider::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (isEnabled())
        juce::Slider::mouseDoubleClick (event);

    // Re-announces the value so that the attachment sees the step the knob settled on.
    setValue (getValue(), juce::sendNotificationAsync);
}
