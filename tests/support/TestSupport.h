#pragma once

#include <juce_core/juce_core.h>

namespace TestSupport
{
    // The temporary folder that HOME points at for the whole test run.
    juce::File homeFolder();

    // The per-user settings file inside the temporary HOME.
    juce::File settingsFile();
} // namespace TestSupport
