/*
 * Exercises preset listing, lookup, loading and saving against real files in the preset folder.
 * The fixture empties that folder before each of its cases; a case then writes preset files,
 * builds a handler on the processor's parameter tree and compares names, integer values, listener
 * calls and the parameters themselves. Files may also be written, changed or deleted after the
 * handler exists, because its answers have to follow the disk. The last cases drive the library
 * directly, where a background thread does the reading, so they wait for it to be idle before
 * checking a finished read. Cases share the one folder on disk, so they must not run at the same
 * time under the same home.
 */
#include "plugin/PluginProcessor.h"
#include "settings/PresetFolderScan.h"
#include "settings/VnxPresetHandler.h"
#include "settings/VnxPresetLibrary.h"

#include <atomic>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
    // Names just two parameters, so a load also shows what happens to absent ones. Both values
    // differ from the defaults (6 for "14", 127 for "21"), so a load that did nothing cannot pass
    // for a good one.
    const char* const PresetWithFourteenAtNine = R"(<?xml version="1.0" encoding="UTF-8"?>
<Parameters version="1.2.2"><PARAM id="14" value="9.0"/><PARAM id="21" value="200.0"/></Parameters>)";

    // Logs the callbacks as text in a single list, so one comparison checks which came, in what
    // order and with which name.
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
            // Runs after the fixture's members are built, so the processor already exists when the
            // folder goes. The folder stays missing until a handler or write() makes it again.
            folder.deleteRecursively();
        }

        void write (const juce::String& relativePath, const juce::String& text)
        {
            auto file = folder.getChildFile (relativePath);
            // Creates the whole chain of parents, including the preset folder that SetUp removed.
            // A failed ASSERT here leaves only this helper: the case is marked as failed but
            // carries on.
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithText (text));
        }

        juce::StringArray presetNames (const VnxPresetHandler& handler) { return handler.readPresetNames(); }

        float plainValue (const juce::String& id)
        {
            // The parameter stores its value as 0 to 1; converting it back gives the units used in
            // preset files, such as 9.0. The id must be one the tree has, since an unknown one
            // gives a null pointer.
            auto* parameter = processor.getParameterState().getParameter (id);
            return parameter->convertFrom0to1 (parameter->getValue());
        }

        const juce::File folder = VnxPresetHandler::DefaultDirectory();
        // Handlers work on this processor's parameter tree. They are locals of the test bodies, so
        // they are gone before the fixture destroys it.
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

    // Checked before any names are read, so it is the constructor that must have made the folder,
    // not the listing.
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

    // Sorting by character code would give "A", "Sub/Deeper/d", "Sub/c", "b", as capitals come
    // before small letters. Ignoring case puts "b" before "Sub" and "c" before "Deeper".
    EXPECT_EQ (presetNames (handler), juce::StringArray ({ "-Init-", "A", "b", "Sub/c", "Sub/Deeper/d" }));
}

TEST_F (PresetHandlerTest, NamesDifferingOnlyInCaseAreOnePreset)
{
    write ("a.vpf", PresetWithFourteenAtNine);
    write ("A.vpf", PresetWithFourteenAtNine);

    VnxPresetHandler handler (processor.getParameterState());

    // Two means "-Init-" plus one preset. The count holds whether the file system keeps both files
    // or lets the second write replace the first.
    EXPECT_EQ (handler.readPresetNames().size(), 2);
    EXPECT_TRUE (handler.tryGetValuesForPresetFromName ("a").found);
    EXPECT_TRUE (handler.tryGetValuesForPresetFromName ("A").found);
}

