#include "plugin/PluginProcessor.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxPresetHandler.h"
#include "settings/VnxPresetLibrary.h"
#include "tests/support/MessageLoop.h"
#include "ui/VnxLookAndFeel.h"
#include "ui/VnxPresetComponent.h"

#include <benchmark/benchmark.h>

namespace
{
    // Fills the preset folder with count presets of the size the plug-in writes (about 2 kB),
    // a tenth of them in sub-folders, and removes whatever else was there.
    void fillPresetFolder (int count)
    {
        static int filledWith = -1;
        if (filledWith == count || count < 0)
        {
            filledWith = count < 0 ? -1 : filledWith;
            return;
        }

        const auto folder = VnxPresetHandler::DefaultDirectory();
        folder.deleteRecursively();
        folder.createDirectory();

        GrovikControlAudioProcessor processor;
        const auto text = processor.getParameterState().copyState().createXml()->toString();
        for (int i = 0; i < count; ++i)
        {
            const auto name = "Preset " + juce::String (i) + VnxPresetHandler::PresetFileExtension;
            auto file = i % 10 == 0 ? folder.getChildFile ("Folder " + juce::String (i % 7)).getChildFile (name)
                                    : folder.getChildFile (name);
            file.getParentDirectory().createDirectory();
            file.replaceWithText (text);
        }
        filledWith = count;
    }

    // The safety net's presets on top of an empty folder: units x perUnit earlier settings in
    // "Earlier settings/<unit>/", named as the plug-in names them.
    void fillEarlierSettings (int units, int perUnit)
    {
        fillPresetFolder (0);
        GrovikControlAudioProcessor processor;
        const auto text = processor.getParameterState().copyState().createXml()->toString();
        const auto root = VnxPresetHandler::DefaultDirectory().getChildFile ("Earlier settings");
        for (int unit = 0; unit < units; ++unit)
        {
            const auto folder = root.getChildFile (juce::String::formatted ("GRVK%06d", unit + 1));
            folder.createDirectory();
            for (int i = 0; i < perUnit; ++i)
                folder.getChildFile (juce::String::formatted ("2026-12-%02d 10-00-00 before project restore.vpf", i + 1)).replaceWithText (text);
        }
    }

    // Opening the preset menu with 20 units of 10 earlier settings each, as the message thread
    // pays for it, and building the bar that lists them.
    void presetMenuOpeningWithEarlierSettings (benchmark::State& state)
    {
        fillEarlierSettings (20, 10);
        {
            GrovikControlAudioProcessor processor;
            VnxLookAndFeel lookAndFeel;
            VnxPresetComponent bar (processor.getPresetHandler(), &lookAndFeel);
            auto& library = processor.getPresetHandler().getLibrary();
            library.waitUntilIdle (60000);
            MessageLoop::runUntil ([&] { return bar.presetBox.getNumItems() == 201; }, std::chrono::seconds (10));
            if (bar.presetBox.getNumItems() != 201)
                state.SkipWithError ("the list did not follow the folder");

            if (state.range (0) == 0)
                for (auto _ : state)
                    bar.refreshPresetList();
            else
                for (auto _ : state)
                    bar.fillPresetList();
            library.waitUntilIdle (60000);
        }
        fillPresetFolder (-1); // the next benchmark fills the folder anew
    }
    BENCHMARK (presetMenuOpeningWithEarlierSettings)->ArgName ("rebuild")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

    // What a host pays for each instance when it scans plug-ins or opens a project.
    void constructWithPresets (benchmark::State& state)
    {
        fillPresetFolder ((int) state.range (0));
        for (auto _ : state)
        {
            GrovikControlAudioProcessor processor;
            benchmark::DoNotOptimize (&processor);
        }
    }
    BENCHMARK (constructWithPresets)->Arg (0)->Arg (300)->Arg (3000)->Unit (benchmark::kMillisecond);

