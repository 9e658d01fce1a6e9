#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

// Parameter values and hardware values are the same small whole numbers: the plain value
// truncated toward zero goes out; what comes in is snapped and clamped into the range.
namespace ParameterMapping
{
    inline uint16_t hardwareValueFromNormalised (const juce::RangedAudioParameter& parameter, float normalised)
    {
        return (uint16_t) (int) parameter.getNormalisableRange().convertFrom0to1 (normalised);
    }

    inline float normalisedFromHardwareValue (const juce::RangedAudioParameter& parameter, uint16_t value)
    {
        return parameter.convertTo0to1 ((float) value);
    }
} // namespace ParameterMapping
