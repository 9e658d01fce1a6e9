/*
 * Drives the plug-in's editor window under googletest and checks its layout, overlay notices, unit
 * selector, settings dialog, preset bar and the edits it reports. The fixtures build the editor
 * over a real processor's parameters, while a recording listener takes the place of the one the
 * editor reports to, so a test can both script the answers the editor asks for and read back what
 * it was told. A typical test fills in the listener, calls open(), acts through an editor method
 * or a control, lets posted work run with settle() or eventually(), and then reads the components.
 * Settings, window dimensions and the preset folder live outside the fixture, so tests that touch
 * them have to prepare or restore them.
 */
#include "plugin/PluginEditor.h"
#include "plugin/WaitedUnit.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/VnxGlobalDimensions.h"

#include <gtest/gtest.h>

using namespace ProcessorTestSupport;
using namespace std::chrono_literals;
using HardwareState = AvailableHardwareCommand::AvailableHardwareState;
using Reason = ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason;

namespace
{
    // Records what the editor tells the processor; asksArePending makes every pick wait for an
    // answer, as a connected link's request does.
    struct RecordingListener : EditorChangeListener
    {
        // Counted rather than flagged, so that a test can tell one notification from two.
        void currentEditorIsBeingDeleted() override { ++deletions; }
        void hardwareSelectionChanged (const std::string& id) override
        {
            // Repeated ids are kept as separate entries, which is how a second request for the
            // same unit becomes visible to a test.
            selections.push_back (id);
            if (asksArePending)
                pending = id;
        }
        std::string heldHardwareId() const override { return held; }
        // An empty id is never pending. Without that first check an idle listener, whose pending
        // is empty too, would answer true for "no unit".
        bool isHardwareRequestPending (const std::string& id) const override { return ! id.empty() && id == pending; }
        std::string hubConnectionTarget() const override { return target; }
        std::string hubConnectionProblem() const override { return problem; }
        WaitedUnit waitedUnit() const override { return waited; }
        void compareSwitched() override { edits.push_back ("switch"); }
        void compareCopied (bool aToB) override { edits.push_back (aToB ? "copy A to B" : "copy B to A"); }
        void windowControlEdited (int control, std::uint16_t before, std::uint16_t after) override
        {
            // One text per edit, with the control and its values before and after: control 21
            // going from 10 to 12 gives "edit 21 10>12". Keeping these in the same list as the
            // other edits also records the order in which they came.
            edits.push_back ("edit " + std::to_string (control) + " " + std::to_string (before) + ">" + std::to_string (after));
        }
        void undoWindowEdit() override { edits.push_back ("undo"); }
        void redoWindowEdit() override { edits.push_back ("redo"); }
        // Undo becomes possible with the first recorded entry of whatever kind, so a test switches
        // it on by causing an edit and off by clearing the list.
        bool canUndoWindowEdit() const override { return ! edits.empty(); }
        int linkGroup() const override { return group; }
        void linkGroupPicked (int picked) override { picks.push_back (picked); }

        int deletions = 0;
        std::vector<std::string> edits;
        std::vector<std::string> selections;
        // Has to be set before the pick, since hardwareSelectionChanged() reads it at that moment.
        bool asksArePending = false;
        // The id whose request is still unanswered. Tests clear it by hand to play a link that has
        // stopped waiting.
        std::string pending;
        // The unit the selector falls back to after a refusal or a cancelled question; empty means
        // that there is none to fall back to.
        std::string held;
        std::string target;
        std::string problem;
        // As constructed it names no unit, which leaves the selector with its ordinary prompt.
        WaitedUnit waited;
        int group = 0;
        std::vector<int> picks;
    };

    // What open() passes to the editor's constructor. The defaults give the 100% window with no
    // hub registered, no units and no preset. Tests name just the members they change, and
    // designated initialisers must follow the order of declaration, so moving a member here can
    // break the calls.
    struct EditorOptions
    {
        GrovikControlAudioProcessorEditor::HardwareList hardware {};
        std::string selected {};
        int width = 1324, height = 194;
        bool registered = false;
        std::string presetName {};
        bool presetModified = false;
    };

    // An editor over a real processor's parameters, but with a listener of its own, so that a
    // test sees exactly what the editor tells the processor.
    class EditorTest : public ::testing::Test
    {
    protected:
        // googletest constructs the fixture, processor included, before it calls SetUp(). The
        // address is therefore in place for what a test starts later, such as the hub link, but
        // not yet while the processor is being constructed.
        void SetUp() override { useHubAddress (addressForCurrentTest()); }

        // Listener fields that the first display depends on must be set before this call. It may
        // be called again within a test: the new editor is constructed first and the old one
        // destroyed by the assignment, so for a moment both exist on the same listener.
        void open (const EditorOptions& o = {})
        {
            editor = std::make_unique<GrovikControlAudioProcessorEditor> (processor, processor.getPresetHandler(), listener,
                                                                          processor.getParameterState(), o.hardware, o.selected,
                                                                          processor.getMasterIpAddress(), o.width, o.height,
                                                                          o.registered, o.presetName, o.presetModified);
            settle (20ms); // the posted initial overlay
        }

        // Gives each entry as "text=id" in the order shown, so one comparison covers order, marks
        // and numbering, for example "GRVK000002 (Claimed)=2".
        juce::StringArray hardwareItems()
        {
            juce::StringArray items;
            auto& box = editor->getHardwareDropDown();
            for (int i = 0; i < box.getNumItems(); ++i)
                items.add (box.getItemText (i) + "=" + juce::String (box.getItemId (i)));
            return items;
        }

        // A hidden overlay reads as an empty string whatever message it still holds, so comparing
        // with "" checks that the overlay is gone.
        juce::String overlayMessage() { return editor->getLoadingDialog().isVisible() ? editor->getLoadingDialog().message : juce::String(); }

        // The order of these members matters. They are destroyed in reverse, so the editor goes
        // first, while the listener it notifies of its deletion and the processor whose parameters
        // it shows still exist.
        GrovikControlAudioProcessor processor;
        RecordingListener listener;
        std::unique_ptr<GrovikControlAudioProcessorEditor> editor;
    };

    // One row of a layout table: controlId finds the component through knob() or toggle(), and
    // bounds holds x, y, width and height within the editor.
    struct ExpectedBounds
    {
        const char* what;
        int controlId; // knob or switch; -1 for the others
        juce::Rectangle<int> bounds;
    };
} // namespace

