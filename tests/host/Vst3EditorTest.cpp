#include "tests/host/PluginHost.h"
#include "tests/host/ScreenCapture.h"

#include <gtest/gtest.h>

// The shipped binary's window in a host: it opens at the size stored in the settings file, and
// a picture of it is kept for people to look at.
TEST (Vst3HostEditor, OpensAtTheStoredSizeAndIsPhotographed)
{
    PluginHost::storeSettings ({ { "MasterIpAddress", "127.3.2.1" }, { "WindowResolution", "150%" } });

    juce::String error;
    auto plugin = PluginHost::loadInstance (error);
    ASSERT_NE (plugin, nullptr) << error;

    auto* editor = plugin->createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1986);
    EXPECT_EQ (editor->getHeight(), 291);

    // Without a window manager some of the properties a window looks up do not exist; X reports
    // that as an error, which a test host (like any host) must shrug off.
    ScreenCapture::ignoreXErrors();

    juce::Component window;
    window.setOpaque (true);
    window.addAndMakeVisible (editor);
    window.setBounds (0, 0, editor->getWidth(), editor->getHeight());
    window.addToDesktop (0);
    window.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500); // the plug-in's view maps and paints

    const auto picture = ScreenCapture::capture (window.getScreenBounds());
    ASSERT_TRUE (picture.isValid());
    const auto file = juce::File (GROVIK_SNAPSHOT_DIR).getChildFile ("vst3-editor-150.png");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (ScreenCapture::writePng (picture, file));
    std::cout << "Snapshot: " << file.getFullPathName() << std::endl;

    window.removeChildComponent (editor);
    delete editor;
    plugin.reset();
}
