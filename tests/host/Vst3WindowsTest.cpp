#include "recall/UnitMemoryStore.h"
#include "settings/Utf8Path.h"
#include "tests/host/PluginHost.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

// The Windows build under wine, against a hub emulator that runs natively on Linux: the test
// runner starts it and names its address and log file (the log through wine's Z: drive).
namespace
{
    const std::string Unit = "GRVK000001";

    juce::String environment (const char* name)
    {
        const auto* value = std::getenv (name);
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    }

    // Whether the emulator has logged a line with this text.
    bool hubLogged (const juce::File& log, const juce::String& text)
    {
        return log.loadFileAsString().contains (text);
    }
} // namespace

TEST (Vst3OnWindows, ReachesTheNativeHubAndKeepsTheUnitsMemoryInTheProfileFolder)
{
    const auto address = environment ("GROVIK_NATIVE_HUB");
    const juce::File log (environment ("GROVIK_NATIVE_HUB_LOG"));
    ASSERT_TRUE (address.isNotEmpty() && log.existsAsFile()) << "the runner names the native hub: GROVIK_NATIVE_HUB, GROVIK_NATIVE_HUB_LOG";
    PluginHost::storeHubAddress (address.toStdString());

    juce::String error;
    auto plugin = PluginHost::loadInstance (error);
    ASSERT_NE (plugin, nullptr) << error;

    const auto project = PluginHost::stateNaming (*plugin, Unit, false, "");
    plugin->setStateInformation (project.getData(), (int) project.getSize());
    // Granted, and its full state sent: the last control of the 22.
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return hubLogged (log, "CTRL control=21 value=127"); }, 20s, 20));

    // Automation on the host's audio thread reaches the hub.
    auto* threshold = PluginHost::findParameter (*plugin, "Threshold");
    ASSERT_NE (threshold, nullptr);
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);
    std::atomic<bool> stop { false };
    std::thread audioThread ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; ! stop; ++block)
        {
            if (block == 3)
                threshold->setValueNotifyingHost (200.0f / 255.0f);
            buffer.clear();
            plugin->processBlock (buffer, midi);
            std::this_thread::sleep_for (1ms);
        }
    });
    const auto received = MessageLoop::runUntil ([&] { return hubLogged (log, "CTRL control=21 value=200"); }, 10s, 20);
    stop = true;
    audioThread.join();
    plugin->releaseResources();
    EXPECT_TRUE (received);

    // The unit's memory: in "Vinnex Pro Audio" in the user's profile folder, as on Linux in HOME.
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getChildFile ("Vinnex Pro Audio")
                            .getChildFile (juce::String (UnitMemoryStore::FolderName.data(), UnitMemoryStore::FolderName.size()));
    const UnitMemoryStore memory (Utf8Path::fromUtf8 (folder.getFullPathName().toStdString()));
    EXPECT_TRUE (MessageLoop::runUntil ([&] {
        const auto known = memory.read (Unit);
        return known && known->values[21] == 200;
    },
                                        10s, 20))
        << folder.getFullPathName();
    EXPECT_TRUE (folder.getFullPathName().startsWithIgnoreCase ("C:\\users\\")) << folder.getFullPathName();

    plugin.reset();
}