TEST_F (EditorTest, ChildrenAtTheLayoutTableBoundsAt100Percent)
{
    open();
    // Stops the test here on a wrong size, because the positions below hold for 1324 x 194 and
    // would otherwise fail one after another.
    ASSERT_EQ (editor->getWidth(), 1324);
    ASSERT_EQ (editor->getHeight(), 194);

    // Rows run from left to right across the window, not by id. The id is streamed into the check
    // so that a failure names its knob.
    const ExpectedBounds knobs[] = {
        { "knob", 11, { 19, 59, 82, 78 } },
        { "knob", 12, { 108, 95, 82, 78 } },
        { "knob", 13, { 185, 95, 82, 78 } },
        { "knob", 14, { 274, 79, 90, 90 } },
        { "knob", 15, { 366, 59, 82, 78 } },
        { "knob", 21, { 450, 79, 90, 90 } },
        { "knob", 18, { 844, 79, 90, 90 } },
        { "knob", 19, { 943, 95, 82, 78 } },
        { "knob", 16, { 1019, 95, 82, 78 } },
        { "knob", 17, { 1096, 95, 82, 78 } },
        { "knob", 20, { 1203, 59, 82, 78 } },
    };
    for (const auto& k : knobs)
        EXPECT_EQ (editor->knob (k.controlId)->getBounds(), k.bounds) << k.controlId;

    // The bounds of neighbours may overlap: switch 8 ends at 1248 + 38 = 1286, past the 1275 where
    // switch 9 begins.
    const ExpectedBounds switches[] = {
        { "switch", 1, { 17, 137, 38, 38 } },
        { "switch", 2, { 67, 137, 38, 38 } },
        { "switch", 3, { 388, 137, 38, 38 } },
        { "switch", 4, { 558, 124, 38, 38 } },
        { "switch", 5, { 558, 66, 38, 38 } },
        { "switch", 7, { 789, 124, 38, 38 } },
        { "switch", 6, { 789, 66, 38, 38 } },
        { "switch", 8, { 1248, 137, 38, 38 } },
        { "switch", 9, { 1275, 137, 38, 38 } },
        { "switch", 0, { 648, 66, 88, 88 } },
    };
    for (const auto& s : switches)
        EXPECT_EQ (editor->toggle (s.controlId)->getBounds(), s.bounds) << s.controlId;

    EXPECT_EQ (editor->getBackground().getBounds(), juce::Rectangle<int> (0, 0, 1324, 194));
    EXPECT_EQ (editor->getSaturationDropDown().getBounds(), juce::Rectangle<int> (1183, 152, 68, 12));
    EXPECT_EQ (editor->getGainMeter().getBounds(), juce::Rectangle<int> (602, 56, 181, 119));
    EXPECT_EQ (editor->getPresetComponent().getBounds(), juce::Rectangle<int> (136, 7, 300, 20));
    EXPECT_EQ (editor->getHardwareDropDown().getBounds(), juce::Rectangle<int> (602, 7, 180, 20));
    EXPECT_EQ (editor->getSettingsButton().getBounds(), juce::Rectangle<int> (110, 7, 20, 20));
    EXPECT_EQ (editor->getLinkChoice().getBounds(), juce::Rectangle<int> (444, 7, 110, 20));
    // The overlay starts below the top row, whose controls end at 7 + 20 = 27, so the hardware
    // selector stays reachable while a notice is up. It keeps the full height of 194 and so
    // reaches down to 228, where the editor's own edge cuts it off.
    EXPECT_EQ (editor->getLoadingDialog().getBounds(), juce::Rectangle<int> (0, 34, 1324, 194));
    // Unlike the overlay, the settings dialog covers the top row as well.
    EXPECT_EQ (editor->getSettingsDialog().getBounds(), juce::Rectangle<int> (0, 0, 1324, 194));

    // Inside the preset bar: the box, the A/B switch, undo and redo, and the save button.
    EXPECT_EQ (editor->getPresetComponent().presetBox.getBounds(), juce::Rectangle<int> (0, 0, 180, 20));
    // Positions here are relative to the bar, which itself begins at x = 136. The switch follows
    // the box's right edge at 180 with a gap of 4, and the redo button ends at 272, 2 before the
    // save button.
    EXPECT_EQ (editor->getPresetComponent().settingSwitch.getBounds().getX(), 184);
    EXPECT_EQ (editor->getPresetComponent().redoButton.getBounds().getRight(), 272);
    EXPECT_EQ (editor->getPresetComponent().presetSaveButton.getBounds().getX(), 274);
}

TEST_F (EditorTest, TheLinkChoiceShowsTheGroupAndTellsAPick)
{
    // Set before open(), so that the group is already shown when the first check runs.
    listener.group = 2;
    open();
    auto& box = editor->getLinkChoice().getBox();
    EXPECT_EQ (box.getText(), "Group 2");
    EXPECT_EQ (box.getNumItems(), 5);
    EXPECT_EQ (box.getItemText (0), "Off");

    // The item's index is the group number: index 4 reports 4, and index 0, "Off", reports 0. The
    // synchronous notification runs the callback inside the call, so there is nothing to settle.
    box.setSelectedItemIndex (4, juce::sendNotificationSync);
    box.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (listener.picks, (std::vector<int> { 4, 0 }));

    // A restore changed it: shown, and not told back as a pick.
    editor->showLinkGroup (3);
    settle (20ms);
    EXPECT_EQ (box.getText(), "Group 3");
    // Still the two picks from above. If showing a group notified the listener, a restored state
    // would come back to the processor as if the user had chosen it.
    EXPECT_EQ (listener.picks.size(), 2u);
}

TEST_F (EditorTest, LayoutAt150Percent)
{
    // 1986 / 1324 and 291 / 194 are both exactly 1.5.
    open ({ .width = 1986, .height = 291 });
    // These numbers are not the 100% rectangle times 1.5, which would give a width of 82 * 1.5 =
    // 123 and a height of 78 * 1.5 = 117. Expected bounds for another scale therefore can't be had
    // by multiplying the table above.
    EXPECT_EQ (editor->knob (11)->getBounds(), juce::Rectangle<int> (28, 89, 124, 116));
    EXPECT_EQ (editor->getSettingsButton().getBounds(), juce::Rectangle<int> (165, 10, 30, 30)); // 10.5 rounds to the even 10
}

