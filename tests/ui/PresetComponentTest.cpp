/*
 * Drives the preset bar over a real processor, its preset handler and real files: saving,
 * replacing, picking, listing and the menu's extra actions. Effects arrive late, from the message
 * queue and from the library's reading thread, so the tests pump the loop or wait for the library
 * before they check. A counting listener tells loading from saving, which lets a test show that
 * one happened without the other. The fixture clears and refills the preset folder for each test.
 */
#include "plugin/GrovikRecallSheet.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "settings/PresetFolderScan.h"
#include "settings/VnxPresetHandler.h"
#include "tests/support/MessageLoop.h"
#include "ui/VnxLookAndFeel.h"
#include "ui/VnxPresetComponent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace
{
    // Loads and saves are counted apart, so a test can catch a save that also loads the preset, or
    // a pick that loads it twice.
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
            // Removes what an earlier test left behind. The processor is a member and already
            // exists at this point, so its library may have looked at the folder before the files
            // below are written; tests that need the list wait for it first.
            folder.deleteRecursively();
            folder.getChildFile ("Bass").createDirectory();
            // Sets parameter 14 to 9.0, the value the tests look for to see that this preset was
            // really loaded.
            folder.getChildFile ("Bass/Deep.vpf").replaceWithText (R"(<Parameters><PARAM id="14" value="9.0"/></Parameters>)");
            bar = std::make_unique<VnxPresetComponent> (processor.getPresetHandler(), &lookAndFeel);
            // Added after the bar is built, so notices sent while it is constructed are not
            // counted.
            processor.getPresetHandler().addListener (&listener);
        }

        ~PresetComponentTest() override
        {
            // The listener leaves the handler, and the bar goes, while the processor that owns the
            // handler still exists.
            processor.getPresetHandler().removeListener (&listener);
            bar.reset();
        }

        // Runs the message loop until everything queued so far (the box's own change notices
        // among it) has been delivered.
        static void deliverQueuedMessages()
        {
            // The marker is queued behind everything already waiting, so once it has run, all of
            // that has been delivered. Messages queued by those deliveries come after the marker
            // and need a second call. A failing ASSERT here leaves this function only, not the
            // calling test.
            bool delivered = false;
            juce::MessageManager::callAsync ([&] { delivered = true; });
            ASSERT_TRUE (MessageLoop::runUntil ([&] { return delivered; }));
        }

        float plainValue (const juce::String& id)
        {
            auto* parameter = processor.getParameterState().getParameter (id);
            // The parameter stores a value from 0 to 1; this turns it back into its own range, so
            // tests can compare with the numbers in a preset file.
            return parameter->convertFrom0to1 (parameter->getValue());
        }

        void setPlainValue (const juce::String& id, float value)
        {
            auto* parameter = processor.getParameterState().getParameter (id);
            // Goes through the host notification, so the change reaches the processor as one made
            // by a user or by automation would.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        // Lets the library's thread finish reading and the list follow it.
        void waitForTheLibrary()
        {
            // The order matters: the thread has to finish first, because its news for the list
            // travels through the message queue that is emptied next.
            ASSERT_TRUE (processor.getPresetHandler().getLibrary().waitUntilIdle (20000));
            deliverQueuedMessages();
        }

        juce::StringArray listedPaths() const
        {
            juce::StringArray paths;
            for (int i = 0; i < bar->presetBox.getNumItems(); ++i)
                paths.add (bar->presetBox.getItemPath (i));
            return paths;
        }

        juce::String selectedPath() const
        {
            // The index is negative when no entry is selected, for instance while the box shows a
            // modified name that is not in the list. The result is then an empty string.
            const auto index = bar->presetBox.getSelectedItemIndex();
            return index < 0 ? juce::String() : bar->presetBox.getItemPath (index);
        }

        // Members are built in this order and destroyed in reverse, so the processor and the look
        // and feel outlive the bar that uses them.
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
        // Set again on each pass, so that both saves start from the same values, different from
        // the 9.0 in the existing preset.
        setPlainValue ("14", 11.0f);
        setPlainValue ("21", 40.0f);
        listener.applied = listener.saved = 0;

        bar->saveChosenFile (folder.getChildFile (relativePath));
        deliverQueuedMessages();

        EXPECT_EQ (listener.saved, 1);
        // Saving selects the new entry in the box. That selection must not come back as a pick and
        // load the file, so the count stays 0 even after the queue has been emptied.
        EXPECT_EQ (listener.applied, 0);
        EXPECT_FLOAT_EQ (plainValue ("14"), 11.0f);
        EXPECT_FLOAT_EQ (plainValue ("21"), 40.0f);
        // The expected path goes through the same splitting as the menu, since " Lead .vpf" is
        // shown without its outer spaces and would not match the raw file name.
        EXPECT_EQ (selectedPath(), VnxDropDownBox::splitText (VnxPresetHandler::presetNameForFile (folder.getChildFile (relativePath))).joinIntoString ("/"));
        EXPECT_TRUE (folder.getChildFile (relativePath).existsAsFile());
    }
}

