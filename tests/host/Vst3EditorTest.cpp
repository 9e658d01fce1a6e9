#include "tests/host/PluginHost.h"
#include "tests/host/ScreenCapture.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// The shipped binary's window in a host: it opens at the size stored in the settings file, its
// own view on screen has that size and shows the panel, and a picture of it is kept for people
// to look at.
TEST (Vst3HostEditor, OpensAtTheStoredSizeAndShowsThePanel)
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

    // The plug-in maps its view and paints it in its own time (artwork may still be prepared;
    // a busy machine can take seconds).
    juce::Rectangle<int> view;
    juce::Image picture;
    const auto shown = MessageLoop::runUntil ([&] {
        view = ScreenCapture::innermostWindowBounds (window.getWindowHandle());
        if (view != window.getScreenBounds())
            return false;
        picture = ScreenCapture::capture (view);
        return ScreenCapture::showsDetailedPicture (picture);
    },
                                              30s, 50);

    EXPECT_EQ (view.getWidth(), 1986);
    EXPECT_EQ (view.getHeight(), 291);
    EXPECT_EQ (view, window.getScreenBounds());
    EXPECT_TRUE (shown) << "the plug-in's view did not show the panel";

    if (picture.isValid())
    {
        const auto file = juce::File (GROVIK_SNAPSHOT_DIR).getChildFile ("vst3-editor-150.png");
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (ScreenCapture::writePng (picture, file));
        std::cout << "Snapshot: " << file.getFullPathName() << std::endl;
    }

    window.removeChildComponent (editor);
    delete editor;
    plugin.reset();
}

// What the check above must not take for the panel.
TEST (Vst3HostEditor, BlankOrPlainFramesAreNotTakenForThePanel)
{
    juce::Image blank (juce::Image::RGB, 1986, 291, true);
    EXPECT_FALSE (ScreenCapture::showsDetailedPicture (blank));

    juce::Image plain (juce::Image::RGB, 1986, 291, true);
    {
        juce::Graphics g (plain);
        g.fillAll (juce::Colour (0xff4d4d4d));
        g.setColour (juce::Colours::white);
        g.drawText ("Grovik Control", plain.getBounds().reduced (40), juce::Justification::centred);
        g.fillEllipse (100.0f, 100.0f, 80.0f, 80.0f);
    }
    EXPECT_FALSE (ScreenCapture::showsDetailedPicture (plain));
    EXPECT_FALSE (ScreenCapture::showsDetailedPicture ({}));
}