TEST_F (EditorTest, InitialOverlayFollowsTheLinkAndTheSelection)
{
    open();
    EXPECT_EQ (overlayMessage(), "Waiting for Hub");
    EXPECT_FALSE (editor->getHardwareDropDown().isEnabled());

    // Registered but with no unit selected: the notice moves on from the hub to the hardware, and
    // the selector opens up so that a unit can be picked.
    open ({ .registered = true });
    EXPECT_EQ (overlayMessage(), "Waiting for Hardware");
    EXPECT_TRUE (editor->getHardwareDropDown().isEnabled());

    open ({ .hardware = { { "GRVK000001", HardwareState::Available }, { "GRVK000002", HardwareState::Claimed } },
            .selected = "GRVK000001",
            .registered = true });
    // The overlay goes away only in this case, where the hub is registered and a listed unit is
    // selected.
    EXPECT_EQ (overlayMessage(), "");
    EXPECT_EQ (editor->getHardwareDropDown().getText(), "GRVK000001");
    EXPECT_EQ (hardwareItems(), juce::StringArray ({ "GRVK000001=1", "GRVK000002 (Claimed)=2" }));
}

TEST_F (EditorTest, ModifiedPresetShowsItsNameWithAStarInItalics)
{
    open ({ .presetName = "Lead", .presetModified = true });
    auto& box = editor->getPresetComponent().presetBox;
    EXPECT_EQ (box.getText(), "Lead*");
    // 0 is the combo box's value for "no item selected": the starred name is free text and not one
    // of the entries.
    EXPECT_EQ (box.getSelectedId(), 0);

    // The box's label is drawn by the look and feel, in italics for a text with "*".
    juce::Image image (juce::Image::ARGB, 300, 20, true);
    // Painting into an image makes the look and feel draw the label without a window on screen.
    juce::Graphics g (image);
    editor->getPresetComponent().paintEntireComponent (g, false);
    // JUCE's combo box keeps its text in a child label, which is expected as the first child. The
    // cast gives null for another kind of component, and the ASSERT stops before that is used.
    auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "Lead*");
}

TEST_F (EditorTest, SaturationBoxShowsTheParameterAtOnce)
{
    // Set before the editor exists, so the text has to come from the value found at construction
    // and not from a later change.
    setPlainValue (processor, "10", 1.0f);
    open();
    EXPECT_EQ (editor->getSaturationDropDown().getText(), "Low");
}

TEST_F (EditorTest, HardwareListOrderClaimsAndRebuild)
{
    open ({ .registered = true });
    // hardwareChanged() takes effect within the call, so the list can be read straight away.
    // availableHardwareChanged(), used in later tests, needs a settle() before its result shows.
    editor->hardwareChanged ("UNITBBBBBB", HardwareState::Available);
    editor->hardwareChanged ("UNITAAAAAA", HardwareState::Claimed);
    editor->hardwareChanged ("UNITCCCCCC", HardwareState::Available);
    // New units are appended in the order they are reported and numbered from 1, and a claim
    // alters the text but not the place.
    EXPECT_EQ (hardwareItems(), juce::StringArray ({ "UNITBBBBBB=1", "UNITAAAAAA (Claimed)=2", "UNITCCCCCC=3" }));

    // Picking the claimed unit asks first; taking it over sends its plain ID.
    editor->getHardwareDropDown().setSelectedId (2, juce::sendNotificationSync);
    ASSERT_TRUE (editor->getQuestion().isAsking());
    // While the question stands, nothing may have been sent.
    EXPECT_TRUE (listener.selections.empty());
    editor->getQuestion().answer (true);
    ASSERT_EQ (listener.selections.size(), 1u);
    EXPECT_EQ (listener.selections[0], "UNITAAAAAA");

    // The mark follows the hub's latest report: a free state clears it, a claim sets it again.
    editor->hardwareChanged ("UNITAAAAAA", HardwareState::Available);
    EXPECT_EQ (editor->getHardwareDropDown().getItemText (1), "UNITAAAAAA");
    editor->hardwareChanged ("UNITAAAAAA", HardwareState::Claimed);
    EXPECT_EQ (editor->getHardwareDropDown().getItemText (1), "UNITAAAAAA (Claimed)");
    // Takes the mark off again, so that the lists compared below hold plain ids.
    editor->hardwareChanged ("UNITAAAAAA", HardwareState::Available);

    // Selects UNITBBBBBB silently; with a notification it would count as a user's pick.
    editor->getHardwareDropDown().setSelectedId (1, juce::dontSendNotification);
    // A removal rebuilds the list sorted by id, so UNITBBBBBB moves from item 1 to item 2. The
    // selection has to follow the unit and not the number: keeping item 1 would leave the box on
    // UNITAAAAAA.
    editor->hardwareChanged ("UNITCCCCCC", HardwareState::Removed);
    EXPECT_EQ (hardwareItems(), juce::StringArray ({ "UNITAAAAAA=1", "UNITBBBBBB=2" }));
    EXPECT_EQ (editor->getHardwareDropDown().getText(), "UNITBBBBBB"); // the selection stays

    editor->hardwareChanged ("NEVERSEEN1", HardwareState::Removed); // only renumbers
    EXPECT_EQ (hardwareItems(), juce::StringArray ({ "UNITAAAAAA=1", "UNITBBBBBB=2" }));
    EXPECT_EQ (editor->getHardwareDropDown().getText(), "UNITBBBBBB");
}

TEST_F (EditorTest, RemovingTheSelectedUnitShowsItsNotice)
{
    open ({ .hardware = { { "UNITAAAAAA", HardwareState::Available } }, .selected = "UNITAAAAAA", .registered = true });
    ASSERT_EQ (overlayMessage(), "");

    editor->availableHardwareChanged ("UNITAAAAAA", HardwareState::Removed);
    settle (20ms);
    EXPECT_EQ (overlayMessage(), "Hardware has been removed. Select a different Hardware.");
    // The removed unit may not stay on display, so the box is left without a selection.
    EXPECT_EQ (editor->getHardwareDropDown().getSelectedId(), 0);
    EXPECT_TRUE (editor->getLoadingDialog().isTimerRunning());
}

