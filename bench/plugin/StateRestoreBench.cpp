#include "plugin/PluginProcessor.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "tests/support/LargeStateBlob.h"

#include <benchmark/benchmark.h>

namespace
{
    // What a host's message thread pays to restore such a state (the argument: foreign
    // properties; 180,000 make 10 MiB).
    void restoreLargeState (benchmark::State& state)
    {
        // Nothing listens here: the restore starts a link that only tries to connect.
        VnxApplicationSettings::setValue (VnxSettingsConstants::MasterIpAddress, "127.5.0.9");
        GrovikControlAudioProcessor processor;
        const auto blob = largeForeignState (processor.getParameterState().copyState(), (int) state.range (0));

        for (auto _ : state)
            processor.setStateInformation (blob.getData(), (int) blob.getSize());

        state.counters["MiB"] = (double) blob.getSize() / (1 << 20);
    }
    BENCHMARK (restoreLargeState)->Arg (18000)->Arg (180000)->Unit (benchmark::kMillisecond)->Iterations (3);
    // The costliest shape for the restore: 10 MiB of the smallest properties, the names of each
    // node repeating among a few hundred, in as many nodes as the restore keeps.
    void restoreWorstShapedState (benchmark::State& state)
    {
        VnxApplicationSettings::setValue (VnxSettingsConstants::MasterIpAddress, "127.5.0.9");
        GrovikControlAudioProcessor processor;

        juce::MemoryBlock blob;
        {
            juce::MemoryOutputStream stream (blob, false);
            constexpr int Nodes = 1024;
            constexpr int PropertiesPerNode = (10 << 20) / Nodes / 4; // names of 3 bytes, empty values
            stream.writeString ("Parameters");
            stream.writeCompressedInt (0);
            stream.writeCompressedInt (Nodes);
            for (int n = 0; n < Nodes; ++n)
            {
                stream.writeString ("N");
                stream.writeCompressedInt (PropertiesPerNode);
                for (int p = 0; p < PropertiesPerNode; ++p)
                {
                    const char name[] = { (char) ('a' + p % 300 / 26 % 26), (char) ('a' + p % 26), 0 };
                    stream.write (name, 3);
                    stream.writeCompressedInt (0);
                }
                stream.writeCompressedInt (0);
            }
            stream.writeString ("");
            stream.writeByte (0);
            stream.writeString ("");
        }

        for (auto _ : state)
            processor.setStateInformation (blob.getData(), (int) blob.getSize());

        state.counters["MiB"] = (double) blob.getSize() / (1 << 20);
    }
    BENCHMARK (restoreWorstShapedState)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
