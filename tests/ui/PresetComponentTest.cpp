#include "plugin/PluginProcessor.h"
#include "settings/VnxPresetHandler.h"
#include "tests/support/MessageLoop.h"
#include "ui/VnxLookAndFeel.h"
#include "ui/VnxPresetComponent.h"

#include <gtest/gtest.h>

namespace
{
    struct CountingListener : VnxPresetHandlerListener
    {
        void PresetChanged (const juce::String&, const std::map<juce::String, int>&) override { ++applied; }
        void BeforeStateUpdate() override {}
        void AfterStateUpdate() override {}
        void AfterPresetSaved (const juce::String&) override { ++saved; }

        int applied = 0;
        int saved = 0;
    };

    // The preset bar over a real processor's handler, with a preset folder of its own.
    class PresetComponentTest : public ::testing::Test
    {
    protected:
        PresetComponentTest()
        {
            folder.deleteRecursively();
            folder.getChildFile ("Bass").createDirectory();
            folder.getChildFile ("Bass/Deep.vpf").replaceWithText (R"(<Parameters><PARAM id="14" value="9.0"/></Parameters>)");
            bar = std::make_unique<VnxPresetComponent> (processor.getPresetHandler(), &lookAndFeel);
            processor.getPresetHandler().addListener (&listener);
        }

        ~PresetComponentTest() override
        {
            processor.getPresetHandler().removeListener (&listener);
            bar.reset();
        }

        // Runs the message loop until everything queued so far (the box's own change notices
        // among it) has been delivered.
        static void deliverQueuedMessages()
        {
            bool delivered = false;
            juce::MessageManager::callAsync ([&] { delivered = true; });
            ASSERT_TRUE (MessageLoop::runUntil ([&] { return delivered; }));
        }

        float plainValue (const juce::String& id)
        {
            auto* parameter = processor.getParameterState().getParameter (id);
            return parameter->convertFrom0to1 (parameter->getValue());
        }

        void setPlainValue (const juce::String& id, float value)
        {
            auto* parameter = processor.getParameterState().getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        juce::String selectedPath() const
        {
            const auto index = bar->presetBox.getSelectedItemIndex();
            return index < 0 ? juce::String() : bar->presetBox.getItemPath (index);
        }

        const juce::File folder = VnxPresetHandler::DefaultDirectory();
        GrovikControlAudioProcessor processor;
        VnxLookAndFeel lookAndFeel;
        CountingListener listener;
        std::unique_ptr<VnxPresetComponent> bar;
    };
} // namespace

TEST_F (PresetComponentTest, SavingChangesOnlyTheFileAndTheShownName)
{
    // A name the menu shows trimmed, and a plain one in a sub-folder.
    for (const auto* relativePath : { " Lead .vpf", "Bass/Saved.vpf" })
    {
        SCOPED_TRACE (relativePath);
        setPlainValue ("14", 11.0f);
        setPlainValue ("21", 40.0f);
        listener.applied = listener.saved = 0;

        bar->saveChosenFile (folder.getChildFile (relativePath));
        deliverQueuedMessages();

        EXPECT_EQ (listener.saved, 1);
        EXPECT_EQ (listener.applied, 0);
        EXPECT_FLOAT_EQ (plainValue ("14"), 11.0f);
        EXPECT_FLOAT_EQ (plainValue ("21"), 40.0f);
        EXPECT_EQ (selectedPath(), VnxDropDownBox::splitText (VnxPresetHandler::presetNameForFile (folder.getChildFile (relativePath))).joinIntoString ("/"));
        EXPECT_TRUE (folder.getChildFile (relativePath).existsAsFile());
    }
}

TEST_F (PresetComponentTest, PickingAnEntryAppliesItOnce)
{
    int deep = 0;
    while (deep < bar->presetBox.getNumItems() && bar->presetBox.getItemPath (deep) != "Bass/Deep")
        ++deep;
    ASSERT_LT (deep, bar->presetBox.getNumItems());

    bar->presetBox.setSelectedItemIndex (deep, juce::sendNotificationAsync);
    deliverQueuedMessages();

    EXPECT_EQ (listener.applied, 1);
    EXPECT_FLOAT_EQ (plainValue ("14"), 9.0f);
}

TEST_F (PresetComponentTest, OpeningTheMenuListsTheFolderAsItIsNowAndKeepsWhatIsShown)
{
    bar->setDisplayedPresetText ("Bass/Deep*");
    folder.getChildFile ("Fresh.vpf").replaceWithText (R"(<Parameters><PARAM id="14" value="1.0"/></Parameters>)");

    bar->refreshPresetList(); // what the box does before its menu opens
    deliverQueuedMessages();

    juce::StringArray paths;
    for (int i = 0; i < bar->presetBox.getNumItems(); ++i)
        paths.add (bar->presetBox.getItemPath (i));
    EXPECT_TRUE (paths.contains ("Fresh"));
    EXPECT_EQ (bar->presetBox.getText(), "Deep*");
    EXPECT_EQ (listener.applied, 0);

    // A selected entry stays selected.
    bar->setDisplayedPresetText ("Bass/Deep");
    bar->refreshPresetList();
    EXPECT_EQ (selectedPath(), "Bass/Deep");
}