TEST_F (PresetHandlerTest, InitPresetValues)
{
    VnxPresetHandler handler (processor.getParameterState());
    // Nothing has been written to the folder, so "-Init-" is found without a file of its own.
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
    // " 3.9" loses its leading space and stops at the point, giving 3; "abc" has no digits and
    // gives 0; "+2x" stops at the x and gives 2. The first "14" has no value and counts as 0, and
    // the later 8 does not replace it. The element's tag is not checked, so OTHER supplies "15".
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

    // Listeners get the name as the caller typed it, "lead", although the file is Lead.vpf.
    EXPECT_EQ (listener.calls, juce::StringArray ({ "BeforeStateUpdate", "AfterStateUpdate", "PresetChanged lead" }));
    // The map holds what the file names and nothing more; defaults for absent parameters are not
    // filled in. "16" is such a parameter, and it reads 2 below.
    const std::map<juce::String, int> expected { { "14", 9 }, { "21", 200 } };
    EXPECT_EQ (listener.lastValues, expected);
    EXPECT_FLOAT_EQ (plainValue ("14"), 9.0f);
    EXPECT_FLOAT_EQ (plainValue ("21"), 200.0f);
    EXPECT_FLOAT_EQ (plainValue ("16"), 2.0f);

    listener.calls.clear();
    handler.loadPreset ("unknown");
    // An unknown name is turned down before BeforeStateUpdate, so listeners never see an update
    // begin that does not end.
    EXPECT_TRUE (listener.calls.isEmpty());

    handler.removeListener (&listener);
    handler.loadPreset ("-Init-");
    EXPECT_TRUE (listener.calls.isEmpty());
    // The load still took effect, bringing "14" from 9 back to 6; only the removed listener heard
    // nothing of it.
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

    // The name is the path below the preset folder, without the extension and with "/" between its
    // parts.
    EXPECT_EQ (listener.calls, juce::StringArray ({ "AfterPresetSaved Sub/New" }));
    EXPECT_TRUE (file.loadFileAsString().startsWith (R"(<?xml version="1.0" encoding="UTF-8"?>)"));
    EXPECT_TRUE (file.loadFileAsString().contains (R"(<Parameters version="1.2.2">)"));
    EXPECT_EQ (handler.tryGetValuesForPresetFromName ("Sub/New").values.at ("14"), 11);

    // A new handler finds the file under the same name, and loading it restores the value.
    gain->setValueNotifyingHost (gain->convertTo0to1 (1.0f));
    // The parameter was just moved to 1, which is neither the default 6 nor the saved 11, so the
    // last check passes only if the value comes from the file.
    VnxPresetHandler rescanned (processor.getParameterState());
    EXPECT_TRUE (rescanned.readPresetNames().contains ("Sub/New"));
    rescanned.loadPreset ("Sub/New");
    EXPECT_FLOAT_EQ (plainValue ("14"), 11.0f);
}

TEST_F (PresetHandlerTest, SavingOverAPresetReplacesItsElement)
{
    write ("Lead.vpf", PresetWithFourteenAtNine);
    VnxPresetHandler handler (processor.getParameterState());
    // This lookup makes the handler read the old text first, so an answer kept from before the
    // save would show up below as 9.
    ASSERT_EQ (handler.tryGetValuesForPresetFromName ("Lead").values.at ("14"), 9);

    ASSERT_TRUE (handler.savePreset (folder.getChildFile ("Lead.vpf")));

    // Lead was looked up but never loaded, so the parameters are still at their defaults and the
    // save writes 6.
    EXPECT_EQ (handler.tryGetValuesForPresetFromName ("Lead").values.at ("14"), 6);
    EXPECT_EQ (handler.readPresetNames().size(), 2);
}

TEST_F (PresetHandlerTest, FailedWriteReturnsFalseAndChangesNothing)
{
    VnxPresetHandler handler (processor.getParameterState());
    RecordingListener listener;
    handler.addListener (&listener);

    // A plain file where the sub-folder would have to be.
    ASSERT_TRUE (folder.getChildFile ("Blocked").replaceWithText ("x"));
    EXPECT_FALSE (handler.savePreset (folder.getChildFile ("Blocked").getChildFile ("New.vpf")));

    // Only "-Init-" remains: the failed preset was not registered, and the file Blocked has no
    // preset extension.
    EXPECT_EQ (handler.readPresetNames().size(), 1);
    EXPECT_TRUE (listener.calls.isEmpty());
}

TEST_F (PresetHandlerTest, NamingRulesAgreeInsideTheFolder)
{
    for (const auto* path : { "Kick.vpf", "Drums/Kick.vpf", "Drums/Deep/Kick.vpf" })
    {
        const auto file = folder.getChildFile (path);
        // Covers no, one and two levels of sub-folder. If the two functions differed, one file
        // would go by two names.
        EXPECT_EQ (VnxPresetHandler::presetNameForFile (file), VnxPresetHandler::presetNameForScannedFile (file)) << path;
    }
    EXPECT_EQ (VnxPresetHandler::presetNameForFile (folder.getChildFile ("Drums/Kick.vpf")), "Drums/Kick");
}

