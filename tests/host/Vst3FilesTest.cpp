#include "tests/host/PluginHost.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// A host creates, restores and saves instances while the plug-in's files are things that a
// careless reader would wait on forever or read without end. A hang fails by the test
// runner's timeout.
TEST (Vst3HostileFiles, InstancesComeUpAndSaveTheirState)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto settings = home.getChildFile ("Vinnex Pro Audio/Grovik Control.xml");
    const auto presets = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Vinnex Pro Audio/Grovik Control");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    ASSERT_TRUE (presets.createDirectory());

    const auto at = [] (const juce::File& file) { return file.getFullPathName().toRawUTF8(); };
    ASSERT_EQ (::mkfifo (at (settings), 0600), 0);
    ASSERT_EQ (::mkfifo (at (presets.getChildFile ("pipe.vpf")), 0600), 0);
    ASSERT_EQ (::symlink ("/dev/zero", at (presets.getChildFile ("zero.vpf"))), 0);
    ASSERT_EQ (::symlink (".", at (presets.getChildFile ("a"))), 0);
    ASSERT_EQ (::symlink (".", at (presets.getChildFile ("b"))), 0);
    ASSERT_TRUE (presets.getChildFile ("Good.vpf").replaceWithText (R"(<Parameters><PARAM id="14" value="9.0"/></Parameters>)"));

    for (int round = 0; round < 2; ++round)
    {
        juce::String error;
        auto plugin = PluginHost::loadInstance (error);
        ASSERT_NE (plugin, nullptr) << error;

        const auto state = PluginHost::stateNaming (*plugin, "ABCDEFGHIJ", false, "Good");
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        EXPECT_GT (saved.getSize(), 0u);
    }

    // The pipe is still a pipe: nothing was written over it.
    struct stat info;
    ASSERT_EQ (::lstat (at (settings), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
}
