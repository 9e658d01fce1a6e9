#include "plugin/PluginProcessor.h"
#include "settings/VnxPresetHandler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
    const char* const PresetWithFourteenAtNine = R"(<?xml version="1.0" encoding="UTF-8"?>
<Parameters version="1.2.2"><PARAM id="14" value="9.0"/><PARAM id="21" value="200.0"/></Parameters>)";

    struct RecordingListener : VnxPresetHandlerListener
    {
        void PresetChanged (const juce::String& name, const std::map<juce::String, int>& values) override
        {
            calls.add ("PresetChanged " + name);
            lastValues = values;
        }
        void BeforeStateUpdate() override { calls.add ("BeforeStateUpdate"); }
        void AfterStateUpdate() override { calls.add ("AfterStateUpdate"); }
        void AfterPresetSaved (const juce::String& name) override { calls.add ("AfterPresetSaved " + name); }

        juce::StringArray calls;
        std::map<juce::String, int> lastValues;
    };

    // A fresh, empty preset folder for each case.
    class PresetHandlerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder.deleteRecursively();
        }

        void write (const juce::String& relativePath, const juce::String& text)
        {
            auto file = folder.getChildFile (relativePath);
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithText (text));
        }

        juce::StringArray presetNames (const VnxPresetHandler& handler)
        {
            juce::StringArray names;
            for (const auto& [name, element] : handler.getPresets())
                names.add (name);
            return names;
        }

        float plainValue (const juce::String& id)
        {
            auto* parameter = processor.getParameterState().getParameter (id);
            return parameter->convertFrom0to1 (parameter->getValue());
        }

        const juce::File folder = VnxPresetHandler::DefaultDirectory();
        GrovikControlAudioProcessor processor;
    };
} // namespace

TEST_F (PresetHandlerTest, FolderLivesUnderTheDocumentsOfTheTemporaryHome)
{
    EXPECT_TRUE (folder.getFullPathName().endsWith ("Documents/Vinnex Pro Audio/Grovik Control"));
    EXPECT_TRUE (folder.isAChildOf (juce::File ("~")));
}

TEST_F (PresetHandlerTest, MissingFolderIsCreatedAndOnlyInitIsListed)
{
    VnxPresetHandler handler (processor.getParameterState());

    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (presetNames (handler), juce::StringArray ({ "-Init-" }));
}

TEST_F (PresetHandlerTest, ScanOrdersInitFirstThenNamesWithoutCaseIncludingSubFolders)
{
    write ("b.vpf", PresetWithFourteenAtNine);
    write ("A.vpf", PresetWithFourteenAtNine);
    write ("Sub/c.vpf", PresetWithFourteenAtNine);
    write ("Sub/Deeper/d.vpf", PresetWithFourteenAtNine);
    write ("notes.txt", PresetWithFourteenAtNine);        // another extension
    write ("Folder.vpf/x.xml", PresetWithFourteenAtNine); // a folder named like a preset
    write ("broken.vpf", "<Parameters><PARAM id=");       // does not parse

    VnxPresetHandler handler (processor.getParameterState());

    EXPECT_EQ (presetNames (handler), juce::StringArray ({ "-Init-", "A", "b", "Sub/c", "Sub/Deeper/d" }));
}

TEST_F (PresetHandlerTest, NamesDifferingOnlyInCaseAreOnePreset)
{
    write ("a.vpf", PresetWithFourteenAtNine);
    write ("A.vpf", PresetWithFourteenAtNine);

    VnxPresetHandler handler (processor.getParameterState());

    EXPECT_EQ (handler.getPresets().size(), 2u);
    EXPECT_TRUE (handler.tryGetValuesForPresetFromName ("a").found);
    EXPECT_TRUE (handler.tryGetValuesForPresetFromName ("A").found);
}

TEST_F (PresetHandlerTest, InitPresetValues)
{
    VnxPresetHandler handler (processor.getParameterState());
    const auto result = handler.tryGetValuesForPresetFromName ("-Init-");

    ASSERT_TRUE (result.found);
    const std::map<juce::String, int> expected {
        { "0", 0 }, { "1", 0 }, { "2", 0 }, { "3", 0 }, { "4", 0 }, { "5", 0 }, { "6", 0 }, { "7", 0 }, { "8", 0 }, { "9", 0 }, { "10", 0 }, { "11", 0 }, { "12", 0 }, { "13", 5 }, { "14", 6 }, { "15", 3 }, { "16", 2 }, { "17", 2 }, { "18", 0 }, { "19", 0 }, { "20", 0 }, { "21", 127 }
    };
    EXPECT_EQ (result.values, expected);
    EXPECT_EQ (result.presetState.getType().toString(), "Parameters");
    EXPECT_FALSE (handler.tryGetValuesForPresetFromName ("nothing").found);
    EXPECT_TRUE (handler.tryGetValuesForPresetFromName ("nothing").values.empty());
}

TEST_F (PresetHandlerTest, ValueTextsGiveTheIntegerTheyBeginWith)
{
    write ("Texts.vpf", R"(<Parameters><PARAM id="11" value=" 3.9"/><PARAM id="12" value="-2"/>)"
                        R"(<PARAM id="13" value="abc"/><PARAM id="14"/><PARAM id="14" value="8"/><OTHER id="15" value="+2x"/></Parameters>)");
    VnxPresetHandler handler (processor.getParameterState());

    const auto values = handler.tryGetValuesForPresetFromName ("texts").values;
    const std::map<juce::String, int> expected { { "11", 3 }, { "12", -2 }, { "13", 0 }, { "14", 0 }, { "15", 2 } };
    EXPECT_EQ (values, expected);
}