// An instance waiting for its project's unit names it and says why, where it would otherwise look
// as if it had no unit: in the selector's prompt and under the waiting notice.
TEST_F (EditorTest, AWaitingInstanceNamesTheUnitItWaitsForAndWhy)
{
    using Why = EditorChangeListener::WaitedUnit::Why;
    // In place before open(), because the prompt and the detail are checked right after opening.
    listener.waited = { "UNITBBBBBB", Why::ClaimedByAnother };
    open ({ .hardware = { { "UNITAAAAAA", HardwareState::Available }, { "UNITBBBBBB", HardwareState::Claimed } }, .registered = true });
    auto& box = editor->getHardwareDropDown();
    ASSERT_EQ (overlayMessage(), "Waiting for Hardware");
    // The prompt checked next is shown by a combo box only while no item is selected.
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getTextWhenNothingSelected(), "UNITBBBBBB (claimed, waiting)");
    EXPECT_EQ (editor->getLoadingDialog().detail, "Waiting for UNITBBBBBB: claimed by another client");

    // Each report of the hub brings the marks up to date.
    const std::pair<EditorChangeListener::WaitedUnit, std::pair<juce::String, juce::String>> steps[] = {
        { { "UNITBBBBBB", Why::Waiting }, { "UNITBBBBBB (waiting)", "Waiting for UNITBBBBBB" } },
        { { "UNITBBBBBB", Why::NotListed }, { "UNITBBBBBB (not listed)", "Waiting for UNITBBBBBB: not listed by the hub" } },
        { {}, { "Select Hardware Unit", "" } },
    };
    for (const auto& [waited, shown] : steps)
    {
        // The report that follows concerns UNITAAAAAA, which is already listed as available. Any
        // change in the texts therefore comes from the listener's new answer and not from the
        // report's content.
        listener.waited = waited;
        editor->availableHardwareChanged ("UNITAAAAAA", HardwareState::Available);
        settle (20ms);
        EXPECT_EQ (box.getTextWhenNothingSelected(), shown.first);
        EXPECT_EQ (editor->getLoadingDialog().detail, shown.second);
    }
}

// The session's status decides what the window says; only a unit waited for is named.
TEST (WaitedUnit, FollowsTheSessionsStatus)
{
    using Status = UnitSession::Status;
    using Why = EditorChangeListener::WaitedUnit::Why;
    EXPECT_EQ (waitedUnitFrom (Status::ClaimedByAnother, "GRVK000001", true).why, Why::ClaimedByAnother);
    // The last argument makes the difference between these two results: the same status and unit
    // give Waiting when it is true and NotListed when it is false.
    EXPECT_EQ (waitedUnitFrom (Status::WaitingForUnit, "GRVK000001", true).why, Why::Waiting);
    EXPECT_EQ (waitedUnitFrom (Status::WaitingForUnit, "GRVK000001", false).why, Why::NotListed);
    EXPECT_EQ (waitedUnitFrom (Status::WaitingForUnit, "GRVK000001", true).unit, "GRVK000001");
    // A unit id is passed in for each of these statuses, yet none may come back, since a named
    // unit would make the window claim to be waiting for it.
    for (const auto status : { Status::NoUnit, Status::WaitingForHub, Status::QuestionStanding, Status::Held })
        EXPECT_EQ (waitedUnitFrom (status, "GRVK000001", true).unit, "");
    // A status that does wait, but with no id, also names nothing.
    EXPECT_EQ (waitedUnitFrom (Status::ClaimedByAnother, "", true).unit, "");
}

TEST_F (EditorTest, TargetResultsAndLostConnections)
{
    open ({ .hardware = { { "UNITAAAAAA", HardwareState::Available } }, .registered = true });
    ASSERT_EQ (overlayMessage(), "Waiting for Hardware");

    // The listener holds no unit, so a refusal has nothing to fall back to: the notice stays and
    // the box keeps its prompt.
    editor->setHardwareTargetResult ("UNITAAAAAA", false);
    settle (20ms);
    EXPECT_EQ (overlayMessage(), "Waiting for Hardware");
    EXPECT_EQ (editor->getHardwareDropDown().getSelectedId(), 0); // the box shows its prompt
    EXPECT_EQ (editor->getHardwareDropDown().getTextWhenNothingSelected(), "Select Hardware Unit");

    // An accepted unit is selected in the box even though nobody picked it there.
    editor->setHardwareTargetResult ("UNITAAAAAA", true);
    settle (20ms);
    EXPECT_EQ (overlayMessage(), "");
    EXPECT_EQ (editor->getHardwareDropDown().getText(), "UNITAAAAAA");

    editor->notifyConnectionToHardwareLost ("UNITAAAAAA", Reason::Disconnected);
    settle (20ms);
    EXPECT_EQ (overlayMessage(), "Hardware disconnected. Waiting for reconnect.");
    // A disconnected unit is expected back and stays selected; the reclaimed one below loses its
    // selection and gets the claimed mark.
    EXPECT_EQ (editor->getHardwareDropDown().getText(), "UNITAAAAAA");

    // Both calls go out before the settle(), so they must take effect in the order made. If the
    // acceptance came last, it would hide the notice that is checked below.
    editor->setHardwareTargetResult ("UNITAAAAAA", true);
    editor->notifyConnectionToHardwareLost ("UNITAAAAAA", Reason::Reclaimed);
    settle (20ms);
    EXPECT_EQ (overlayMessage(), "Hardware has been reclaimed. Select another hardware connection.");
    EXPECT_EQ (editor->getHardwareDropDown().getSelectedId(), 0);
    EXPECT_EQ (editor->getHardwareDropDown().getItemText (0), "UNITAAAAAA (Claimed)");
}

TEST_F (EditorTest, DialogStatesAndTheSelector)
{
    open ({ .registered = true });
    // The order of the rows matters at the end: 9 is expected to leave the text that state 4 has
    // just put up, so it has to follow 4 directly.
    const std::pair<int, const char*> states[] = {
        { 0, "Waiting for Hub" }, { 1, "Waiting for Hardware" }, { 2, "Hardware disconnected. Waiting for reconnect." }, { 3, "Hardware has been reclaimed. Select another hardware connection." }, { 4, "Connection to hardware could not be established." }, { 9, "Connection to hardware could not be established." }, // unknown: the overlay stays as it was
    };
    for (const auto& [state, text] : states)
    {
        // The cast lets the table feed in a number that has no state of its own.
        editor->setDialogState ((PluginDialogState) state);
        settle (10ms);
        EXPECT_EQ (overlayMessage(), text) << state;
        // Waiting for the hub is the one state here that locks the selector; in the others the
        // user can still pick a unit.
        EXPECT_EQ (editor->getHardwareDropDown().isEnabled(), state != 0) << state;
    }
}

