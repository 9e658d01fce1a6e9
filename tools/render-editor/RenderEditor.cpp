// Renders the plug-in window to PNG files: every window size, every notice of the waiting
// overlay, the settings dialog with "Remote" and a wrong address, and a recall sheet.
//
//   render-editor [output folder]
#include "plugin/GrovikRecallSheet.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "ui/VnxGlobalDimensions.h"
#include "ui/VnxPanelPreparation.h"

#include <iostream>

namespace
{
    struct Renderer
    {
        juce::File folder;
        GrovikControlAudioProcessor processor;
        struct Listener : EditorChangeListener
        {
            void currentEditorIsBeingDeleted() override {}
            void hardwareSelectionChanged (const std::string&) override {}
        } listener;

        std::unique_ptr<GrovikControlAudioProcessorEditor> open (int percent, bool registered, const std::string& selected)
        {
            // Text sizes follow the process-wide window size, as after a change in the settings.
            const auto size = VnxGlobalDimensions::sizeForItemId (percent);
            VnxGlobalDimensions::get().width = size.width;
            VnxGlobalDimensions::get().height = size.height;
            GrovikControlAudioProcessorEditor::HardwareList units { { "GRVK000001", AvailableHardwareCommand::AvailableHardwareState::Available },
                                                                    { "GRVK000002", AvailableHardwareCommand::AvailableHardwareState::Claimed } };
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

        void write (juce::Component& component, const juce::String& name)
        {
            const auto file = folder.getChildFile (name + ".png");
            file.deleteFile();
            juce::FileOutputStream stream (file);
            juce::PNGImageFormat().writeImageToStream (component.createComponentSnapshot (component.getLocalBounds()), stream);
            std::cout << file.getFullPathName() << std::endl;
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

            const GrovikRecallSheet::Header header { "GRVK000001", "Vocals/Lead Comp", true, "Lead Vocal", juce::Time::getCurrentTime() };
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

    for (const auto& choice : VnxGlobalDimensions::Choices)
    {
        auto editor = renderer.open (choice.itemId, true, "GRVK000001");
        renderer.write (*editor, "size-" + juce::String (choice.itemId));
    }

    const std::pair<PluginDialogState, const char*> states[] = {
        { PluginDialogState::WaitingForHub, "waiting-for-hub" },
        { PluginDialogState::WaitingForHardware, "waiting-for-hardware" },
        { PluginDialogState::HardwareDisconnected, "hardware-disconnected" },
        { PluginDialogState::HardwareReclaimed, "hardware-reclaimed" },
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
    renderer.writeRecallSheet();
    return 0;
}
