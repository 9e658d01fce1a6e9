#pragma once

#include "plugin/ParameterTable.h"
#include "recall/UnitSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The 22 host parameters as the host sees them: how they are made (with the panel's markings as
// their texts when "Values in the host" says so), what a saved state holds of them, and what a
// state will make them hold.
namespace HostParameters
{
    using Array = std::array<juce::RangedAudioParameter*, GrovikParameters::Count>;

    // Every parameter, each with listener added. Texts are fixed for the instance's life: the
    // host reads a parameter's text functions once. markingsAllowed: the settings may ask for the
    // panel's markings (not where the texts were written at build time).
    juce::AudioProcessorValueTreeState::ParameterLayout createLayout (juce::AudioProcessorParameter::Listener* listener, bool markingsAllowed);

    // The tree to save: the parameters' latest values, with a value the parameter could not take
    // (NaN, text, out of range, from a damaged project) replaced by what the parameter holds. A
    // value the parameter holds exactly is left as it is, so that valid states keep their bytes.
    juce::ValueTree treeToSave (juce::AudioProcessorValueTreeState& state, const Array& parameters);

    // What each parameter will hold once the tree replaces the state; a parameter the tree does
    // not name keeps its value from `current`.
    UnitSnapshot::Values valuesOfState (const juce::ValueTree& tree, const Array& parameters, const UnitSnapshot::Values& current);
} // namespace HostParameters
