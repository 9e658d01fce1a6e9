#include "plugin/PluginProcessor.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "tools/hub-emulator/HubEmulator.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace
{
    bool pumpUntil (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 2500 && ! condition(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        return condition();
    }

    // What a host pays when it scans or inserts the plug-in.
    void constructAndDestroy (benchmark::State& state)
    {
        for (auto _ : state)
        {
            GrovikControlAudioProcessor processor;
            benchmark::DoNotOptimize (&processor);
        }
    }
    BENCHMARK (constructAndDestroy)->Unit (benchmark::kMicrosecond);

    // The cost of one automated parameter change on the caller's thread, with the link
    // registered to a hub: the parameter's own work plus queueing the control change.
    void parameterChangeWhileConnected (benchmark::State& state)
    {
        HubEmulator::Options options;
        options.address = "127.5.0.1";
        options.keepHistory = false;
        HubEmulator hub (options);
        if (! hub.start())
        {
            state.SkipWithError ("hub did not start");
            return;
        }
        VnxApplicationSettings::setValue (VnxSettingsConstants::MasterIpAddress, options.address);

        GrovikControlAudioProcessor processor;
        juce::MemoryBlock ignored;
        processor.getStateInformation (ignored);
        if (! pumpUntil ([&] { return processor.isHubLinkRegistered(); }))
        {
            state.SkipWithError ("no registration");
            return;
        }

        auto* threshold = processor.getParameterState().getParameter ("21");
        int step = 0;
        for (auto _ : state)
        {
            threshold->setValueNotifyingHost ((float) (step % 256) / 255.0f);
            ++step;
        }
    }
    BENCHMARK (parameterChangeWhileConnected)->Unit (benchmark::kNanosecond);
} // namespace
