/*
 * Finds the test run's home folder from HOME and its settings file through the application's own
 * lookup.
 */
#include "tests/support/TestSupport.h"

#include "settings/VnxApplicationSettings.h"

namespace TestSupport
{
    juce::File homeFolder()
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    }

    juce::File settingsFile()
    {
        return VnxApplicationSettings::settingsFile();
    }
} // namespace TestSupport