TEST_F (PresetHandlerTest, LoadCallsListenersInOrderAndLeavesMissingParametersAtDefaults)
{
    write ("Lead.vpf", PresetWithFourteenAtNine);
    VnxPresetHandler handler (processor.getParameterState());
    RecordingListener listener;
    handler.addListener (&listener);

    handler.loadPreset ("lead");

    EXPECT_EQ (listener.calls, juce::StringArray ({ "BeforeStateUpdate", "AfterStateUpdate", "PresetChanged lead" }));
    const std::map<juce::String, int> expected { { "14", 9 }, { "21", 200 } };
    EXPECT_EQ (listener.lastValues, expected);
    EXPECT_FLOAT_EQ (plainValue ("14"), 9.0f);
    EXPECT_FLOAT_EQ (plainValue ("21"), 200.0f);
    EXPECT_FLOAT_EQ (plainValue ("16"), 2.0f);

    listener.calls.clear();
    handler.loadPreset ("unknown");
    EXPECT_TRUE (listener.calls.isEmpty());

    handler.removeListener (&listener);
    handler.loadPreset ("-Init-");
    EXPECT_TRUE (listener.calls.isEmpty());
    EXPECT_FLOAT_EQ (plainValue ("14"), 6.0f);
}

TEST_F (PresetHandlerTest, SaveIntoSubFolderRegistersAndRoundTrips)
{
    VnxPresetHandler handler (processor.getParameterState());
    RecordingListener listener;
    handler.addListener (&listener);

    auto* gain = processor.getParameterState().getParameter ("14");
    gain->setValueNotifyingHost (gain->convertTo0to1 (11.0f)); // saved at once, without waiting for the tree's timer

    const auto file = folder.getChildFile ("Sub").getChildFile ("New.vpf");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (handler.savePreset (file));

    EXPECT_EQ (listener.calls, juce::StringArray ({ "AfterPresetSaved Sub/New" }));
    EXPECT_TRUE (file.loadFileAsString().startsWith (R"(<?xml version="1.0" encoding="UTF-8"?>)"));
    EXPECT_TRUE (file.loadFileAsString().contains (R"(<Parameters version="1.2.2">)"));
    EXPECT_EQ (handler.tryGetValuesForPresetFromName ("Sub/New").values.at ("14"), 11);

    // A new handler finds the file under the same name, and loading it restores the value.
    gain->setValueNotifyingHost (gain->convertTo0to1 (1.0f));
    VnxPresetHandler rescanned (processor.getParameterState());
    EXPECT_TRUE (rescanned.getPresets().count ("Sub/New"));
    rescanned.loadPreset ("Sub/New");
    EXPECT_FLOAT_EQ (plainValue ("14"), 11.0f);
}

TEST_F (PresetHandlerTest, SavingOverAPresetReplacesItsElement)
{
    write ("Lead.vpf", PresetWithFourteenAtNine);
    VnxPresetHandler handler (processor.getParameterState());
    ASSERT_EQ (handler.tryGetValuesForPresetFromName ("Lead").values.at ("14"), 9);

    ASSERT_TRUE (handler.savePreset (folder.getChildFile ("Lead.vpf")));

    EXPECT_EQ (handler.tryGetValuesForPresetFromName ("Lead").values.at ("14"), 6);
    EXPECT_EQ (handler.getPresets().size(), 2u);
}

TEST_F (PresetHandlerTest, FailedWriteReturnsFalseAndChangesNothing)
{
    VnxPresetHandler handler (processor.getParameterState());
    RecordingListener listener;
    handler.addListener (&listener);

    // A plain file where the sub-folder would have to be.
    ASSERT_TRUE (folder.getChildFile ("Blocked").replaceWithText ("x"));
    EXPECT_FALSE (handler.savePreset (folder.getChildFile ("Blocked").getChildFile ("New.vpf")));

    EXPECT_EQ (handler.getPresets().size(), 1u);
    EXPECT_TRUE (listener.calls.isEmpty());
}

TEST_F (PresetHandlerTest, NamingRulesAgreeInsideTheFolder)
{
    for (const auto* path : { "Kick.vpf", "Drums/Kick.vpf", "Drums/Deep/Kick.vpf" })
    {
        const auto file = folder.getChildFile (path);
        EXPECT_EQ (VnxPresetHandler::presetNameForFile (file), VnxPresetHandler::presetNameForScannedFile (file)) << path;
    }
    EXPECT_EQ (VnxPresetHandler::presetNameForFile (folder.getChildFile ("Drums/Kick.vpf")), "Drums/Kick");
}

TEST (PresetNameOrder, InitFirstThenCaseInsensitive)
{
    EXPECT_TRUE (comparePresetNames ("-Init-", "A"));
    EXPECT_FALSE (comparePresetNames ("A", "-Init-"));
    EXPECT_FALSE (comparePresetNames ("-Init-", "-Init-"));
    EXPECT_TRUE (comparePresetNames ("a", "B"));
    EXPECT_FALSE (comparePresetNames ("B", "a"));
    EXPECT_FALSE (comparePresetNames ("Lead", "lead"));
    EXPECT_FALSE (comparePresetNames ("lead", "Lead"));
}