TEST (PresetNameOrder, InitFirstThenCaseInsensitive)
{
    EXPECT_TRUE (comparePresetNames ("-Init-", "A"));
    EXPECT_FALSE (comparePresetNames ("A", "-Init-"));
    // A name must not sort before itself; sorting needs a strict order, even for the special first
    // entry.
    EXPECT_FALSE (comparePresetNames ("-Init-", "-Init-"));
    EXPECT_TRUE (comparePresetNames ("a", "B"));
    EXPECT_FALSE (comparePresetNames ("B", "a"));
    // False in both directions means the two names rank as equal, which fits their being treated
    // as one preset.
    EXPECT_FALSE (comparePresetNames ("Lead", "lead"));
    EXPECT_FALSE (comparePresetNames ("lead", "Lead"));
}

TEST_F (PresetHandlerTest, InitPresetTextIsBuiltFromTheParameterDefaults)
{
    // The text earlier versions carried by hand, byte for byte.
    const char* const expected = R"(<?xml version="1.0" encoding="UTF-8"?>

<Parameters>
  <PARAM id="0" value="0.0"/>
  <PARAM id="1" value="0.0"/>
  <PARAM id="10" value="0.0"/>
  <PARAM id="11" value="0.0"/>
  <PARAM id="12" value="0.0"/>
  <PARAM id="13" value="5.0"/>
  <PARAM id="14" value="6.0"/>
  <PARAM id="15" value="3.0"/>
  <PARAM id="16" value="2.0"/>
  <PARAM id="17" value="2.0"/>
  <PARAM id="18" value="0.0"/>
  <PARAM id="19" value="0.0"/>
  <PARAM id="2" value="0.0"/>
  <PARAM id="20" value="0.0"/>
  <PARAM id="21" value="127.0"/>
  <PARAM id="3" value="0.0"/>
  <PARAM id="4" value="0.0"/>
  <PARAM id="5" value="0.0"/>
  <PARAM id="6" value="0.0"/>
  <PARAM id="7" value="0.0"/>
  <PARAM id="8" value="0.0"/>
  <PARAM id="9" value="0.0"/>
</Parameters>
)";
    // Ids are ordered as text, so "10" to "19" come before "2". The comparison also covers the
    // blank line after the header, the indentation and the final line break.
    EXPECT_EQ (VnxPresetHandler::initPresetText(), juce::String (expected));
}

TEST_F (PresetHandlerTest, ListFollowsTheFolderAsItIsNow)
{
    VnxPresetHandler handler (processor.getParameterState());
    EXPECT_EQ (presetNames (handler), juce::StringArray ({ "-Init-" }));

    write ("Later.vpf", PresetWithFourteenAtNine);
    // The same handler lists a file written after it was built, so the list cannot be fixed at
    // construction.
    EXPECT_EQ (presetNames (handler), juce::StringArray ({ "-Init-", "Later" }));
    EXPECT_EQ (handler.tryGetValuesForPresetFromName ("later").values.at ("14"), 9);

    // Another program rewrites it: the next lookup reads the new text.
    write ("Later.vpf", R"(<Parameters><PARAM id="14" value="3.0"/><PARAM id="21" value="1.0"/></Parameters>)");
    EXPECT_EQ (handler.tryGetValuesForPresetFromName ("Later").values.at ("14"), 3);

    ASSERT_TRUE (folder.getChildFile ("Later.vpf").deleteFile());
    EXPECT_EQ (presetNames (handler), juce::StringArray ({ "-Init-" }));
    // The name was found twice before the file went, so values remembered from those lookups must
    // not answer for it now.
    EXPECT_FALSE (handler.tryGetValuesForPresetFromName ("Later").found);
}

TEST_F (PresetHandlerTest, LookupByNameGoesStraightToItsFileInABigFolder)
{
    const auto text = processor.getParameterState().copyState().createXml()->toString();
    for (int i = 0; i < 2000; ++i)
        write ("Bank/Preset " + juce::String (i) + ".vpf", text);
    write ("Bank/Special.vpf", PresetWithFourteenAtNine);

    VnxPresetHandler handler (processor.getParameterState());
    // Asked before any listing, and in another case than the file's name. The neighbours were
    // written from untouched parameters, so the 9 checked below shows that the right file was
    // read.
    const auto found = handler.tryGetValuesForPresetFromName ("bank/SPECIAL");

    ASSERT_TRUE (found.found);
    EXPECT_EQ (found.values.at ("14"), 9);
    EXPECT_FALSE (handler.tryGetValuesForPresetFromName ("Bank/Missing").found);
    // A bare name does not search sub-folders: the preset is known as "Bank/Special".
    EXPECT_FALSE (handler.tryGetValuesForPresetFromName ("Special").found);
}

