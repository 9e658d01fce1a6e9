#pragma once

// JUCE's LV2 wrapper includes "JuceLV2Defines.h" just before its LV2 helpers; the plug-in's LV2
// target finds this file first (cmake/GrovikLv2.cmake). It sets the plug-in's URI and keeps each
// parameter's URI its parameter ID.
//
// The wrapper names a parameter <plug-in URI>:<ID>, passing the ID through a function that
// replaces a leading digit with "_", as older Turtle required. The IDs are "0" to "21" (fixed by
// saved projects and preset files), so that would give "0" to "9" one name and "11" and "21"
// another. Turtle 1.1, which LV2 hosts read, allows a name to start with a digit: an ID made of
// digits is kept as it is, anything else goes through the wrapper's own function.

#include <juce_audio_processors/format_types/juce_LV2Common.h>

static_assert (JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0,
               "The parameter names below stand in for a function of JUCE 7.0's LV2 wrapper: check the wrapper before moving on");

#ifndef JucePlugin_LV2URI
#error "The LV2 target defines JucePlugin_LV2URI"
#endif

namespace juce::lv2_shared
{
    inline String grovikParameterName (const String& input)
    {
        if (input.isNotEmpty() && input.containsOnly ("0123456789"))
            return input;

        return sanitiseStringAsTtlName (input);
    }
} // namespace juce::lv2_shared

#define sanitiseStringAsTtlName grovikParameterName
