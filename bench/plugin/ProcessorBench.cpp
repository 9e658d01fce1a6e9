#include "plugin/PluginProcessor.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "tools/hub-emulator/HubEmulator.h"
#include "ui/VnxGlobalDimensions.h"

#include "tests/support/MessageLoop.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace
{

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
        if (! MessageLoop::runUntil ([&] { return processor.isHubLinkRegistered(); }))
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

namespace
{
    // Opening the window at a size: the editor's construction and layout, and then its first
    // full paint into an image, as a host's window would show it.
    void editorOpen (benchmark::State& state, bool paint)
    {
        const auto size = VnxGlobalDimensions::sizeForItemId ((int) state.range (0));
        auto& dimensions = VnxGlobalDimensions::get();
        dimensions.width = size.width;
        dimensions.height = size.height;

        GrovikControlAudioProcessor processor;
        delete processor.createEditorIfNeeded(); // the artwork is decoded once per process
        for (auto _ : state)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            if (paint)
            {
                auto image = editor->createComponentSnapshot (editor->getLocalBounds());
                benchmark::DoNotOptimize (image);
            }
            editor.reset();
        }
        dimensions.width = VnxGlobalDimensions::BaseWidth;
        dimensions.height = VnxGlobalDimensions::BaseHeight;
    }

    // The first window of a process also decodes the artwork (the panel and six knob strips).
    void editorFirstOpen (benchmark::State& state)
    {
        GrovikControlAudioProcessor processor;
        for (auto _ : state)
        {
            juce::ImageCache::releaseUnusedImages();
            delete processor.createEditorIfNeeded();
        }
    }
    BENCHMARK (editorFirstOpen)->Iterations (3)->Unit (benchmark::kMillisecond);

    void editorOpenAndClose (benchmark::State& state) { editorOpen (state, false); }
    void editorOpenPaintAndClose (benchmark::State& state) { editorOpen (state, true); }
    BENCHMARK (editorOpenAndClose)->Arg (100)->Arg (400)->Unit (benchmark::kMillisecond);
    BENCHMARK (editorOpenPaintAndClose)->Arg (100)->Arg (400)->Unit (benchmark::kMillisecond);
} // namespace