TEST_F (PresetComponentTest, PickingAnEntryAppliesItOnce)
{
    waitForTheLibrary(); // the window opened before the folder was first read
    int deep = 0;
    // If the entry is missing, the loop ends with the item count, and the assertion below stops
    // the test before that index is used.
    while (deep < bar->presetBox.getNumItems() && bar->presetBox.getItemPath (deep) != "Bass/Deep")
        ++deep;
    ASSERT_LT (deep, bar->presetBox.getNumItems());

    // The notice is sent asynchronously, so the load happens only when the queue is emptied on the
    // next line.
    bar->presetBox.setSelectedItemIndex (deep, juce::sendNotificationAsync);
    deliverQueuedMessages();

    EXPECT_EQ (listener.applied, 1);
    EXPECT_FLOAT_EQ (plainValue ("14"), 9.0f);
}

TEST_F (PresetComponentTest, OpeningTheMenuListsTheFolderAsItIsNowAndKeepsWhatIsShown)
{
    // No entry is called "Bass/Deep*", so this is text shown without a selection. The box shows
    // just the last part, "Deep*", and the new reading must not replace it.
    bar->setDisplayedPresetText ("Bass/Deep*");
    // Written after the bar was built, so the name can only come from a new reading of the folder.
    folder.getChildFile ("Fresh.vpf").replaceWithText (R"(<Parameters><PARAM id="14" value="1.0"/></Parameters>)");

    bar->refreshPresetList(); // what the box does before its menu opens
    waitForTheLibrary();

    EXPECT_TRUE (listedPaths().contains ("Fresh"));
    EXPECT_EQ (bar->presetBox.getText(), "Deep*");
    EXPECT_EQ (listener.applied, 0);

    // A selected entry stays selected.
    bar->setDisplayedPresetText ("Bass/Deep");
    bar->refreshPresetList();
    EXPECT_EQ (selectedPath(), "Bass/Deep");
}

TEST_F (PresetComponentTest, ANameWithoutTheExtensionIsSavedWithItAndListed)
{
    // The extension is added to the name as typed and does not replace another one:
    // "Bass/Plain.txt" is written as "Bass/Plain.txt.vpf".
    for (const auto* chosen : { "Plain", "Bass/Plain.txt" })
    {
        SCOPED_TRACE (chosen);
        listener.saved = 0;
        bar->saveChosenFile (folder.getChildFile (chosen));

        const auto written = folder.getChildFile (juce::String (chosen) + ".vpf");
        EXPECT_TRUE (written.existsAsFile());
        EXPECT_FALSE (folder.getChildFile (chosen).exists());
        EXPECT_EQ (listener.saved, 1);
        const auto name = VnxPresetHandler::presetNameForFile (written);
        EXPECT_EQ (selectedPath(), name);
        // Asked straight after the save, without waiting for the library's thread: a preset just
        // saved can be found by name at once.
        EXPECT_TRUE (processor.getPresetHandler().tryGetValuesForPresetFromName (name).found);
        EXPECT_EQ (processor.getCurrentPresetName(), name.toStdString());
    }

    // The folder's next reading lists them as well.
    waitForTheLibrary();
    bar->refreshPresetList();
    EXPECT_TRUE (listedPaths().contains ("Plain"));
    EXPECT_TRUE (listedPaths().contains ("Bass/Plain.txt"));
}

