// Renders the plug-in window to PNG files: every window size, every notice of the waiting
// overlay (with the address "Waiting for Hub" is trying), the questions over the panel (taking
// over a claimed unit, a project that differs from the unit), the notices under the selector,
// a unit marked "(Requested)", the settings dialog, and a recall sheet.
//
//   render-editor [output folder]
//
// Run it with HOME pointing at an empty folder: the settings dialog reads the settings file.
// tools/docs-pictures copies some of these pictures into docs/ and checks that they stay the same.
#include "plugin/GrovikRecallSheet.h"
#include "plugin/ParameterMapping.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "ui/VnxGlobalDimensions.h"
#include "ui/VnxPanelPreparation.h"

#include <iostream>
#include <optional>

namespace
{
    struct Renderer
    {
        juce::File folder;
        GrovikControlAudioProcessor processor;
        // Stands in for the processor's link: what a hub would have answered so far.
        struct Listener : EditorChangeListener
        {
            void currentEditorIsBeingDeleted() override {}
            void hardwareSelectionChanged (const std::string&) override {}
            std::string heldHardwareId() const override { return held; }
            bool isHardwareRequestPending (const std::string& id) const override { return id == pending; }
            std::string hubConnectionTarget() const override { return target; }
            std::string hubConnectionProblem() const override { return problem; }
            WaitedUnit waitedUnit() const override { return waited; }
            int linkGroup() const override { return group; }
            std::string activeSetting() const override { return active; }
            bool canUndoWindowEdit() const override { return undoable; }

            int group = 0;
            std::string active = "A";
            bool undoable = false;
            std::string held = "GRVK000001";
            std::string pending;
            std::string target = "127.0.0.1, port 33017";
            std::string problem;
            WaitedUnit waited;
        } listener;

