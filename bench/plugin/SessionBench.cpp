#include "plugin/GrovikSessionSheet.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    std::vector<std::unique_ptr<GrovikControlAudioProcessor>> instances (int count)
    {
        std::vector<std::unique_ptr<GrovikControlAudioProcessor>> made;
        for (int i = 0; i < count; ++i)
        {
            made.push_back (std::make_unique<GrovikControlAudioProcessor>());
            juce::AudioProcessor::TrackProperties track;
            track.name = "Track " + juce::String (count - i);
            made.back()->updateTrackProperties (track);
        }
        return made;
    }

    // What the session view pays on the message thread when it opens and at each update: every
    // instance's line, taken under that instance's lock, and the sort by track.
    void sessionViewUpdate (benchmark::State& state)
    {
        const auto made = instances ((int) state.range (0));
        for (auto _ : state)
            benchmark::DoNotOptimize (GrovikControlAudioProcessor::sessionRows());
    }
    BENCHMARK (sessionViewUpdate)->Arg (32)->Unit (benchmark::kMicrosecond);

    // Opening the view in a window, with its first update drawn.
    void sessionViewOpen (benchmark::State& state)
    {
        const auto made = instances ((int) state.range (0));
        std::unique_ptr<juce::AudioProcessorEditor> editor (made.front()->createEditorIfNeeded());
        auto& view = dynamic_cast<GrovikControlAudioProcessorEditor&> (*editor).getSessionView();
        juce::Image canvas (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        for (auto _ : state)
        {
            view.setVisible (true);
            juce::Graphics g (canvas);
            view.paintEntireComponent (g, false);
            view.setVisible (false);
        }
    }
    BENCHMARK (sessionViewOpen)->Arg (32)->Unit (benchmark::kMicrosecond);

    // The session's recall sheets: one picture per instance and the text, written to a folder.
    void sessionSheetExport (benchmark::State& state)
    {
        const auto made = instances ((int) state.range (0));
        juce::Image panel (juce::Image::RGB, GrovikRecallSheet::PanelWidth, GrovikRecallSheet::PanelHeight, true);
        const auto root = juce::File::createTempFile ("session-bench");
        root.createDirectory();
        int round = 0;
        for (auto _ : state)
        {
            const auto error = GrovikSessionSheet::write (GrovikSessionSheet::instancesByTrack(), panel, root.getChildFile (juce::String (++round)));
            if (error.isNotEmpty())
                state.SkipWithError (error.toRawUTF8());
        }
        root.deleteRecursively();
    }
    BENCHMARK (sessionSheetExport)->Arg (8)->Iterations (5)->Unit (benchmark::kMillisecond);
} // namespace
