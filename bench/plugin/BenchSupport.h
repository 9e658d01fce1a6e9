#pragma once

#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "tools/hub-emulator/HubEmulator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

// Shared by the plug-in's benchmarks.
namespace BenchSupport
{
    // The value below which the fraction p of the values lie (the nearest rank).
    inline double percentile (std::vector<double> values, double p)
    {
        std::sort (values.begin(), values.end());
        return values[(size_t) std::min<double> ((double) values.size() - 1, p * (double) values.size())];
    }

    // Starts the emulated hub and points every instance made afterwards at it; false, with the
    // benchmark marked skipped, when it does not start.
    inline bool startHub (benchmark::State& state, HubEmulator& hub, const std::string& address)
    {
        if (! hub.start())
        {
            state.SkipWithError ("hub did not start");
            return false;
        }
        VnxApplicationSettings::setValue (VnxSettingsConstants::MasterIpAddress, address);
        return true;
    }
} // namespace BenchSupport