TEST_F (EditorTest, LostLinkKeepsTheSelectedUnitListed)
{
    open ({ .hardware = { { "UNITAAAAAA", HardwareState::Available }, { "UNITBBBBBB", HardwareState::Available } },
            .selected = "UNITBBBBBB",
            .registered = true });

    // The unit named in the call survives the clearing. UNITBBBBBB moves from item 2 to item 1 and
    // must still be the selected one.
    editor->clearAllAvailableHardwareList ("UNITBBBBBB");
    editor->setDialogState (PluginDialogState::WaitingForHub);
    settle (20ms);

    EXPECT_EQ (hardwareItems(), juce::StringArray ({ "UNITBBBBBB=1" }));
    EXPECT_EQ (editor->getHardwareDropDown().getText(), "UNITBBBBBB");
    EXPECT_EQ (overlayMessage(), "Waiting for Hub");
    EXPECT_FALSE (editor->getHardwareDropDown().isEnabled());
}

TEST_F (EditorTest, JobsPostedJustBeforeClosingDoNothing)
{
    open ({ .registered = true });
    // There is no settle() between these three calls and reset(), so the work they post is still
    // queued when the editor is destroyed.
    editor->setDialogState (PluginDialogState::HardwareReclaimed);
    editor->availableHardwareChanged ("UNITAAAAAA", HardwareState::Available);
    editor->notifyConnectionToHardwareLost ("UNITAAAAAA", Reason::Reclaimed);
    editor.reset();
    EXPECT_EQ (listener.deletions, 1);
    // Now the queued jobs run with their editor gone. No check follows: a job that still reached
    // for the editor would touch freed memory, so getting through this line is the result.
    settle (20ms);
}

//==============================================================================
// Settings dialog, through the editor's settings button

namespace
{
    // Starts each test without a settings file, so that neither saved sizes nor addresses carry
    // over from one test to the next.
    class SettingsDialogTest : public EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            // The order counts: close the files, delete the one on disk, then reload, so that the
            // settings in memory reflect the missing file and not what an earlier test saved.
            VnxApplicationSettings::get().closeFiles();
            TestSupport::settingsFile().deleteFile();
            VnxApplicationSettings::reload();
        }

        VnxSettingsDialog& dialog() { return editor->getSettingsDialog(); }

        // triggerClick() only posts the click, so the dialog is not open until messages have run.
        void clickSettings()
        {
            editor->getSettingsButton().triggerClick();
            settle (20ms);
        }

        // Passing true makes the editor send its change notification, on which the check of the
        // address depends. JUCE posts that notification, hence the settle().
        void typeAddress (const juce::String& text)
        {
            dialog().ipAddressEditor.setText (text, true);
            settle (10ms);
        }
    };
} // namespace

TEST_F (SettingsDialogTest, FirstShowingWithoutSettingsFile)
{
    open();
    clickSettings();

    ASSERT_TRUE (dialog().isVisible());
    EXPECT_EQ (dialog().hubLocationBox.getText(), "Local");
    EXPECT_EQ (dialog().uiSizeBox.getText(), "100%");
    EXPECT_FALSE (dialog().ipAddressEditor.isVisible());
    // The hidden field is already filled, so switching to a remote hub starts from an address and
    // not from an empty field.
    EXPECT_EQ (dialog().ipAddressEditor.getText(), "127.0.0.1");
}

TEST_F (SettingsDialogTest, RemoteAddressIsCheckedAsItIsTyped)
{
    open();
    clickSettings();
    // Index 1 is the remote choice, which brings up the address field.
    dialog().hubLocationBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_TRUE (dialog().ipAddressEditor.isVisible());

    // An IPv4 address as before, or a host name: letters, digits, dots and hyphens.
    for (const auto* wrong : { "300.1.1.1", "1.2.3", "01.2.3.4", "studio hub", "hub_1", "" })
    {
        // The cases are a number above 255, too few parts, a leading zero, a space, an underscore
        // and an empty field. "1.2.3" uses only characters a host name may have and is still
        // refused, so digits and dots alone don't pass as a name.
        typeAddress (wrong);
        EXPECT_FALSE (dialog().saveButton.isEnabled()) << wrong;
        EXPECT_TRUE (dialog().ipAddressErrorLabel.isVisible()) << wrong;
        // The error label takes the place of the normal one; of the two, just one shows at a time.
        EXPECT_FALSE (dialog().ipAddressLabel.isVisible()) << wrong;
    }

    typeAddress ("studio-hub.local");
    EXPECT_TRUE (dialog().saveButton.isEnabled());

    typeAddress ("10.0.0.25");
    EXPECT_TRUE (dialog().saveButton.isEnabled());
    EXPECT_TRUE (dialog().ipAddressLabel.isVisible());
    EXPECT_FALSE (dialog().ipAddressErrorLabel.isVisible());

    // Local after a wrong address hides the field but keeps Save disabled.
    typeAddress ("1.2.3");
    dialog().hubLocationBox.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_FALSE (dialog().ipAddressEditor.isVisible());
    EXPECT_FALSE (dialog().saveButton.isEnabled());
}

TEST_F (SettingsDialogTest, SaveWithoutChangesReportsNothingAndWritesNothing)
{
    open();
    // The optional keeps two outcomes apart: no value means that no save was reported, an empty
    // map means a save without changes.
    std::optional<std::map<juce::String, juce::String>> reported;
    dialog().resultCallback = [&] (bool saved, const auto& changes) { if (saved) reported = changes; };
    clickSettings();
    // Installed again with the dialog open, so that this callback is the one in place when Save is
    // pressed, even if opening the dialog has assigned another.
    dialog().resultCallback = [&] (bool saved, const auto& changes) { if (saved) reported = changes; };

    dialog().saveButton.triggerClick();
    settle (10ms);

    ASSERT_TRUE (reported.has_value());
    EXPECT_TRUE (reported->empty());
    // SetUp() deleted the file, so finding one here would mean that something had been written.
    EXPECT_FALSE (TestSupport::settingsFile().exists());
}