TEST_F (PresetComponentTest, AnExistingFileOfTheNameWithTheExtensionIsReplacedOnlyWhenTheUserSaysSo)
{
    const auto deep = folder.getChildFile ("Bass/Deep.vpf");
    const auto before = deep.loadFileAsString();
    // The file holds 9.0 for this parameter, so a write that should not have happened would change
    // its contents.
    setPlainValue ("14", 11.0f);

    // Cancel, then the same once more, answered by Escape: nothing written or reported.
    for (const bool byKey : { false, true })
    {
        // The chosen name itself does not exist as a file. The question is raised because the name
        // with ".vpf" added does, which a file dialog would not have noticed.
        bar->saveChosenFile (folder.getChildFile ("Bass/Deep"));
        auto* question = bar->getReplaceQuestion();
        ASSERT_NE (question, nullptr);
        EXPECT_TRUE (question->isVisible());
        EXPECT_TRUE (question->message.getText().contains ("Deep.vpf"));
        EXPECT_EQ (deep.loadFileAsString(), before); // nothing written while asking

        // Escape is passed straight to the question, so the result does not depend on which
        // component has the keyboard focus.
        if (byKey)
            question->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            question->cancelButton.triggerClick();
        deliverQueuedMessages();
        deliverQueuedMessages(); // the click, then the question's removal that it queued
        EXPECT_EQ (bar->getReplaceQuestion(), nullptr);
        EXPECT_EQ (deep.loadFileAsString(), before);
        EXPECT_EQ (listener.saved, 0);
    }

    bar->saveChosenFile (folder.getChildFile ("Bass/Deep"));
    ASSERT_NE (bar->getReplaceQuestion(), nullptr);
    bar->getReplaceQuestion()->replaceButton.triggerClick();
    deliverQueuedMessages();
    deliverQueuedMessages();

    EXPECT_EQ (listener.saved, 1);
    // The value read back is 11 and no longer 9, so the file now holds the settings of the moment
    // of the save.
    EXPECT_EQ (processor.getPresetHandler().tryGetValuesForPresetFromName ("Bass/Deep").values.at ("14"), 11);
    EXPECT_EQ (selectedPath(), "Bass/Deep");
    EXPECT_EQ (bar->getReplaceQuestion(), nullptr);
}

TEST_F (PresetComponentTest, AFailedSaveSaysSoAndChangesNothing)
{
    juce::StringArray errors;
    // Takes the place of the message box, so that the test can read the text and nothing waits for
    // a click.
    bar->showError = [&] (const juce::String& title, const juce::String& message) { errors.add (title + ": " + message); };
    // A plain file sits where the save needs a folder, so "Inside.vpf" cannot be created below it.
    ASSERT_TRUE (folder.getChildFile ("Bass/NotAFolder").replaceWithText ("x"));
    const auto shown = bar->presetBox.getText();

    bar->saveChosenFile (folder.getChildFile ("Bass/NotAFolder/Inside"));
    deliverQueuedMessages();

    EXPECT_EQ (errors, juce::StringArray ({ "Error: An error occurred during the save operation." }));
    EXPECT_EQ (listener.saved, 0);
    EXPECT_EQ (bar->presetBox.getText(), shown);
    EXPECT_EQ (bar->getReplaceQuestion(), nullptr);
}