        std::unique_ptr<GrovikControlAudioProcessorEditor> open (int percent, bool registered, const std::string& selected)
        {
            // Text sizes follow the process-wide window size, as after a change in the settings.
            const auto size = VnxGlobalDimensions::sizeForItemId (percent);
            VnxGlobalDimensions::get().width = size.width;
            VnxGlobalDimensions::get().height = size.height;
            GrovikControlAudioProcessorEditor::HardwareList units { { "GRVK000001", AvailableHardwareCommand::AvailableHardwareState::Available },
                                                                    { "GRVK000002", AvailableHardwareCommand::AvailableHardwareState::Claimed },
                                                                    { "GRVK000003", AvailableHardwareCommand::AvailableHardwareState::Available } };
            auto editor = std::make_unique<GrovikControlAudioProcessorEditor> (processor, processor.getPresetHandler(), listener,
                                                                               processor.getParameterState(), units, selected,
                                                                               processor.getMasterIpAddress(), size.width, size.height,
                                                                               registered, "-Init-", false);
            settle();
            // The panel is prepared off the message thread; a picture is taken once it is in.
            for (int i = 0; i < 500 && ! editor->getBackground().isComplete(); ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            return editor;
        }

        static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

        void write (GrovikControlAudioProcessorEditor& editor, const juce::String& name, std::optional<juce::Rectangle<int>> area = {})
        {
            // The waiting animation shows its first frame, whenever the picture is taken, so that
            // the same window always gives the same pixels.
            auto& waiting = editor.getLoadingDialog();
            waiting.stopTimer();
            waiting.currentFrame = 0;

            const auto file = folder.getChildFile (name + ".png");
            file.deleteFile();
            juce::FileOutputStream stream (file);
            juce::PNGImageFormat().writeImageToStream (editor.createComponentSnapshot (area.value_or (editor.getLocalBounds())), stream);
            std::cout << file.getFullPathName() << std::endl;
        }

        // Picks a unit in the selector as the user would.
        static void pick (GrovikControlAudioProcessorEditor& editor, const std::string& unit)
        {
            editor.getHardwareDropDown().setSelectedId (editor.getHardwareItemIds().at (unit), juce::sendNotificationSync);
            settle();
        }

        // "Waiting for Hub" with the second line naming where the link looks.
        void writeWaitingForHub (const std::string& target, const juce::String& name)
        {
            listener.target = target;
            auto editor = open (100, false, "GRVK000001");
            settle();
            if (editor->getLoadingDialog().detail.isEmpty())
                std::cerr << name << ": no second line" << std::endl;
            write (*editor, name);
            listener.target = "127.0.0.1, port 33017";
        }

        // An instance whose project names a unit that another client holds: it holds none and
        // waits for that one, and says so in the selector and the notice.
        void writeWaitingForHardware()
        {
            listener.held.clear();
            listener.waited = { "GRVK000002", EditorChangeListener::WaitedUnit::Why::ClaimedByAnother };
            auto editor = open (100, true, "");
            editor->setDialogState (PluginDialogState::WaitingForHardware);
            settle();
            write (*editor, "waiting-for-hardware");
            listener.held = "GRVK000001";
            listener.waited = {};
        }

        // Another client took the unit over: as the hub's notice reaches the window, with the
        // unit marked in the selector and nothing selected.
        void writeReclaimed()
        {
            auto editor = open (100, true, "GRVK000001");
            editor->notifyConnectionToHardwareLost ("GRVK000001", ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason::Reclaimed);
            settle();
            settle();
            write (*editor, "hardware-reclaimed");
        }

        // Picking a unit another client holds asks first.
        void writeTakeOverQuestion()
        {
            auto editor = open (100, true, "GRVK000001");
            pick (*editor, "GRVK000002");
            write (*editor, "take-over-question");
        }

        // A unit asked for and not answered yet is marked in the selector.
        void writeRequestedUnit()
        {
            listener.pending = "GRVK000003";
            auto editor = open (100, true, "GRVK000001");
            pick (*editor, "GRVK000003");
            write (*editor, "unit-requested");
            listener.pending.clear();
        }

        // The short notices under the selector when a pick does not take.
        void writeNotice (const juce::String& text, const juce::String& name)
        {
            auto editor = open (100, true, "GRVK000001");
            editor->getNoticeBanner().show (text);
            settle();
            write (*editor, name);
        }

        // The question "Ask" puts over the panel, made by the processor itself from a unit that
        // differs on a few controls.
        void writeRecallQuestion()
        {
            const std::pair<int, uint16_t> unitValues[] = { { 5, 1 }, { 14, 9 }, { 17, 4 }, { 18, 6 }, { 19, 2 }, { 20, 3 }, { 21, 96 } };
            UnitSession::Question question;
            question.unit = "GRVK000001";
            for (size_t id = 0; id < question.project.size(); ++id)
            {
                auto& parameter = *processor.getParameterState().getParameter (juce::String ((int) id));
                question.project[id] = ParameterMapping::hardwareValueFromNormalised (parameter, parameter.getValue());
            }
            question.unitValues = question.project;
            for (const auto& [id, unitValue] : unitValues)
                question.unitValues[(size_t) id] = unitValue;
            auto content = processor.recallQuestionContent (question);
            content.note = "unit as last seen here at 14:02"; // the same words on every day the guide is drawn

            auto editor = open (100, true, "GRVK000001");
            editor->showRecallQuestion (content);
            settle();
            write (*editor, "recall-question");
        }

        // The settings dialog: a remote hub by name that is not found, and "Ask first" chosen.
        void writeSettingsRemoteHost()
        {
            listener.problem = "Cannot find host 'studio-hub'";
            auto editor = open (100, true, "GRVK000001");
            editor->getSettingsButton().triggerClick();
            settle();
            auto& dialog = editor->getSettingsDialog();
            dialog.hubLocationBox.setSelectedItemIndex (1, juce::sendNotificationSync);
            dialog.ipAddressEditor.setText ("studio-hub", true);
            dialog.projectRecallBox.setSelectedId (VnxSettingsDialog::ProjectRecallAskId, juce::sendNotificationSync);
            settle();
            write (*editor, "settings-remote-host");
            listener.problem.clear();
        }

        // The session overview of a mix with several units (lines as the processor gives them).
        void writeSessionView()
        {
            auto editor = open (100, true, "GRVK000001");
            auto& view = editor->getSessionView();
            view.rows = [] {
                std::vector<VnxSessionView::Row> rows { { "Bass", "GRVK000003", "held", "Bass/Deep", "matches" },
                                                        { "Drum Bus", "GRVK000002", "question standing", "-Init-", "differs" },
                                                        { "Lead Vocal", "GRVK000001", "held", "Vocals/Lead Comp*", "matches" },
                                                        { "Overheads L", "GRVK000005", "held", "Drums/Overheads", "matches" },
                                                        { "Overheads R", "GRVK000006", "held", "Drums/Overheads", "matches" },
                                                        { "Room", "GRVK000004", "waiting for the unit", "-Init-", "not known" } };
                rows[3].link = rows[4].link = "Group 1"; // a stereo pair
                return rows;
            };
            view.setVisible (true);
            settle();
            write (*editor, "session-view");
        }

        // The top bar of an instance linked to another as a stereo pair.
        void writeLinkedTopBar()
        {
            listener.group = 1;
            auto editor = open (100, true, "GRVK000001");
            write (*editor, "link-choice", editor->getLocalBounds().withHeight (34));
            listener.group = 0;
        }

        // The preset bar while B is compared with A, after a change that can be taken back.
        void writeComparedTopBar()
        {
            listener.active = "B";
            listener.undoable = true;
            auto editor = open (100, true, "GRVK000001");
            write (*editor, "compare-undo", editor->getLocalBounds().withHeight (34));
            listener.active = "A";
            listener.undoable = false;
        }

        // A recall sheet of a set-up unit, as the preset bar's export writes it (with a unit and a
        // track that only a hub and a host could otherwise give).
        void writeRecallSheet()
        {
            const std::pair<const char*, float> values[] = { { "11", 2 }, { "12", 1 }, { "13", 4 }, { "14", 8 }, { "15", 1 }, { "21", 96 }, { "5", 1 }, { "18", 4 }, { "19", 2 }, { "16", 1 }, { "17", 3 }, { "10", 1 }, { "20", 3 } };
            for (const auto& [id, value] : values)
                if (auto* parameter = processor.getParameterState().getParameter (id))
                    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

            VnxPanelPreparation::Lease lease;
            auto panel = lease.panelAt (GrovikRecallSheet::PanelWidth, GrovikRecallSheet::PanelHeight);
            for (int i = 0; i < 3000 && ! panel.isValid(); ++i)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
                panel = lease.panelAt (GrovikRecallSheet::PanelWidth, GrovikRecallSheet::PanelHeight);
            }

            // The guide's sample date, so that the picture is the same on every day it is drawn.
            const juce::Time date (2024, 4, 1, 14, 12, 47, 0, true);
            const GrovikRecallSheet::Header header { "GRVK000001", "Vocals/Lead Comp", true, "Lead Vocal", date };
            const auto file = folder.getChildFile ("recall-sheet.png");
            const auto error = GrovikRecallSheet::writeFiles (GrovikRecallSheet::render (processor, header, panel),
                                                              GrovikRecallSheet::text (processor.getParameterState(), header), file);
            std::cout << (error.isEmpty() ? file.getFullPathName() : "recall sheet: " + error) << std::endl;
        }
    };
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Renderer renderer;
    renderer.folder = juce::File (argc > 1 ? juce::String (argv[1]) : juce::String (GROVIK_DEFAULT_OUTPUT));
    renderer.folder.createDirectory();