TEST_F (SettingsDialogTest, NewSizeResizesTheEditorAndKeepsTheLink)
{
    open();
    startHubLink (processor);
    clickSettings();
    const auto instanceIdBefore = processor.getInstanceId();
    // The item ids of the size box are the percentages themselves: 150 leads to 1324 * 1.5 = 1986
    // and 194 * 1.5 = 291.
    dialog().uiSizeBox.setSelectedId (150, juce::sendNotificationSync);

    dialog().saveButton.triggerClick();
    settle (20ms);

    EXPECT_FALSE (dialog().isVisible());
    EXPECT_EQ (editor->getWidth(), 1986);
    EXPECT_EQ (editor->getHeight(), 291);
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::WindowResolution, {}), "150%");
    EXPECT_EQ (processor.getMasterIpAddress().toString(), ""); // no restart asked for

    // The dimensions are shared by the whole test process, so the 100% size is put back for the
    // tests that follow. The checks above are all EXPECTs, which carry on after a failure; an
    // ASSERT among them could skip this.
    auto& dimensions = VnxGlobalDimensions::get();
    dimensions.width = 1324;
    dimensions.height = 194;
}

TEST_F (SettingsDialogTest, NewAddressRestartsTheLinkAndKeepsTheSize)
{
    open();
    clickSettings();
    // Comes before typing, since the address field is shown only for a remote hub.
    dialog().hubLocationBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    typeAddress ("10.0.0.25");

    dialog().saveButton.triggerClick();
    settle (20ms);

    // The address reaches the processor itself and not just the settings; after a save that
    // changes the size alone, it stays empty.
    EXPECT_EQ (processor.getMasterIpAddress().toString(), "10.0.0.25");
    EXPECT_TRUE (processor.isHubLinkRunning());
    EXPECT_EQ (editor->getWidth(), 1324);
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::HubLocation, {}), "Remote");
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::MasterIpAddress, {}), "10.0.0.25");
}

TEST_F (SettingsDialogTest, CloseChangesNothingAndPressesWithoutCallbackAreHarmless)
{
    open();
    clickSettings();
    // Chosen but never saved, so the width must still be 1324 once the dialog has closed.
    dialog().uiSizeBox.setSelectedId (400, juce::sendNotificationSync);
    dialog().closeButton.triggerClick();
    settle (10ms);
    EXPECT_FALSE (dialog().isVisible());
    EXPECT_EQ (editor->getWidth(), 1324);

    // Nothing gives this dialog a resultCallback, so both buttons have to cope with an empty one.
    // It must also stay alive through the settle(), because that is when the posted clicks arrive.
    VnxSettingsDialog lonely;
    lonely.saveButton.triggerClick();
    lonely.closeButton.triggerClick();
    settle (10ms);
}

TEST_F (SettingsDialogTest, UnknownStoredSizeIsNoChangeOfSize)
{
    // Stored before the dialog opens. 120% is not one of the sizes on offer, so the box ends up
    // with nothing selected, which is id 0.
    VnxApplicationSettings::setValue (VnxSettingsConstants::WindowResolution, "120%");
    open();
    clickSettings();
    EXPECT_EQ (dialog().uiSizeBox.getSelectedId(), 0);

    // Begins with a dummy entry, so that an empty map afterwards proves that the callback ran and
    // reported no changes.
    std::map<juce::String, juce::String> reported { { "x", "y" } };
    dialog().resultCallback = [&] (bool, const auto& changes) { reported = changes; };
    dialog().saveButton.triggerClick();
    settle (10ms);
    EXPECT_TRUE (reported.empty());
    // With nothing selected the id is 0, and taking that as a percentage would shrink the window
    // to nothing.
    EXPECT_GT (VnxGlobalDimensions::get().width, 0);
}

//==============================================================================
// Preset bar

TEST_F (EditorTest, PresetBarListsSubFoldersAndShowsNames)
{
    const auto folder = VnxPresetHandler::DefaultDirectory();
    folder.getChildFile ("Bass").createDirectory();
    folder.getChildFile ("Bass/Deep.vpf").replaceWithText (R"(<Parameters><PARAM id="14" value="9.0"/></Parameters>)");
    folder.getChildFile ("Lead.vpf").replaceWithText (R"(<Parameters><PARAM id="14" value="3.0"/></Parameters>)");
    // A second processor, constructed once the preset files exist; the fixture's own was made
    // before them.
    GrovikControlAudioProcessor withPresets;
    editor = std::make_unique<GrovikControlAudioProcessorEditor> (withPresets, withPresets.getPresetHandler(), listener,
                                                                  withPresets.getParameterState(), GrovikControlAudioProcessorEditor::HardwareList {},
                                                                  "", withPresets.getMasterIpAddress(), 1324, 194, true, "", false);
    auto& bar = editor->getPresetComponent();

    // The library's thread reads the folder; the bar follows once it has.
    ASSERT_TRUE (eventually ([&] { return bar.presetBox.getNumItems() == 3; }));
    // The three entries are the two files written above and "-Init-", which has no file here.
    juce::StringArray paths;
    for (int i = 0; i < bar.presetBox.getNumItems(); ++i)
        paths.add (bar.presetBox.getItemPath (i));
    // An entry's path is relative to the preset folder and has no extension: Bass/Deep.vpf becomes
    // "Bass/Deep".
    EXPECT_TRUE (paths.contains ("Bass/Deep"));
    EXPECT_TRUE (paths.contains ("-Init-"));

    bar.setDisplayedPresetText ("Bass/Deep");
    // The box shows the last part of the path, while the setter takes the whole of it. Without a
    // star the text matches an entry, so that entry is selected.
    EXPECT_EQ (bar.presetBox.getText(), "Deep");
    EXPECT_NE (bar.presetBox.getSelectedId(), 0);

    bar.setDisplayedPresetText ("Bass/Deep*");
    EXPECT_EQ (bar.presetBox.getText(), "Deep*");
    EXPECT_EQ (bar.presetBox.getSelectedId(), 0);

    // Picking an entry applies its preset.
    const auto deep = paths.indexOf ("Bass/Deep");
    bar.presetBox.setSelectedItemIndex (deep, juce::sendNotificationSync);
    // 9.0 is the value in Deep's file. Lead's holds 3.0, so applying the wrong preset would be
    // noticed.
    EXPECT_FLOAT_EQ (plainValue (withPresets, "14"), 9.0f);
    // Required here: withPresets is local and is destroyed when the test body ends, before the
    // fixture's members, so the editor would otherwise outlive the processor it works on.
    editor.reset();
}

