#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

// Parameter values and hardware values are the same small whole numbers: the plain value
// truncated toward zero goes out; what comes in is snapped and clamped into the range.
namespace ParameterMapping
{
    // The plain value truncated toward zero; anything outside 0 .. 65535 (a value restored from
    // a damaged project, say) is held at the nearest end, and NaN gives 0.
    inline uint16_t hardwareValueFromPlain (float plain)
    {
        if (! (plain > 0.0f))
            return 0;
        return (uint16_t) std::min (plain, 65535.0f);
    }

    inline uint16_t hardwareValueFromNormalised (const juce::RangedAudioParameter& parameter, float normalised)
    {
        return hardwareValueFromPlain (parameter.getNormalisableRange().convertFrom0to1 (normalised));
    }

    inline float normalisedFromHardwareValue (const juce::RangedAudioParameter& parameter, uint16_t value)
    {
        return parameter.convertTo0to1 ((float) value);
    }
} // namespace ParameterMapping