    renderer.writeSessionView();
    renderer.writeLinkedTopBar();
    renderer.writeComparedTopBar();

    for (const auto& choice : VnxGlobalDimensions::Choices)
    {
        auto editor = renderer.open (choice.itemId, true, "GRVK000001");
        renderer.write (*editor, "size-" + juce::String (choice.itemId));
    }

    const std::pair<PluginDialogState, const char*> states[] = {
        { PluginDialogState::WaitingForHub, "waiting-for-hub" },
        { PluginDialogState::HardwareDisconnected, "hardware-disconnected" },
        { PluginDialogState::HardwareConnectionFailed, "hardware-connection-failed" },
    };
    for (const auto& [state, name] : states)
    {
        auto editor = renderer.open (100, true, "GRVK000001");
        editor->setDialogState (state);
        Renderer::settle();
        renderer.write (*editor, name);
    }
    {
        auto editor = renderer.open (100, true, "GRVK000001");
        editor->hardwareChanged ("GRVK000001", AvailableHardwareCommand::AvailableHardwareState::Removed);
        renderer.write (*editor, "hardware-removed");
    }
    {
        auto editor = renderer.open (100, true, "GRVK000001");
        editor->getSettingsButton().triggerClick();
        Renderer::settle();
        auto& dialog = editor->getSettingsDialog();
        dialog.hubLocationBox.setSelectedItemIndex (1, juce::sendNotificationSync);
        dialog.ipAddressEditor.setText ("300.1.1.1", true);
        Renderer::settle();
        renderer.write (*editor, "settings-remote-invalid");
    }
    renderer.writeWaitingForHardware();
    renderer.writeReclaimed();
    renderer.writeWaitingForHub ("studio-hub, port 33017", "waiting-for-hub-remote");
    renderer.writeTakeOverQuestion();
    renderer.writeRequestedUnit();
    renderer.writeNotice (GrovikControlAudioProcessorEditor::refusedNotice ("GRVK000003", "GRVK000001"), "notice-refused");
    renderer.writeNotice (GrovikControlAudioProcessorEditor::unansweredNotice ("GRVK000003", "GRVK000001"), "notice-unanswered");
    renderer.writeSettingsRemoteHost();
    renderer.writeRecallQuestion(); // before the recall sheet, which sets values of its own
    renderer.writeRecallSheet();
    return 0;
}