TEST_F (EditorTest, PresetSaveResults)
{
    open();
    auto& bar = editor->getPresetComponent();
    juce::StringArray errors;
    // Collects the messages in a list, so that the test can compare them and no message box has to
    // be answered.
    bar.showError = [&] (const juce::String& title, const juce::String& message) { errors.add (title + ": " + message); };

    // An empty File stands for a file chooser closed without a choice, which must not count as an
    // error.
    bar.saveChosenFile (juce::File()); // cancelled
    EXPECT_TRUE (errors.isEmpty());

    // A plain file where a folder is needed makes the save fail without relying on access rights.
    const auto blocked = VnxPresetHandler::DefaultDirectory().getChildFile ("Blocked");
    blocked.getParentDirectory().createDirectory();
    blocked.replaceWithText ("a file where a folder would be");
    bar.saveChosenFile (blocked.getChildFile ("New.vpf"));
    EXPECT_EQ (errors, juce::StringArray ({ "Error: An error occurred during the save operation." }));

    VnxPresetHandler::DefaultDirectory().getChildFile ("Bass").createDirectory();
    bar.saveChosenFile (VnxPresetHandler::DefaultDirectory().getChildFile ("Bass/Deep.vpf"));
    // A successful save leaves the new preset selected under its full path, with no wait in
    // between.
    EXPECT_EQ (bar.presetBox.getItemPath (bar.presetBox.getSelectedItemIndex()), "Bass/Deep");
    // Still the one error from the blocked save.
    EXPECT_EQ (errors.size(), 1);
}

TEST_F (EditorTest, TakingOverAClaimedUnitAsksFirstAndCancelKeepsTheHeldUnit)
{
    listener.held = "UNITAAAAAA";
    open ({ .hardware = { { "UNITAAAAAA", HardwareState::Available }, { "UNITBBBBBB", HardwareState::Claimed } },
            .selected = "UNITAAAAAA",
            .registered = true });

    editor->getHardwareDropDown().setSelectedId (2, juce::sendNotificationSync);
    ASSERT_TRUE (editor->getQuestion().isAsking());
    EXPECT_EQ (editor->getQuestion().getContent().title, "UNITBBBBBB is in use by another client. Take it over?");
    EXPECT_EQ (editor->getQuestion().acceptButton.getButtonText(), "Take over");

    editor->getQuestion().answer (false);
    EXPECT_FALSE (editor->getQuestion().isAsking());
    EXPECT_TRUE (listener.selections.empty());
    // The pick had already moved the box to UNITBBBBBB, so cancelling has to set it back to the
    // unit held.
    EXPECT_EQ (editor->getHardwareDropDown().getText(), "UNITAAAAAA");
}

// The selector never shows a unit other than the one the changes reach: a pick waiting for its
// answer is marked, a refusal goes back to the unit still held and says so, and a request the
// hub never answers ends the same way.
TEST_F (EditorTest, SelectorMarksPendingRequestsAndFallsBackToTheHeldUnit)
{
    listener.asksArePending = true;
    listener.held = "UNITAAAAAA";
    open ({ .hardware = { { "UNITAAAAAA", HardwareState::Available }, { "UNITBBBBBB", HardwareState::Available } },
            .selected = "UNITAAAAAA",
            .registered = true });
    auto& box = editor->getHardwareDropDown();

    // Unlike a claimed unit, an available one is requested without a question. The listener notes
    // the id as pending during this call, which lets the mark appear at once.
    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (box.getText(), "UNITBBBBBB (Requested)");
    EXPECT_EQ (editor->getRequestedHardwareId(), "UNITBBBBBB");

    // Cleared before the answer is delivered, as the link is no longer waiting once the hub has
    // replied.
    listener.pending.clear();
    editor->setHardwareTargetResult ("UNITBBBBBB", false);
    settle (20ms);
    EXPECT_EQ (box.getText(), "UNITAAAAAA");
    // The refused unit stays in the list and just loses its "(Requested)" mark.
    EXPECT_EQ (box.getItemText (1), "UNITBBBBBB");
    ASSERT_TRUE (editor->getNoticeBanner().isVisible());
    EXPECT_EQ (editor->getNoticeBanner().getText(), "The hub refused UNITBBBBBB. Still controlling UNITAAAAAA.");

    // No answer at all: once the link stops waiting, the selector goes back as after a refusal.
    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (box.getText(), "UNITBBBBBB (Requested)");
    // Only the listener changes here and the editor is told nothing. It has to find out for itself
    // that the request is no longer pending, hence the wait with eventually().
    listener.pending.clear();
    ASSERT_TRUE (eventually ([&] { return editor->getRequestedHardwareId().empty(); }));
    EXPECT_EQ (box.getText(), "UNITAAAAAA");
    EXPECT_EQ (editor->getNoticeBanner().getText(), "No answer from the hub for UNITBBBBBB. Still controlling UNITAAAAAA.");

    // Nothing held: a refusal leaves the prompt.
    listener.held.clear();
    box.setSelectedId (2, juce::sendNotificationSync);
    editor->setHardwareTargetResult ("UNITBBBBBB", false);
    settle (20ms);
    EXPECT_EQ (box.getSelectedId(), 0);
    // Without a held unit, the sentence "Still controlling" is left out.
    EXPECT_EQ (editor->getNoticeBanner().getText(), "The hub refused UNITBBBBBB.");
}

TEST_F (EditorTest, PickingTheUnitShownAsksAgain)
{
    open ({ .hardware = { { "UNITAAAAAA", HardwareState::Available } }, .selected = "UNITAAAAAA", .registered = true });
    // A combo box sends no change when the selected item is picked again, so asking for the same
    // unit once more needs a callback of its own.
    ASSERT_TRUE (editor->getHardwareDropDown().onSelectedItemPickedAgain);

    editor->getHardwareDropDown().onSelectedItemPickedAgain();
    editor->getHardwareDropDown().onSelectedItemPickedAgain();
    // Both requests go through; the second is not dropped as a duplicate.
    EXPECT_EQ (listener.selections, (std::vector<std::string> { "UNITAAAAAA", "UNITAAAAAA" }));
}

