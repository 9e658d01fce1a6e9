// Runs on its own X screen, 1920 x 1080 (see CMakeLists.txt): a window size of the settings
// that the screen cannot hold must not trap the user.

#include "plugin/PluginProcessor.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "tests/support/MessageLoop.h"
#include "ui/VnxGlobalDimensions.h"
#include "ui/VnxLookAndFeel.h"
#include "ui/VnxSettingsDialog.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    void settle()
    {
        bool delivered = false;
        juce::MessageManager::callAsync ([&] { delivered = true; });
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return delivered; }));
    }

    juce::Rectangle<int> mainDisplayArea()
    {
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        return display != nullptr ? display->userArea : juce::Rectangle<int>();
    }
} // namespace

// First in this process: the dimensions read the stored size once, on first use.
TEST (SmallScreen, AStored400PercentOpensAtTheLargestSizeThatFits)
{
    ASSERT_EQ (mainDisplayArea().getWidth(), 1920) << "this test wants an X screen 1920 pixels wide";

    VnxApplicationSettings::setValue (VnxSettingsConstants::WindowResolution, "400%");
    ASSERT_EQ (VnxGlobalDimensions::get().width, 5296);

    // What a new window opens at: 150% (1986) is already wider than the screen.
    EXPECT_EQ (VnxGlobalDimensions::fitToMainDisplay(), (VnxGlobalDimensions::Size { 1324, 194 }));
    EXPECT_EQ (VnxGlobalDimensions::get().width, 1324);
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::WindowResolution, {}), "400%");

    // The settings dialog of that window (not on screen yet, so it goes by the main display):
    // its buttons lie within the screen, and of the sizes only those that fit can be chosen.
    VnxLookAndFeel lookAndFeel;
    VnxSettingsDialog dialog (&lookAndFeel);
    dialog.setBounds (mainDisplayArea().withSize (VnxGlobalDimensions::get().width, VnxGlobalDimensions::get().height));
    dialog.setVisible (true);
    settle();

    const auto screen = mainDisplayArea();
    EXPECT_TRUE (screen.contains (dialog.saveButton.getBounds() + dialog.getPosition()));
    EXPECT_TRUE (screen.contains (dialog.closeButton.getBounds() + dialog.getPosition()));

    std::map<juce::String, bool> enabled;
    for (const auto& choice : VnxGlobalDimensions::Choices)
        enabled[choice.label] = dialog.uiSizeBox.isItemEnabled (choice.itemId);
    EXPECT_EQ (enabled, (std::map<juce::String, bool> { { "75%", true }, { "100%", true }, { "150%", false }, { "200%", false }, { "400%", false } }));
    EXPECT_EQ (dialog.uiSizeBox.getText(), "100%"); // the window's own size; 400% stays stored

    // The plug-in's own window, as a host opens it (its link looks for a hub of this test's own).
    VnxApplicationSettings::setValue (VnxSettingsConstants::MasterIpAddress, "127.6.0.1");
    GrovikControlAudioProcessor processor;
    const std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getWidth(), 1324);
    EXPECT_EQ (window->getHeight(), 194);
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::WindowResolution, {}), "400%");

    VnxApplicationSettings::get().closeFiles();
}
