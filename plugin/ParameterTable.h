#pragma once

#include "hub/HubProtocol.h"

#include <array>

// The 22 host parameters. A parameter's ID is its index as decimal text ("0" to "21"), which
// is also its hardware control ID on the hub link. Control 22 is the gain meter and is no
// parameter.
namespace GrovikParameters
{
    enum class Kind
    {
        Switch,   // juce::AudioParameterBool
        Selector, // juce::AudioParameterChoice
        Stepped   // juce::AudioParameterInt from 0
    };

    struct Definition
    {
        const char* name;
        Kind kind;
        int maximum;      // plain range is 0 .. maximum
        int defaultValue; // plain value
    };

    inline constexpr auto Table = std::to_array<Definition> ({
        { "Hard Bypass", Kind::Switch, 1, 0 },
        { "Highpass Bypass", Kind::Switch, 1, 0 },
        { "Highpass 18dB Mode", Kind::Switch, 1, 0 },
        { "Listen Mode", Kind::Switch, 1, 0 },
        { "Compressor Bypass", Kind::Switch, 1, 0 },
        { "Expander Mode", Kind::Switch, 1, 0 },
        { "Soft Knee Mode", Kind::Switch, 1, 0 },
        { "Attenuation Mode", Kind::Switch, 1, 0 },
        { "Saturation Bypass", Kind::Switch, 1, 0 },
        { "Saturation Pre Mode", Kind::Switch, 1, 0 },
        { "Saturation 2nd", Kind::Selector, 2, 0 },
        { "Highpass Frequency", Kind::Stepped, 5, 0 },
        { "Bandpass Low Frequency", Kind::Stepped, 5, 0 },
        { "Bandpass High Frequency", Kind::Stepped, 5, 5 },
        { "Bandpass Gain", Kind::Stepped, 12, 6 },
        { "Crossover Frequency", Kind::Stepped, 3, 3 },
        { "Attack", Kind::Stepped, 5, 2 },
        { "Release", Kind::Stepped, 5, 2 },
        { "Makeup Gain", Kind::Stepped, 12, 0 },
        { "Ratio", Kind::Stepped, 3, 0 },
        { "Saturation Level", Kind::Stepped, 7, 0 },
        { "Threshold", Kind::Stepped, 255, 127 },
    });

    inline constexpr const char* SelectorChoices[] = { "Off", "Low", "High" };

    inline constexpr int Count = (int) Table.size();

    // Parameters that the window treats apart from the others.
    inline constexpr int HardBypassId = 0;        // drawn as the large switch
    inline constexpr int ExpanderModeId = 5;      // lit in the second colour; sets the meter's scale
    inline constexpr int SaturationSecondId = 10; // the one selector, shown as a drop-down box

    // The hub link carries one control per parameter, by the same number, and the gain meter
    // after them.
    static_assert (Count == HubProtocol::ParameterCount, "the hub link and the parameter table must count the same controls");
    inline constexpr int GainMeterControlId = HubProtocol::GainMeterControlId;
    inline constexpr int VersionHint = 1;
} // namespace GrovikParameters
