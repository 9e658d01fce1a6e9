#include "plugin/PluginProcessor.h"
#include "settings/VnxPresetHandler.h"
#include "tests/host/PluginHost.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The Linux and the Windows builds write the same bytes and read each other's files. The test
// runner gives both builds one folder (GROVIK_EXCHANGE_DIR) and runs this test in the Linux
// build, then the Windows one, then the Linux one again: each writes its own files and reads
// the other's when they are there. Without the folder there is nothing to exchange with.
namespace
{
#if JUCE_WINDOWS
    const juce::String ThisBuild = "windows", OtherBuild = "linux";
#else
    const juce::String ThisBuild = "linux", OtherBuild = "windows";
#endif

    // Values no default has, as step numbers on the parameter's own scale.
    struct Step
    {
        const char* parameter;
        int step;
        int maximum;
    };
    const Step Steps[] = { { "Highpass Bypass", 1, 1 }, { "Bandpass Gain", 9, 12 }, { "Attack", 4, 5 }, { "Threshold", 200, 255 } };

    juce::File exchangeFolder()
    {
        const auto* folder = std::getenv ("GROVIK_EXCHANGE_DIR");
        return folder != nullptr && *folder != 0 ? juce::File (juce::String::fromUTF8 (folder)) : juce::File();
    }

    void expectSteps (juce::AudioProcessor& processor, const juce::String& from)
    {
        for (const auto& step : Steps)
        {
            juce::AudioProcessorParameter* found = nullptr;
            for (auto* parameter : processor.getParameters())
                if (parameter->getName (100) == step.parameter)
                    found = parameter;
            ASSERT_NE (found, nullptr) << step.parameter;
            EXPECT_NEAR (found->getValue() * (float) step.maximum, (float) step.step, 1.0e-3f) << step.parameter << " from " << from;
        }
    }
} // namespace

TEST (Vst3Exchange, StatesCrossBetweenTheLinuxAndWindowsBuilds)
{
    const auto folder = exchangeFolder();
    if (folder == juce::File())
        GTEST_SKIP() << "no GROVIK_EXCHANGE_DIR: no other build to exchange with";
    ASSERT_TRUE (folder.createDirectory());
    PluginHost::storeHubAddress ("127.3.9.1"); // nothing listens there

    juce::String error;
    auto plugin = PluginHost::loadInstance (error);
    ASSERT_NE (plugin, nullptr) << error;
    for (const auto& step : Steps)
        PluginHost::findParameter (*plugin, step.parameter)->setValueNotifyingHost ((float) step.step / (float) step.maximum);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_TRUE (folder.getChildFile (ThisBuild + ".state").replaceWithData (state.getData(), state.getSize()));

    const auto other = folder.getChildFile (OtherBuild + ".state");
    if (! other.existsAsFile())
        return; // the first run: the other build has not written yet

    juce::MemoryBlock otherState;
    ASSERT_TRUE (other.loadFileAsData (otherState));
    EXPECT_EQ (PluginHost::pluginOwnState (otherState), PluginHost::pluginOwnState (state)) << "the plug-in's own bytes differ";

    auto restored = PluginHost::loadInstance (error);
    ASSERT_NE (restored, nullptr) << error;
    restored->setStateInformation (otherState.getData(), (int) otherState.getSize());
    expectSteps (*restored, other.getFileName());
}

TEST (Vst3Exchange, PresetFilesCrossBetweenTheLinuxAndWindowsBuilds)
{
    const auto folder = exchangeFolder();
    if (folder == juce::File())
        GTEST_SKIP() << "no GROVIK_EXCHANGE_DIR: no other build to exchange with";
    ASSERT_TRUE (folder.createDirectory());

    // The product's own preset code, as the plug-in runs it.
    GrovikControlAudioProcessor processor;
    VnxPresetHandler presets (processor.getParameterState());
    for (const auto& step : Steps)
        for (auto* parameter : processor.getParameters())
            if (parameter->getName (100) == step.parameter)
                parameter->setValueNotifyingHost ((float) step.step / (float) step.maximum);
    const auto own = folder.getChildFile (ThisBuild + ".vpf");
    ASSERT_TRUE (presets.savePreset (own));

    const auto other = folder.getChildFile (OtherBuild + ".vpf");
    if (! other.existsAsFile())
        return;

    juce::MemoryBlock ownBytes, otherBytes;
    ASSERT_TRUE (own.loadFileAsData (ownBytes));
    ASSERT_TRUE (other.loadFileAsData (otherBytes));
    EXPECT_EQ (ownBytes, otherBytes) << "the preset files differ";

    // Loaded from the preset folder, as a user's copy would be.
    const auto copied = VnxPresetHandler::DefaultDirectory().getChildFile ("From " + OtherBuild + ".vpf");
    ASSERT_TRUE (VnxPresetHandler::DefaultDirectory().createDirectory());
    ASSERT_TRUE (other.copyFileTo (copied));
    GrovikControlAudioProcessor fresh;
    VnxPresetHandler freshPresets (fresh.getParameterState());
    freshPresets.loadPreset ("From " + OtherBuild);
    expectSteps (fresh, other.getFileName());
    copied.deleteFile();
}
