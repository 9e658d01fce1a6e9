#include "plugin/PluginProcessor.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"

#include <benchmark/benchmark.h>

namespace
{
    // A 10 MiB state whose root carries 180,000 foreign properties before the processor's own
    // parameters, encoded by hand (the framework builds such a tree only slowly).
    juce::MemoryBlock largeForeignState (const juce::ValueTree& parameters, int foreignProperties)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream stream (block, false);
        stream.writeString (parameters.getType().toString());
        stream.writeCompressedInt (foreignProperties + parameters.getNumProperties());
        for (int i = 0; i < foreignProperties; ++i)
        {
            stream.writeString (juce::String (i)); // named by number, as a foreign format might
            juce::var (juce::String::repeatedString ("v", 48)).writeToStream (stream);
        }
        for (int i = 0; i < parameters.getNumProperties(); ++i)
        {
            stream.writeString (parameters.getPropertyName (i).toString());
            parameters.getProperty (parameters.getPropertyName (i)).writeToStream (stream);
        }
        stream.writeCompressedInt (parameters.getNumChildren());
        for (const auto& child : parameters)
            child.writeToStream (stream);
        stream.writeString ("GRVK000002");
        stream.writeByte (1);
        stream.writeString ("Lead");
        stream.flush();
        return block;
    }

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