// The window's construction and every opening of the menu work from the names last read: with a
// folder of 3,000 presets neither walks it nor reads a file on the message thread (the time it
// takes is measured in the preset benchmark).
TEST_F (PresetComponentTest, OpeningTheMenuTouchesNoDiskOnTheMessageThread)
{
    // The fixture's bar is removed so that a new one can be built while disk visits are being
    // counted.
    bar.reset();
    // The files get the processor's full state as their text, so they are as large as real
    // presets.
    const auto text = processor.getParameterState().copyState().createXml()->toString();
    for (int i = 0; i < 3000; ++i)
    {
        // Spreads the files over ten sub-folders, "Bank 0" to "Bank 9", with 300 in each.
        const auto file = folder.getChildFile ("Bank " + juce::String (i % 10) + "/Preset " + juce::String (i) + ".vpf");
        ASSERT_TRUE (file.getParentDirectory().createDirectory() && file.replaceWithText (text));
    }

    // Taken after the test's own writing and counted for this thread alone, so reading done by the
    // library's thread meanwhile does not disturb the comparison.
    const auto visits = PresetFolderScan::diskVisitsOnThisThread();
    bar = std::make_unique<VnxPresetComponent> (processor.getPresetHandler(), &lookAndFeel);
    bar->presetBox.beforePopup(); // what the box does before its menu shows
    EXPECT_EQ (PresetFolderScan::diskVisitsOnThisThread(), visits);

    // The library's thread has read the folder meanwhile; the list followed, and the next
    // opening shows it, again without touching the disk.
    waitForTheLibrary();
    // The 3,000 files, "Bass/Deep" and one more entry that this test does not write.
    EXPECT_EQ (bar->presetBox.getNumItems(), 3002);
    bar->presetBox.beforePopup(); // what the box does before its menu shows
    EXPECT_EQ (bar->presetBox.getNumItems(), 3002);
    EXPECT_EQ (PresetFolderScan::diskVisitsOnThisThread(), visits);
}

// The actions end the menu with IDs no preset can have; picking one runs it and leaves the
// box as it was, without loading anything.
TEST_F (PresetComponentTest, TheMenuEndsWithTheCopiesAndRecallSheetActionsWhichSelectNothing)
{
    // The list must be settled before the item count and selected ID are noted, or a late reading
    // would change them and look like an effect of the menu.
    waitForTheLibrary();
    int exports = 0, copies = 0;
    bar->onExportRecallSheet = [&] { ++exports; };
    bar->onCopySettingsText = [&] { ++copies; };
    // A modified name with no entry of its own is the state most easily lost, so the box is put
    // into it before the actions run.
    bar->setDisplayedPresetText ("Bass/Deep*");
    const auto shownText = bar->presetBox.getText();
    const auto selectedId = bar->presetBox.getSelectedId();
    const auto items = bar->presetBox.getNumItems();

    const auto menu = bar->presetBox.menuToShow();
    std::vector<std::pair<int, juce::String>> entries;
    std::vector<int> presetIds;
    // The second argument makes the iterator enter sub-menus, where presets of sub-folders are.
    // The sign of the ID separates the kinds: presets are positive, actions negative, and 0 is
    // neither.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID > 0)
            presetIds.push_back (item.itemID);
        else if (item.itemID < 0)
            entries.emplace_back (item.itemID, item.text);
    }
    EXPECT_EQ (entries, (std::vector<std::pair<int, juce::String>> { { VnxPresetComponent::CopyAToBItemId, "Copy A to B" },
                                                                     { VnxPresetComponent::CopyBToAItemId, "Copy B to A" },
                                                                     { VnxPresetComponent::ExportRecallSheetItemId, "Export Recall Sheet..." },
                                                                     { VnxPresetComponent::CopySettingsTextItemId, "Copy Settings as Text" },
                                                                     { VnxPresetComponent::ShowSessionItemId, "Session..." } }));
    EXPECT_EQ ((int) presetIds.size(), items);

    // The last five items of the top level, after a separator.
    juce::PopupMenu::MenuItemIterator top (menu);
    std::vector<int> topIds;
    while (top.next())
        topIds.push_back (top.getItem().isSeparator ? 0 : top.getItem().itemID);
    // Must be an ASSERT: with fewer than six entries, end() - 6 below would point before the start
    // of the vector. Six is the separator, noted as 0, plus five actions.
    ASSERT_GE (topIds.size(), 6u);
    EXPECT_EQ (std::vector<int> (topIds.end() - 6, topIds.end()),
               (std::vector<int> { 0, VnxPresetComponent::CopyAToBItemId, VnxPresetComponent::CopyBToAItemId, VnxPresetComponent::ExportRecallSheetItemId,
                                   VnxPresetComponent::CopySettingsTextItemId, VnxPresetComponent::ShowSessionItemId }));

    // Passes the chosen ID as the menu would on closing, so no menu has to be opened on screen.
    bar->presetBox.menuFinished (VnxPresetComponent::ExportRecallSheetItemId);
    bar->presetBox.menuFinished (VnxPresetComponent::CopySettingsTextItemId);
    deliverQueuedMessages();
    EXPECT_EQ (exports, 1);
    EXPECT_EQ (copies, 1);
    EXPECT_EQ (bar->presetBox.getText(), shownText);
    EXPECT_EQ (bar->presetBox.getSelectedId(), selectedId);
    EXPECT_EQ (bar->presetBox.getNumItems(), items);
    EXPECT_EQ (listener.applied, 0);

    // A preset's entry still loads it; dismissing the menu does nothing.
    bar->presetBox.menuFinished (0);
    deliverQueuedMessages();
    EXPECT_EQ (listener.applied, 0);
    const auto deep = listedPaths().indexOf ("Bass/Deep");
    ASSERT_GE (deep, 0);
    // Indices and IDs are different things here: the list is searched by path, and the index found
    // is turned into the ID that the menu reports.
    bar->presetBox.menuFinished (bar->presetBox.getItemId (deep));
    deliverQueuedMessages();
    EXPECT_EQ (listener.applied, 1);
    EXPECT_FLOAT_EQ (plainValue ("14"), 9.0f);
}

