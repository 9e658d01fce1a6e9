/*
 * Drives the settings dialog through its own controls and checks what the user reads, what Save
 * reports and what reaches the settings store and file. Each fixture test starts with no settings
 * file, shows the dialog so that it reads the settings, changes controls, clicks Save and lets the
 * message queue run before it looks at the result. The store is one object shared by the whole
 * process, so the fixture closes and clears it around every test. Showing the dialog again is how
 * the tests see what was kept. Other tests set the dialog to each offered window size and check
 * that texts fit and controls don't overlap.
 */
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TestSupport.h"
#include "ui/VnxGlobalDimensions.h"
#include "ui/VnxLookAndFeel.h"
#include "ui/VnxSettingsDialog.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // The dialog alone, at the window's base size, from no settings file.
    class SettingsDialogTest : public ::testing::Test
    {
    protected:
        // Closes the shared store before deleting its file, so that nothing from an earlier test
        // is still in use when the dialog first reads the settings.
        SettingsDialogTest()
        {
            VnxApplicationSettings::get().closeFiles();
            TestSupport::settingsFile().deleteRecursively();
            dialog.setBounds (0, 0, 1324, 194);
            // Leaves the result unset when the dialog closes without saving.
            dialog.resultCallback = [this] (bool saved, const auto& changes) {
                if (saved)
                    reported = changes;
            };
        }

        // The order matters: the folder gets its write permission back first, because a file can't
        // be deleted from a folder without it. The reload comes last, so the shared store no
        // longer holds this test's values when the next test begins.
        ~SettingsDialogTest() override
        {
            ::chmod (TestSupport::settingsFile().getParentDirectory().getFullPathName().toRawUTF8(), 0700);
            VnxApplicationSettings::get().closeFiles();
            TestSupport::settingsFile().deleteRecursively();
            VnxApplicationSettings::reload();
        }

        // Shows the dialog (it reads the settings then) and lets its queued notices arrive.
        void show()
        {
            // Hidden first because making a visible component visible changes nothing in JUCE;
            // this way each call is a real showing and the settings are read again.
            dialog.setVisible (false);
            dialog.setVisible (true);
            settle();
        }

        // Posts a marker message and runs the loop until it arrives. Messages queued before the
        // marker are handled by then, such as button clicks; one that their handlers post later
        // may still be waiting.
        static void settle()
        {
            bool delivered = false;
            juce::MessageManager::callAsync ([&] { delivered = true; });
            ASSERT_TRUE (MessageLoop::runUntil ([&] { return delivered; }));
        }

        void typeAddress (const juce::String& text)
        {
            // The true asks the editor to announce the change as typing would, and the address
            // check depends on that announcement.
            dialog.ipAddressEditor.setText (text, true);
            settle();
        }

        // A hidden label counts as empty, whatever text it still holds, since this is about what
        // the user can see.
        juce::String statusShown() const { return dialog.statusLabel.isVisible() ? dialog.statusLabel.getText() : juce::String(); }

        // Has to stand before the dialog, which is built with its address and must be destroyed
        // first.
        VnxLookAndFeel lookAndFeel;
        VnxSettingsDialog dialog { &lookAndFeel };
        // Tells two outcomes apart: no value means that no save was reported, an empty map means a
        // save that changed nothing.
        std::optional<std::map<juce::String, juce::String>> reported;
    };
} // namespace

