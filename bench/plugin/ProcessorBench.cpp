#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "tools/hub-emulator/HubEmulator.h"
#include "ui/VnxGlobalDimensions.h"
#include "ui/VnxImageCache.h"
#include "ui/VnxPanelPreparation.h"

#include "tests/support/MessageLoop.h"

#include "bench/plugin/BenchSupport.h"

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
    // holding a unit: the parameter's own work plus queueing the control change.
    void parameterChangeWhileConnected (benchmark::State& state)
    {
        HubEmulator::Options options;
        options.address = "127.5.0.1";
        options.units = { "GRVK000001" };
        options.keepHistory = false;
        HubEmulator hub (options);
        if (! BenchSupport::startHub (state, hub, options.address))
            return;

        GrovikControlAudioProcessor processor;
        juce::MemoryBlock ignored;
        processor.getStateInformation (ignored);
        if (! MessageLoop::runUntil ([&] { return processor.isHubLinkRegistered(); }))
        {
            state.SkipWithError ("no registration");
            return;
        }
        // Changes are sent only to the unit held; before that they are only remembered.
        MessageLoop::runUntil ([&] { return ! processor.getAvailableHardware().empty(); });
        processor.hardwareSelectionChanged ("GRVK000001");
        if (! MessageLoop::runUntil ([&] { return processor.isHardwareTargetConfirmed(); }))
        {
            state.SkipWithError ("unit not granted");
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
    struct WindowSize
    {
        explicit WindowSize (int percent)
        {
            const auto size = VnxGlobalDimensions::sizeForItemId (percent);
            VnxGlobalDimensions::get().width = size.width;
            VnxGlobalDimensions::get().height = size.height;
        }
        ~WindowSize()
        {
            VnxGlobalDimensions::get().width = VnxGlobalDimensions::BaseWidth;
            VnxGlobalDimensions::get().height = VnxGlobalDimensions::BaseHeight;
        }
    };

    // Opening the window at a size: the editor's construction and layout, and then its first
    // full paint into an image, as a host's window would show it.
    void editorOpen (benchmark::State& state, bool paint)
    {
        const WindowSize size ((int) state.range (0));
        GrovikControlAudioProcessor processor;
        delete processor.createEditorIfNeeded(); // the artwork is prepared once per process
        MessageLoop::runUntil ([] { return false; }, std::chrono::milliseconds (300));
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
    }

    // The first window of a process, in the worst case: the state was set and the window asked
    // for at once. Wall time from createEditor to the complete panel (the message loop runs
    // meanwhile, as in a host), and the pixels the artwork then holds.
    void editorFirstOpen (benchmark::State& state)
    {
        const WindowSize size ((int) state.range (0));
        double heldBytes = 0.0;
        for (auto _ : state)
        {
            state.PauseTiming();
            auto processor = std::make_unique<GrovikControlAudioProcessor>();
            juce::MemoryBlock blob;
            processor->getStateInformation (blob);
            processor->setStateInformation (blob.getData(), (int) blob.getSize());
            state.ResumeTiming();

            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
            auto& background = dynamic_cast<GrovikControlAudioProcessorEditor&> (*editor).getBackground();
            MessageLoop::runUntil ([&] { return background.isComplete(); }, std::chrono::seconds (10), 1);
            auto image = editor->createComponentSnapshot (editor->getLocalBounds());
            benchmark::DoNotOptimize (image);

            state.PauseTiming();
            const auto& panel = background.getImage();
            heldBytes = (double) VnxImageCache::bytesHeld() + (double) panel.getWidth() * panel.getHeight() * 3.0;
            editor.reset();
            processor.reset(); // the last lease: the next round starts cold
            state.ResumeTiming();
        }
        state.counters["artwork_MB"] = heldBytes / (1024.0 * 1024.0);
    }
    BENCHMARK (editorFirstOpen)->Arg (75)->Arg (100)->Arg (150)->Arg (200)->Arg (400)->Iterations (5)->Unit (benchmark::kMillisecond)->UseRealTime();

    // The units of artwork work: what one decode or one scaling costs the thread that does it.
    // Frames of strips are decoded on the message thread when first shown; the panel and its
    // scaling run on the preparation thread.
    void artworkDecodeFrame (benchmark::State& state)
    {
        const auto role = (VnxArtwork::Role) state.range (0);
        for (auto _ : state)
            benchmark::DoNotOptimize (VnxImageCache::decodeFrame (role, 0));
        state.SetLabel (VnxArtwork::entry (role).fileName);
    }
    BENCHMARK (artworkDecodeFrame)
        ->Arg ((int) VnxArtwork::Role::panel)
        ->Arg ((int) VnxArtwork::Role::continuousStrip)
        ->Arg ((int) VnxArtwork::Role::sixStepStrip)
        ->Arg ((int) VnxArtwork::Role::waitingAnimation)
        ->Arg ((int) VnxArtwork::Role::largeSwitchOn)
        ->Unit (benchmark::kMillisecond);

    void artworkScalePanel (benchmark::State& state)
    {
        const auto size = VnxGlobalDimensions::sizeForItemId ((int) state.range (0));
        const auto full = VnxImageCache::decodeFrame (VnxArtwork::Role::panel, 0);
        for (auto _ : state)
            benchmark::DoNotOptimize (VnxPanelPreparation::scaleForWindow (full, size.width, size.height));
    }
    BENCHMARK (artworkScalePanel)->Arg (75)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);

    void editorOpenAndClose (benchmark::State& state) { editorOpen (state, false); }
    void editorOpenPaintAndClose (benchmark::State& state) { editorOpen (state, true); }
    BENCHMARK (editorOpenAndClose)->Arg (100)->Arg (400)->Unit (benchmark::kMillisecond);
    BENCHMARK (editorOpenPaintAndClose)->Arg (100)->Arg (400)->Unit (benchmark::kMillisecond);
} // namespace