TEST_F (PresetComponentTest, AnActionWithoutAHandlerIsShownDisabled)
{
    // The only callback set in this test, so just its entry is expected to be enabled.
    bar->onCopySettingsText = [] {};
    const auto menu = bar->presetBox.menuToShow();
    std::map<int, bool> enabled;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID < 0)
            enabled[it.getItem().itemID] = it.getItem().isEnabled;
    EXPECT_EQ (enabled, (std::map<int, bool> { { VnxPresetComponent::CopyAToBItemId, false },
                                               { VnxPresetComponent::CopyBToAItemId, false },
                                               { VnxPresetComponent::ExportRecallSheetItemId, false },
                                               { VnxPresetComponent::CopySettingsTextItemId, true },
                                               { VnxPresetComponent::ShowSessionItemId, false } }));
    // A disabled item cannot be picked by hand, so the ID is passed in directly to show that it is
    // ignored without a callback.
    bar->presetBox.menuFinished (VnxPresetComponent::ExportRecallSheetItemId); // harmless
}

TEST (ReplaceQuestionText, NamesEveryFile)
{
    using Q = VnxPresetComponent::ReplaceQuestion;
    // One name takes the singular wording and two take the plural, in the verb as well as in the
    // pronoun.
    EXPECT_EQ (Q::questionText ({ "Deep.vpf" }), "\"Deep.vpf\" already exists. Do you want to replace it?");
    EXPECT_EQ (Q::questionText ({ "a.png", "a.txt" }), "\"a.png\" and \"a.txt\" already exist. Do you want to replace them?");
}

// Through the window: the entry puts the instance's notes on the clipboard.
TEST_F (PresetComponentTest, CopySettingsAsTextPutsTheNotesOnTheClipboard)
{
    setPlainValue ("21", 40.0f);
    // The caller owns the editor it gets back. Being declared in the test, it is destroyed before
    // the fixture's processor.
    std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<GrovikControlAudioProcessorEditor*> (window.get());
    ASSERT_NE (editor, nullptr);
    // A known text first, so that notes left on the clipboard by something else cannot make the
    // test pass.
    juce::SystemClipboard::copyTextToClipboard ("before");

    editor->getPresetComponent().presetBox.menuFinished (VnxPresetComponent::CopySettingsTextItemId);
    const auto expected = GrovikRecallSheet::settingsText (processor, processor.getTrackName());
    // Without this check, two empty texts would compare as equal and the test would prove nothing.
    EXPECT_TRUE (expected.contains ("Threshold"));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), expected);
}