TEST_F (SettingsDialogTest, ARefusedSettingsFileIsSaidOnTheStatusLineAndTheChoicesLastTheSession)
{
    const auto file = TestSupport::settingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // A named pipe stands where the file belongs. Its mode lets the owner read and write, so the
    // refusal must come from its kind and not from its permissions.
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    const auto refusedText = "Settings file cannot be written: changes last until the host quits (not a regular file)";

    show();
    EXPECT_EQ (statusShown(), refusedText);

    // The settings file's problem comes first; the hub's is shown once the file is fine.
    dialog.setStatusText ("Cannot find host 'studio-hub'");
    EXPECT_EQ (statusShown(), refusedText);

    // Item 1 is "Remote". The synchronous notification lets the dialog react to the choice before
    // the address is typed.
    dialog.hubLocationBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    typeAddress ("studio-hub");
    // triggerClick only posts the click, so the result can be read after settle and not before.
    dialog.saveButton.triggerClick();
    settle();
    ASSERT_TRUE (reported.has_value());
    EXPECT_EQ (reported->at (VnxSettingsConstants::MasterIpAddress), "studio-hub");

    // The next showing re-reads the settings: the choices made are still there, and nothing was
    // written over the pipe.
    show();
    EXPECT_EQ (dialog.hubLocationBox.getText(), "Remote");
    EXPECT_EQ (dialog.ipAddressEditor.getText(), "studio-hub");
    EXPECT_EQ (statusShown(), refusedText);
    struct stat info;
    // lstat looks at the path without opening it; opening a pipe could wait for a partner at its
    // other end.
    ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));

    // Put right while the host runs: the status line goes to the hub's problem, and the file gets
    // the choices made meanwhile.
    ASSERT_TRUE (file.deleteFile());
    show();
    EXPECT_EQ (statusShown(), "Cannot find host 'studio-hub'");
    EXPECT_EQ (dialog.ipAddressEditor.getText(), "studio-hub");
    // The choices were held in memory while the pipe stood there, so this save has something to
    // write although the dialog wasn't saved again.
    ASSERT_TRUE (VnxApplicationSettings::get().saveIfNeeded());
    EXPECT_TRUE (file.loadFileAsString().contains ("studio-hub"));

    // With the file in order, clearing the hub's text leaves nothing to show.
    dialog.setStatusText ({});
    EXPECT_EQ (statusShown(), "");
}

TEST_F (SettingsDialogTest, AFileThatCannotBeWrittenIsSaidAfterSave)
{
    // The permission bits set below don't hold root back, so the save would succeed and the
    // expected text would not appear.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";

    const auto folder = TestSupport::settingsFile().getParentDirectory();
    ASSERT_TRUE (folder.createDirectory());
    show();
    EXPECT_EQ (statusShown(), "");

    // Mode 0500 lets the folder be listed and entered but not changed. The fixture removed the
    // settings file, so saving would have to create one here.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0500), 0);
    dialog.hubLocationBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    typeAddress ("10.0.0.5");
    dialog.saveButton.triggerClick();
    settle();
    EXPECT_EQ (statusShown(), "Settings file cannot be written: changes last until the host quits (cannot be written)");

    show();
    // The address survives the new showing although it couldn't be written: the session's value
    // comes from memory.
    EXPECT_EQ (dialog.ipAddressEditor.getText(), "10.0.0.5");
    // Given back here as well as in the fixture's destructor, which covers a test that ends early.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0700), 0);
}

TEST (HubAddressCheck, NumbersKeepTheIpCheckAndNamesAreLettersDigitsDotsAndHyphens)
{
    const std::pair<const char*, bool> cases[] = {
        { "10.0.0.25", true },
        { "127.0.0.1", true },
        { "0.0.0.0", true },
        { "255.255.255.255", true },
        { "1.2.3", false },
        { "300.1.1.1", false },
        { "010.0.0.5", false },
        { "1.2.3.4.", false },
        { "1..2.3", false },
        { "", false },
        { "123", false },
        { "...", false },
        { "localhost", true },
        { "studio-hub", true },
        { "studio-hub.local", true },
        { "hub2", true },
        { "2fast", true },
        { "a.b.c.d", true },
        { "1.2.3.a", true },
        { "HUB", true },
        { "-", false },
        { "1-2-3", false },
        { "studio hub", false },
        { "studio_hub", false },
        { "hub:33017", false },
        { " 10.0.0.1", false },
        { "10.0.0.1 ", false },
        { "st\xc3\xbc"
          "dio",
          false },
    };
    for (const auto& [text, acceptable] : cases)
    {
        // Decoded as UTF-8 so that the last entry arrives as one accented letter and not as two
        // separate characters.
        const auto address = juce::String::fromUTF8 (text);
        EXPECT_EQ (VnxSettingsDialog::isAcceptableHubAddress (address), acceptable) << text;
        // For digits and dots the two checks must agree. Names are left out, since "localhost" is
        // an acceptable address but not a correct IP address.
        if (address.containsOnly ("0123456789."))
        {
            EXPECT_EQ (VnxSettingsDialog::isCorrectIpAddress (address), acceptable) << text;
        }
    }
}