    // Opening the preset menu, as the message thread pays for it: what the box does before its
    // menu shows (the names last read, a new read asked of the library's thread). The library
    // has read the folder before, as it has once a window has been open for a moment.
    void presetMenuOpening (benchmark::State& state)
    {
        fillPresetFolder ((int) state.range (0));
        GrovikControlAudioProcessor processor;
        VnxLookAndFeel lookAndFeel;
        VnxPresetComponent bar (processor.getPresetHandler(), &lookAndFeel);
        auto& library = processor.getPresetHandler().getLibrary();
        library.waitUntilIdle (60000);
        MessageLoop::runUntil ([&] { return bar.presetBox.getNumItems() == (int) state.range (0) + 1; }, std::chrono::seconds (10));
        if (bar.presetBox.getNumItems() != (int) state.range (0) + 1)
            state.SkipWithError ("the list did not follow the folder");

        // The reads asked for run meanwhile on the library's thread (requests made while one runs
        // are one request), as they would while a user opens the menu again and again.
        for (auto _ : state)
            bar.refreshPresetList();
        library.waitUntilIdle (60000);
    }
    BENCHMARK (presetMenuOpening)->Arg (0)->Arg (3000)->Unit (benchmark::kMicrosecond);

    // The window's preset bar built from the names read (the list and its nested menu), on the
    // message thread.
    void presetBarConstruction (benchmark::State& state)
    {
        fillPresetFolder ((int) state.range (0));
        GrovikControlAudioProcessor processor;
        processor.getPresetHandler().readPresetNames();
        VnxLookAndFeel lookAndFeel;
        for (auto _ : state)
        {
            VnxPresetComponent bar (processor.getPresetHandler(), &lookAndFeel);
            benchmark::DoNotOptimize (&bar);
        }
    }
    BENCHMARK (presetBarConstruction)->Arg (0)->Arg (3000)->Unit (benchmark::kMicrosecond);

    // Rebuilding the whole list and its nested menu, as after a save or when the library's thread
    // found new names: message thread.
    void presetMenuRebuild (benchmark::State& state)
    {
        fillPresetFolder ((int) state.range (0));
        GrovikControlAudioProcessor processor;
        processor.getPresetHandler().readPresetNames();
        VnxLookAndFeel lookAndFeel;
        VnxPresetComponent bar (processor.getPresetHandler(), &lookAndFeel);
        for (auto _ : state)
            bar.fillPresetList();
    }
    BENCHMARK (presetMenuRebuild)->Arg (3000)->Unit (benchmark::kMillisecond);

    // The first opening of the menu in a process: no file of the folder has been read yet. The
    // library goes at the end of each round, stopping its reader thread in the middle.
    void presetMenuFirstOpen (benchmark::State& state)
    {
        fillPresetFolder ((int) state.range (0));
        for (auto _ : state)
        {
            VnxPresetLibrary library (VnxPresetHandler::DefaultDirectory());
            benchmark::DoNotOptimize (library.names());
        }
    }
    BENCHMARK (presetMenuFirstOpen)->Arg (3000)->Unit (benchmark::kMillisecond);

    // What a restored state naming a preset costs, in a big folder.
    void presetLookupByName (benchmark::State& state)
    {
        fillPresetFolder ((int) state.range (0));
        GrovikControlAudioProcessor processor;
        for (auto _ : state)
            benchmark::DoNotOptimize (processor.getPresetHandler().tryGetValuesForPresetFromName ("preset 1234"));
    }
    BENCHMARK (presetLookupByName)->Arg (3000)->Unit (benchmark::kMillisecond);

    // Reading the settings file when it is as large as the plug-in accepts, made of the
    // shortest entries (the read cost grows with the number of entries).
    void settingsReadAtSizeBound (benchmark::State& state)
    {
        const auto file = VnxApplicationSettings::settingsFile();
        file.getParentDirectory().createDirectory();
        juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n");
        const juce::String end ("</PROPERTIES>\n");
        for (int i = 0;; ++i)
        {
            const auto entry = "<VALUE name=\"" + juce::String (i) + "\" val=\"\"/>\n";
            if (text.getNumBytesAsUTF8() + entry.getNumBytesAsUTF8() + end.getNumBytesAsUTF8() > VnxApplicationSettings::MaxFileBytes)
                break;
            text << entry;
        }
        text << end;
        file.replaceWithText (text, false, false, "\n");
        state.counters["bytes"] = (double) file.getSize();

        for (auto _ : state)
            VnxApplicationSettings::reload();
        if (! VnxApplicationSettings::get().isSavedToDisk())
            state.SkipWithError ("the file was refused");

        VnxApplicationSettings::get().closeFiles();
        file.deleteFile();
    }
    BENCHMARK (settingsReadAtSizeBound)->Unit (benchmark::kMillisecond);
} // namespace