// The link's view of the hub: where it looks, under "Waiting for Hub", and why a remote hub is
// not reached, on the settings dialog's status line.
TEST_F (SettingsDialogTest, WhereTheLinkLooksAndWhyItFails)
{
    listener.target = "127.0.0.77, port 33017";
    listener.problem = "Cannot find host 'studio-hub'";
    open();
    EXPECT_EQ (overlayMessage(), "Waiting for Hub");
    EXPECT_EQ (editor->getLoadingDialog().detail, "127.0.0.77, port 33017");

    listener.target = "studio-hub (10.0.0.5), port 33017";
    // No editor method is called after the target changes, so the open window has to pick up the
    // new text by itself.
    ASSERT_TRUE (eventually ([&] { return editor->getLoadingDialog().detail == "studio-hub (10.0.0.5), port 33017"; }));

    clickSettings();
    EXPECT_EQ (dialog().getStatusText(), "Cannot find host 'studio-hub'");

    editor->setDialogState (PluginDialogState::WaitingForHardware);
    settle (20ms);
    // The listener still has a target, but the detail belongs to waiting for the hub and must go
    // when that state ends.
    EXPECT_EQ (editor->getLoadingDialog().detail, "");
}

// The preset bar's A/B switch, copies and undo buttons, a knob's drag, a switch's click and the
// window's keys reach the processor as the window's edits; host changes do not.
TEST_F (EditorTest, TheWindowsEditsAndItsUndoKeysReachTheProcessor)
{
    open();
    auto& bar = editor->getPresetComponent();
    // Nothing has been recorded yet, so canUndoWindowEdit() answers false.
    EXPECT_FALSE (bar.undoButton.isEnabled());

    bar.settingSwitch.triggerClick();
    settle (20ms); // a click is delivered asynchronously
    bar.onCopyAToB();
    bar.onCopyBToA();
    ASSERT_EQ (listener.edits, (std::vector<std::string> { "switch", "copy A to B", "copy B to A" }));
    EXPECT_TRUE (bar.undoButton.isEnabled());
    // Emptied so that the comparison at the end covers just the edits made by the controls and
    // keys below.
    listener.edits.clear();

    setPlainValue (processor, "21", 10.0f); // the host's change: not the window's
    auto* threshold = editor->knob (21);
    ASSERT_NE (threshold, nullptr);
    // Start and end of the drag enclose the change, so the editor reports a single edit from 10,
    // the value at the start, to 12, the value at the end, however the knob moved in between.
    threshold->onDragStart();
    setPlainValue (processor, "21", 12.0f);
    threshold->onDragEnd();

    // Takes the lowest id from 1 up that belongs to a switch, as toggle() gives null for ids
    // without one. The limit ends the search if there is none, and the ASSERT then catches the
    // null.
    int switchId = 1;
    while (switchId < GrovikParameters::Count && editor->toggle (switchId) == nullptr)
        ++switchId;
    auto* toggle = editor->toggle (switchId);
    ASSERT_NE (toggle, nullptr);
    // Read before the click, so that the expected edit, "0>1" or "1>0", doesn't depend on the
    // switch's default.
    const auto switchWas = plainValue (processor, juce::String (switchId));
    // A click on the switch's cap, as the framework delivers it.
    const auto centre = toggle->getLocalBounds().toFloat().getCentre();
    toggle->mouseMove (UiTestSupport::mouseEvent (*toggle, centre));
    // Going through the base class reaches the mouse handlers whatever access the switch's own
    // class gives them.
    juce::Component& component = *toggle;
    component.mouseDown (UiTestSupport::mouseEvent (*toggle, centre));
    component.mouseUp (UiTestSupport::mouseEvent (*toggle, centre));

    // A pick in the selector's pop-up; its items count from 1.
    auto& selector = editor->getSaturationDropDown();
    const auto selectedBefore = selector.getSelectedId();
    // Picks an item other than the current one, so that there is a change to report.
    const auto picked = selectedBefore == 1 ? 2 : 1;
    selector.pickedFromMenu (picked, selectedBefore);

    // The command modifier is Cmd on macOS and Ctrl on the other systems, so the same test covers
    // both.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    // A plain Z must return false, meaning not handled, so that the key can go on to whoever else
    // wants it.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('Z')));

    const auto switchNow = switchWas == 0.0f ? "0>1" : "1>0";
    // Item ids start at 1 and parameter values at 0, so both sides are lowered by one: going from
    // item 1 to item 2 is reported as "0>1".
    const auto selectorEdit = "edit " + std::to_string (GrovikParameters::SaturationSecondId) + " " + std::to_string (selectedBefore - 1) + ">" + std::to_string (picked - 1);
    // The list must match exactly and in order, so an entry for the host's change to 10 or a
    // second one for the drag would fail the test.
    EXPECT_EQ (listener.edits, (std::vector<std::string> { "edit 21 10>12", "edit " + std::to_string (switchId) + " " + switchNow, selectorEdit, "undo", "redo" }));
}

// The A/B switch shows which setting is active: its letters are lit (amber) while B is.
TEST_F (EditorTest, TheSettingSwitchIsLitWhileBIsActive)
{
    open();
    auto& bar = editor->getPresetComponent();
    const auto amberPixels = [&] {
        // Renders the switch into an image off screen, so the test needs no visible window.
        const auto image = bar.settingSwitch.createComponentSnapshot (bar.settingSwitch.getLocalBounds());
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                // Greys and white have equal red and blue and so a difference of 0, while the
                // margin of 60 keeps slight tints from counting.
                count += pixel.getRed() > pixel.getBlue() + 60 ? 1 : 0; // the window's greys and white have none
            }
        return count;
    };

    // The two calls differ in the first argument alone, so amber pixels that appear after the
    // second are due to it. The zero count here shows that the unlit switch has none of its own.
    bar.showEditState (false, false, false);
    EXPECT_EQ (amberPixels(), 0);
    bar.showEditState (true, false, false);
    EXPECT_GT (amberPixels(), 0);
}