TEST_F (SettingsDialogTest, AHostNameCanBeTypedAndSaved)
{
    show();
    dialog.hubLocationBox.setSelectedItemIndex (1, juce::sendNotificationSync);

    typeAddress ("studio hub");
    // An address that isn't acceptable blocks Save itself, so it can't get into the settings by
    // way of the button.
    EXPECT_FALSE (dialog.saveButton.isEnabled());
    EXPECT_TRUE (dialog.ipAddressErrorLabel.isVisible());

    typeAddress ("studio-hub.local");
    EXPECT_TRUE (dialog.saveButton.isEnabled());
    EXPECT_TRUE (dialog.ipAddressLabel.isVisible());
    dialog.saveButton.triggerClick();
    settle();

    ASSERT_TRUE (reported.has_value());
    // The report carries the location as well as the address, because choosing "Remote" changed
    // both.
    EXPECT_EQ (reported->at (VnxSettingsConstants::HubLocation), "Remote");
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::MasterIpAddress, {}), "studio-hub.local");
    EXPECT_EQ (statusShown(), "");
}

// "Local" stores the local address, and the remote one typed before is offered again when
// "Remote" is chosen next time.
TEST_F (SettingsDialogTest, TheRemoteAddressTypedLastIsOfferedAgainAfterLocal)
{
    show();
    dialog.hubLocationBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    typeAddress ("10.0.0.5");
    dialog.saveButton.triggerClick();
    settle();

    show();
    dialog.hubLocationBox.setSelectedItemIndex (0, juce::sendNotificationSync);
    dialog.saveButton.triggerClick();
    settle();
    // Choosing "Local" overwrites the stored address, so the remote one offered below can't come
    // from this setting.
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::MasterIpAddress, {}), "127.0.0.1");

    show();
    dialog.hubLocationBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (dialog.ipAddressEditor.getText(), "10.0.0.5");
}

