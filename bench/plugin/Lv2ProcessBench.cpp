#include "tests/host/Lv2PluginHost.h"
#include "tests/host/PluginHost.h"

#include <benchmark/benchmark.h>

#include <cmath>

// What JUCE's LV2 host spends on one block of the built LV2 plug-in, beside a minimal JUCE LV2
// plug-in built in the same tree (a pass-through with no parameters): the product's processing
// cost as a multiple of the format's own.
namespace
{
    void processBlocks (benchmark::State& state, std::unique_ptr<juce::AudioPluginInstance> plugin, const juce::String& error)
    {
        if (plugin == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        const auto blockSize = (int) state.range (0);
        plugin->enableAllBuses();
        plugin->prepareToPlay (48000.0, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, std::sin ((float) i * 0.01f) * 0.5f);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            plugin->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        state.SetItemsProcessed (state.iterations() * blockSize);
        plugin->releaseResources();
    }

    void grovikControl (benchmark::State& state)
    {
        PluginHost::storeHubAddress ("127.3.8.1"); // nothing listens there: the link keeps trying, as in a studio without a hub
        juce::String error;
        auto plugin = Lv2PluginHost::loadInstance (error, 48000.0, (int) state.range (0));
        processBlocks (state, std::move (plugin), error);
    }

    void minimalPassThrough (benchmark::State& state)
    {
        juce::String error;
        auto plugin = Lv2PluginHost::loadInstanceOf (juce::File (GROVIK_MINIMAL_LV2_BUNDLE), GROVIK_MINIMAL_LV2_URI,
                                                     error, 48000.0, (int) state.range (0));
        processBlocks (state, std::move (plugin), error);
    }
} // namespace

BENCHMARK (grovikControl)->Name ("Lv2ProcessBlock/GrovikControl")->Arg (64)->Arg (512);
BENCHMARK (minimalPassThrough)->Name ("Lv2ProcessBlock/MinimalPassThrough")->Arg (64)->Arg (512);