TEST_F (PresetHandlerTest, NamesWithSpacesAreFoundAlsoAsTheMenuShowsThem)
{
    write (" Lead .vpf", PresetWithFourteenAtNine);
    VnxPresetHandler handler (processor.getParameterState());

    EXPECT_TRUE (presetNames (handler).contains (" Lead "));
    EXPECT_TRUE (handler.tryGetValuesForPresetFromName (" Lead ").found);
    // The exact name is " Lead "; the form without the outer spaces has to lead to the same file.
    EXPECT_TRUE (handler.tryGetValuesForPresetFromName ("Lead").found);
}

TEST_F (PresetHandlerTest, SavedOutsideTheFolderStaysKnownToThisInstance)
{
    VnxPresetHandler handler (processor.getParameterState());
    const juce::TemporaryFile outside (".vpf");

    ASSERT_TRUE (handler.savePreset (outside.getFile()));

    const auto name = VnxPresetHandler::presetNameForFile (outside.getFile());
    // A walk of the preset folder cannot come across this file, so the handler must have kept it
    // from the save.
    EXPECT_TRUE (presetNames (handler).contains (name));
    EXPECT_TRUE (handler.tryGetValuesForPresetFromName (name).found);
}

TEST_F (PresetHandlerTest, LibraryGoneWhileTheFolderIsStillBeingRead)
{
    const auto text = processor.getParameterState().copyState().createXml()->toString();
    for (int i = 0; i < 3000; ++i)
        write ("Preset " + juce::String (i) + ".vpf", text);

    // A listing reads what its time allows and leaves the rest to the background thread, which
    // must stop promptly when the library goes.
    for (int round = 0; round < 3; ++round)
    {
        VnxPresetLibrary library (folder);
        // Files not yet read are counted too, so the number is complete at once. The library
        // leaves out "-Init-", which the handler's list includes. The end of the scope then
        // destroys the library, possibly in the middle of its reading.
        EXPECT_EQ (library.names().size(), 3000);
    }

    VnxPresetLibrary library (folder);
    library.names();
    EXPECT_TRUE (library.waitUntilIdle (20000));
    // Each file is a good preset, so the finished read must not drop a name that was listed
    // unread.
    EXPECT_EQ (library.names().size(), 3000);
}

TEST_F (PresetHandlerTest, ListingIsWhatWasLastReadAndTheLibraryThreadBringsItUpToDate)
{
    write ("b.vpf", PresetWithFourteenAtNine);
    write ("A.vpf", PresetWithFourteenAtNine);
    write ("a.vpf", PresetWithFourteenAtNine);
    write ("broken.vpf", "<Parameters><PARAM id=");

    // Declared before the library and so destroyed after it, which keeps it alive as long as the
    // library can call it. The count is atomic so that calls from another thread can be read here.
    struct CountingListener : VnxPresetLibrary::Listener
    {
        void presetListChanged() override { ++calls; }
        std::atomic<int> calls { 0 };
    } listener;

    VnxPresetLibrary library (folder);
    library.addListener (&listener);

    // Asking for the list and for a new read touches no disk on this thread.
    const auto visits = PresetFolderScan::diskVisitsOnThisThread();
    // Four files are waiting, yet the list is empty: it shows the last finished read, and there
    // has been none.
    EXPECT_TRUE (library.listing().names.isEmpty());
    library.refresh();
    EXPECT_EQ (PresetFolderScan::diskVisitsOnThisThread(), visits);

    ASSERT_TRUE (library.waitUntilIdle (5000));
    const auto first = library.listing();
    EXPECT_EQ (first.names, juce::StringArray ({ "A", "b" })); // "A" is walked before "a"
    EXPECT_EQ (listener.calls, 1);

    // The same folder again: no news.
    library.refresh();
    ASSERT_TRUE (library.waitUntilIdle (5000));
    // The version and the listener calls move only when the names change, so a repeated read of
    // the same folder causes no needless update.
    EXPECT_EQ (library.listing().version, first.version);
    EXPECT_EQ (listener.calls, 1);

    // A file just saved is listed at once, before any read.
    write ("Sub/C.vpf", PresetWithFourteenAtNine);
    library.remember (folder.getChildFile ("Sub/C.vpf"));
    EXPECT_EQ (library.listing().names, juce::StringArray ({ "A", "b", "Sub/C" }));
    // There is no wait after remember(), so the listener must have been told by the time it
    // returned.
    EXPECT_EQ (listener.calls, 2);

    library.removeListener (&listener);
}