TEST_F (SettingsDialogTest, WhatOpeningAProjectDoesIsStoredOnlyWhenChanged)
{
    // A file the user never changed keeps its bytes, whatever else is saved.
    const auto file = TestSupport::settingsFile();
    // Stores another setting first, so that a file exists whose contents can be compared before
    // and after.
    VnxApplicationSettings::setValue (VnxSettingsConstants::HubLocation, "Local");
    ASSERT_TRUE (VnxApplicationSettings::get().saveIfNeeded());
    const auto before = file.loadFileAsString();

    show();
    // With nothing stored for it, the box shows sending as the choice.
    EXPECT_EQ (dialog.projectRecallBox.getText(), VnxSettingsDialog::ProjectRecallSendText);
    EXPECT_EQ (dialog.projectRecallLabel.getText(), "On project open");
    dialog.saveButton.triggerClick();
    settle();
    ASSERT_TRUE (reported.has_value());
    // The save did take place, but a default that is merely shown isn't counted as a change.
    EXPECT_TRUE (reported->empty());
    EXPECT_EQ (file.loadFileAsString(), before);

    // Ask first: stored as "Ask" and reported; shown again at the next showing.
    dialog.projectRecallBox.setSelectedId (VnxSettingsDialog::ProjectRecallAskId, juce::sendNotificationSync);
    dialog.saveButton.triggerClick();
    settle();
    // Compares the whole map, so an untouched setting that slipped into the report would fail here
    // too.
    EXPECT_EQ (*reported, (std::map<juce::String, juce::String> { { VnxSettingsConstants::ProjectRecall, "Ask" } }));
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::ProjectRecall, {}), "Ask");
    // Looks into the file as well, since getValue could be answered from memory.
    EXPECT_TRUE (file.loadFileAsString().contains ("name=\"ProjectRecall\" val=\"Ask\""));
    show();
    EXPECT_EQ (dialog.projectRecallBox.getText(), VnxSettingsDialog::ProjectRecallAskText);

    // Back to sending: "Send" is written, since the user chose it.
    dialog.projectRecallBox.setSelectedId (VnxSettingsDialog::ProjectRecallSendId, juce::sendNotificationSync);
    dialog.saveButton.triggerClick();
    settle();
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::ProjectRecall, {}), "Send");

    // A hand-edited value sends (as before the choice existed) and is left alone until changed.
    VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, "ask ");
    // The stored text differs from "Ask" in its small letter and its trailing space, and the match
    // is exact.
    show();
    EXPECT_EQ (dialog.projectRecallBox.getText(), VnxSettingsDialog::ProjectRecallSendText);
    dialog.saveButton.triggerClick();
    settle();
    // Saving without touching the box must not replace the odd value with the "Send" that the box
    // showed for it.
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::ProjectRecall, {}), "ask ");
    EXPECT_FALSE (VnxSettingsConstants::asksOnProjectOpen ("ask "));
    EXPECT_TRUE (VnxSettingsConstants::asksOnProjectOpen ("Ask"));
}

TEST_F (SettingsDialogTest, TheUnitsKnobsWriteAutomationUnlessSwitchedOff)
{
    const auto file = TestSupport::settingsFile();
    show();
    EXPECT_EQ (dialog.unitKnobsBox.getText(), VnxSettingsDialog::UnitKnobsOnText);
    EXPECT_EQ (dialog.unitKnobsLabel.getText(), "The unit's knobs");
    dialog.saveButton.triggerClick();
    settle();
    // The box showed "on" because no value was stored, and saving that unchanged leaves the
    // setting out of the file.
    EXPECT_FALSE (file.loadFileAsString().contains ("UnitKnobsWriteAutomation")); // not written unless changed

    dialog.unitKnobsBox.setSelectedId (VnxSettingsDialog::UnitKnobsOffId, juce::sendNotificationSync);
    dialog.saveButton.triggerClick();
    settle();
    EXPECT_EQ (*reported, (std::map<juce::String, juce::String> { { VnxSettingsConstants::UnitKnobsWriteAutomation, "Off" } }));
    EXPECT_TRUE (file.loadFileAsString().contains ("name=\"UnitKnobsWriteAutomation\" val=\"Off\""));
    show();
    EXPECT_EQ (dialog.unitKnobsBox.getText(), VnxSettingsDialog::UnitKnobsOffText);

    dialog.unitKnobsBox.setSelectedId (VnxSettingsDialog::UnitKnobsOnId, juce::sendNotificationSync);
    dialog.saveButton.triggerClick();
    settle();
    // Going back to the default is a choice as well: "On" is stored and the entry isn't dropped.
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::UnitKnobsWriteAutomation, {}), "On");

    // Only the exact "Off" switches it off: a hand-edited value writes automation.
    for (const auto* stored : { "On", "off", "", "Off " })
        EXPECT_TRUE (VnxSettingsConstants::unitKnobsWriteAutomation (stored)) << stored;
    EXPECT_FALSE (VnxSettingsConstants::unitKnobsWriteAutomation ("Off"));
}