// Earlier settings list newest first by the moment in their names (an offset different from
// the others' included), each unit apart, and the menu names each in local time without the
// offset the file name keeps; the list's paths stay the file names.
TEST_F (PresetComponentTest, EarlierSettingsListNewestFirstInLocalTimeWithoutTheOffset)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the local time zone is pinned through TZ, which the Windows C library reads its own way";
#else
    // The local time zone for this test alone.
    struct PinnedZone
    {
        // In a TZ text the sign is reversed, so CET-1 means one hour ahead of UTC. The old value
        // is copied into a string before it is overwritten, because the pointer from getenv may
        // not stay valid after setenv. tzset makes the C library read the variable again.
        explicit PinnedZone (const char* zone)
        {
            if (const auto* before = std::getenv ("TZ"))
                kept = before;
            ::setenv ("TZ", zone, 1);
            ::tzset();
        }
        ~PinnedZone()
        {
            // A variable that was not set has to be removed again, not set to an empty text, which
            // is why the old value is optional.
            if (kept)
                ::setenv ("TZ", kept->c_str(), 1);
            else
                ::unsetenv ("TZ");
            ::tzset();
        }
        std::optional<std::string> kept;
    } zone ("CET-1CEST,M3.5.0,M10.5.0/3"); // UTC+1 in February

    // Sorting by text would fail here: 13-30-00 +0000 is 14:30 local time and so later than
    // 14-02-11 +0100, though its digits are smaller.
    const juce::StringArray kept {
        "Earlier settings/GRVK000001/2026-02-14 09-30-00 +0100 before project restore",
        "Earlier settings/GRVK000001/2026-02-14 14-02-11 +0100 before preset Bass-Deep",
        "Earlier settings/GRVK000001/2026-02-14 13-30-00 +0000 before unit picked",     // 14:30 here: the newest
        "Earlier settings/GRVK000001/2026-02-14 13-30-00 +0000 before unit picked (2)", // the same second, kept later
        "Earlier settings/GRVK000002/2026-02-14 08-00-00 +0100 before unit picked",
        "Earlier settings/GRVK000002/2026-02-15 08-00-00 +0100 before unit picked",
    };
    for (const auto& name : kept)
        ASSERT_TRUE (folder.getChildFile (name + ".vpf").getParentDirectory().createDirectory() && folder.getChildFile (name + ".vpf").replaceWithText (R"(<Parameters><PARAM id="14" value="9.0"/></Parameters>)"));
    bar->refreshPresetList();
    waitForTheLibrary();

    juce::StringArray listed;
    for (const auto& path : listedPaths())
        if (path.startsWith ("Earlier settings/"))
            listed.add (path);
    juce::StringArray newestFirst;
    // Indices into the list above. The "(2)" entry comes before its twin of the same second, and
    // the first unit stays ahead of the second although the second has the newest entry of all,
    // from 15 February.
    for (const int i : { 3, 2, 1, 0, 5, 4 })
        newestFirst.add (kept[i]);
    EXPECT_EQ (listed, newestFirst) << listed.joinIntoString ("\n");

    juce::StringArray labels;
    const auto menu = bar->presetBox.menuToShow();
    // The entries are in sub-menus, so the iterator has to enter them. Positive IDs with " before
    // " in their text pick out the earlier settings from other presets and the actions.
    for (juce::PopupMenu::MenuItemIterator item (menu, true); item.next();)
        if (item.getItem().itemID > 0 && item.getItem().text.contains (" before "))
            labels.add (item.getItem().text);
    // The time's dashes become colons and 13-30-00 +0000 reads 14:30:00, while the dash in
    // "Bass-Deep" is kept, as only the leading date and time are rewritten.
    EXPECT_EQ (labels, juce::StringArray ({ "2026-02-14 14:30:00 before unit picked (2)", "2026-02-14 14:30:00 before unit picked",
                                            "2026-02-14 14:02:11 before preset Bass-Deep", "2026-02-14 09:30:00 before project restore",
                                            "2026-02-15 08:00:00 before unit picked", "2026-02-14 08:00:00 before unit picked" }))
        << labels.joinIntoString ("\n");
#endif
}