TEST_F (SettingsDialogTest, TheNewBoxesFitTheLayoutAtEverySize)
{
    // Each new box is paired with its label, so that both can go through the same checks.
    const std::pair<const juce::Component*, const juce::Component*> boxes[] { { &dialog.projectRecallBox, &dialog.projectRecallLabel },
                                                                              { &dialog.unitKnobsBox, &dialog.unitKnobsLabel } };
    for (const auto& choice : VnxGlobalDimensions::Choices)
    {
        SCOPED_TRACE (choice.label);
        const auto size = VnxGlobalDimensions::sizeForItemId (choice.itemId);
        // The size is set before the dialog is shown, so the bounds read below belong to this
        // size.
        dialog.setBounds (0, 0, size.width, size.height);
        show();

        for (const auto& [boxComponent, labelComponent] : boxes)
        {
            const auto box = boxComponent->getBounds();
            const auto label = labelComponent->getBounds();
            EXPECT_TRUE (dialog.getLocalBounds().contains (box.getUnion (label)));
            // The list's type is spelled out because the pointers are to different component
            // classes and no common type could be deduced.
            for (const juce::Component* other : std::initializer_list<const juce::Component*> { &dialog.uiSizeBox, &dialog.uiSizeLabel, &dialog.hubLocationBox,
                                                                                                &dialog.statusLabel, &dialog.saveButton, &dialog.closeButton,
                                                                                                &dialog.valuesInHostBox, &dialog.ipAddressEditor,
                                                                                                &dialog.ipAddressErrorLabel })
            {
                EXPECT_FALSE (box.intersects (other->getBounds()));
                EXPECT_FALSE (label.intersects (other->getBounds()));
            }
            // Touching edges don't count as an overlap in JUCE, so the label may end exactly where
            // its box begins.
            EXPECT_EQ (label.getBottom(), box.getY()); // above its box, as the other labels
        }
        // The list above leaves out the new controls themselves, so this pair needs a check of its
        // own.
        EXPECT_FALSE (dialog.unitKnobsLabel.getBounds().intersects (dialog.projectRecallBox.getBounds()));
    }
}

// The red text that says an address is wrong is read whole at every size.
TEST_F (SettingsDialogTest, TheValidationTextFitsAtEverySize)
{
    for (const auto& choice : VnxGlobalDimensions::Choices)
    {
        SCOPED_TRACE (choice.label);
        const auto size = VnxGlobalDimensions::sizeForItemId (choice.itemId);
        dialog.setBounds (0, 0, size.width, size.height);
        show();
        // Nothing is saved in this loop and each showing reads the settings afresh, so "Remote" is
        // chosen again for every size.
        dialog.hubLocationBox.setSelectedItemIndex (1, juce::sendNotificationSync);
        typeAddress ("studio hub");
        ASSERT_TRUE (dialog.ipAddressErrorLabel.isVisible());

        const auto& label = dialog.ipAddressErrorLabel;
        // Asks the look and feel for the font, so the width is measured with the font it gives
        // this label. The cast is needed because getLabelFont takes a label that isn't const.
        const auto font = label.getLookAndFeel().getLabelFont (const_cast<juce::Label&> (label));
        EXPECT_LE (font.getStringWidthFloat (label.getText()), (float) label.getWidth());
        EXPECT_TRUE (dialog.getLocalBounds().contains (label.getBounds()));
        for (const juce::Component* other : std::initializer_list<const juce::Component*> { &dialog.uiSizeBox, &dialog.projectRecallBox, &dialog.hubLocationBox,
                                                                                            &dialog.ipAddressEditor, &dialog.statusLabel, &dialog.saveButton })
            EXPECT_FALSE (label.getBounds().intersects (other->getBounds())) << label.getBounds().toString() << " meets " << other->getBounds().toString();
    }
}

// On a display 1920 pixels wide only 75% and 100% can be chosen; a stored size that does not fit
// stays stored until the user picks another, and the box shows the size the window has.
TEST_F (SettingsDialogTest, SizesThatDoNotFitTheDisplayCannotBeChosen)
{
    // Replaces the display's area before the dialog is shown, so the result doesn't depend on the
    // screen the test runs on.
    dialog.displayArea = [] { return juce::Rectangle<int> (0, 0, 1920, 1050); };
    VnxApplicationSettings::setValue (VnxSettingsConstants::WindowResolution, "400%");
    show();

    std::map<int, bool> enabled;
    for (const auto& choice : VnxGlobalDimensions::Choices)
        enabled[choice.itemId] = dialog.uiSizeBox.isItemEnabled (choice.itemId);
    // At a base width of 1324 pixels, 100% fits into 1920, while 150% would need 1986.
    EXPECT_EQ (enabled, (std::map<int, bool> { { 75, true }, { 100, true }, { 150, false }, { 200, false }, { 400, false } }));

    // The box shows the size the window opened at; the stored one is named and kept.
    EXPECT_EQ (dialog.uiSizeBox.getText(), "100%");
    EXPECT_EQ (statusShown(), "The window opened at 100%: 400% does not fit this screen and is kept for a larger one.");
    dialog.saveButton.triggerClick();
    settle();
    ASSERT_TRUE (reported.has_value());
    // The box shows 100% while 400% is stored. That difference isn't the user's doing, so Save
    // must not report it as a change.
    EXPECT_TRUE (reported->empty());
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::WindowResolution, {}), "400%");

    // Choosing a size replaces it.
    show();
    // The item ids are the percentages themselves, so 75 picks "75%".
    dialog.uiSizeBox.setSelectedId (75, juce::sendNotificationSync);
    dialog.saveButton.triggerClick();
    settle();
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::WindowResolution, {}), "75%");
    // Stores the large size again, so the larger display below starts from the value that didn't
    // fit before.
    VnxApplicationSettings::setValue (VnxSettingsConstants::WindowResolution, "400%");

    // A larger display offers them all again.
    dialog.displayArea = [] { return juce::Rectangle<int> (0, 0, 5760, 2160); };
    show();
    // Even 400% fits now: 4 * 1324 is 5296, within 5760.
    for (const auto& choice : VnxGlobalDimensions::Choices)
        EXPECT_TRUE (dialog.uiSizeBox.isItemEnabled (choice.itemId)) << choice.label;
}

// "Values in the host": its box sits in the row of boxes at every size; a change says that it
// applies to instances made from now on, and Save stores it.
TEST_F (SettingsDialogTest, ValuesInTheHostIsOfferedAndStored)
{
    for (const auto& choice : VnxGlobalDimensions::Choices)
    {
        SCOPED_TRACE (choice.label);
        const auto size = VnxGlobalDimensions::sizeForItemId (choice.itemId);
        dialog.setBounds (0, 0, size.width, size.height);
        show();
        // Box and label are joined into one rectangle, so the space between them has to stay free
        // as well.
        const auto box = dialog.valuesInHostBox.getBounds().getUnion (dialog.valuesInHostLabel.getBounds());
        EXPECT_TRUE (dialog.getLocalBounds().contains (box));
        for (const juce::Component* other : std::initializer_list<const juce::Component*> { &dialog.projectRecallBox, &dialog.projectRecallLabel, &dialog.versionLabel,
                                                                                            &dialog.statusLabel, &dialog.saveButton, &dialog.closeButton })
            EXPECT_FALSE (box.intersects (other->getBounds()));
    }

    EXPECT_EQ (dialog.valuesInHostBox.getText(), VnxSettingsDialog::ValuesStepsText);
    dialog.valuesInHostBox.setSelectedId (VnxSettingsDialog::ValuesMarkingsId, juce::sendNotificationSync);
    // The note appears on the change itself, before Save is clicked.
    EXPECT_EQ (statusShown(), VnxSettingsDialog::ValuesChangedNote);
    dialog.saveButton.triggerClick();
    settle();
    // What is stored is a fixed word of the settings, not the text that the box shows.
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::ValuesInHost, {}), "PanelMarkings");
}
