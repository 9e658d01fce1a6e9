#include "plugin/PluginEditor.h"

#include "plugin/GrovikRecallSheet.h"
#include "plugin/LinkState.h"
#include "plugin/PluginProcessor.h"
#include "plugin/PresetDisplayName.h"
#include "plugin/TextConversion.h"

#include <memory>

// The preset menu's actions that need the processor: the recall sheet and the settings as text.
// The preset bar only knows that they were picked.

namespace
{
    // The host's name for the track, once the processor keeps it; empty until then.
    template <typename Processor>
    juce::String trackNameOf (Processor& processor)
    {
        if constexpr (requires { processor.getTrackName(); })
            return juce::String (processor.getTrackName());
        else
            return {};
    }

    // Beside the presets, so that sheets and presets of a studio are found together; the
    // documents folder when the preset folder has no parent yet.
    juce::File recallSheetFolder()
    {
        const auto presetParent = VnxPresetHandler::DefaultDirectory().getParentDirectory();
        return presetParent.isDirectory() ? presetParent : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    }

    // A name typed without ".png" gets it, so the picture opens as one.
    juce::File pngFileFor (const juce::File& chosen)
    {
        return chosen.hasFileExtension ("png") ? chosen : chosen.withFileExtension ("png");
    }

    const juce::String ExportErrorTitle { "Error" };
    const juce::String ExportBusyMessage { "A recall sheet is still being written. Please try again in a moment." };
    juce::String exportErrorMessage (const juce::String& reason) { return "The recall sheet could not be written: " + reason; }
    const juce::String ExportDoneTitle { "Session Recall Sheet" };
    juce::String exportDoneMessage (const juce::File& folder) { return "The session recall sheet was written to \"" + folder.getFullPathName() + "\"."; }

    juce::String statusText (UnitSession::Status status)
    {
        switch (status)
        {
            case UnitSession::Status::NoUnit: return "no unit chosen";
            case UnitSession::Status::WaitingForHub: return "waiting for the hub";
            case UnitSession::Status::WaitingForUnit: return "waiting for the unit";
            case UnitSession::Status::ClaimedByAnother: return "claimed by another client";
            case UnitSession::Status::QuestionStanding: return "question standing";
            case UnitSession::Status::Held: return "held";
        }
        return {};
    }

    // The session overview's lines, from every instance of this process; the line of `opener`
    // (the instance whose window shows the view) is marked.
    std::vector<VnxSessionView::Row> sessionViewRows (const juce::AudioProcessor* opener)
    {
        std::vector<VnxSessionView::Row> rows;
        for (const auto& instance : GrovikControlAudioProcessor::instancesByTrack())
        {
            auto* alive = instance.get();
            if (alive == nullptr)
                continue;
            const auto row = alive->getSessionRow();
            VnxSessionView::Row line;
            line.track = row.trackName.isNotEmpty() ? row.trackName : juce::String ("(no track name)");
            line.unit = row.unit.empty() ? juce::String ("-") : toJuceString (row.unit);
            line.state = statusText (row.status);
            line.preset = toJuceString (PresetDisplayName::text (row.presetName, row.presetModified)) + " (" + toJuceString (row.activeSetting) + ")";
            line.memory = ! row.differsFromMemory ? juce::String ("not known") : *row.differsFromMemory ? juce::String ("differs")
                                                                                                        : juce::String ("matches");
            line.instance = alive->getInstanceId();
            line.own = alive == opener;
            line.questionStanding = row.status == UnitSession::Status::QuestionStanding;
            if (LinkGroups::isGroup (row.linkGroup))
                line.link = LinkState::groupName (row.linkGroup);
            rows.push_back (line);
        }
        return rows;
    }

    // An answer given in the session view, to the instance whose line it was on.
    void answerFromSessionView (const juce::String& instanceId, bool sendProject)
    {
        for (const auto& instance : GrovikControlAudioProcessor::instancesByTrack())
            if (auto* alive = instance.get(); alive != nullptr && alive->getInstanceId() == instanceId)
                return alive->answerRecallQuestion (sendProject);
    }
} // namespace

void GrovikControlAudioProcessorEditor::exportSession (const juce::File& folder)
{
    // One session export at a time: replacing the handle would cancel the one under way.
    if (sessionSheetExport != nullptr && sessionSheetExport->isFinished() == false)
    {
        if (presetComponent.showError)
            presetComponent.showError (ExportErrorTitle, ExportBusyMessage);
        return;
    }
    sessionSheetExport = std::make_unique<GrovikSessionSheet::Export> (folder, [folder, safe = juce::Component::SafePointer<GrovikControlAudioProcessorEditor> (this)] (bool ok, const juce::String& error) {
        if (safe == nullptr)
            return;
        if (auto& show = safe->presetComponent.showError)
            show (ok ? ExportDoneTitle : ExportErrorTitle, ok ? exportDoneMessage (folder) : exportErrorMessage (error));
    });
}

void GrovikControlAudioProcessorEditor::showSessionView()
{
    sessionView.setAlwaysOnTop (true);
    sessionView.setVisible (true);
}

void GrovikControlAudioProcessorEditor::setupPresetMenuActions()
{
    sessionView.rows = [opener = &processor] { return sessionViewRows (opener); };
    sessionView.onAnswer = answerFromSessionView;
    sessionView.onExport = [this] {
        const auto proposed = recallSheetFolder().getChildFile ("Session " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M"));
        auto chooser = std::make_shared<juce::FileChooser> ("Export Session Recall Sheet", proposed, "", true);
        const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
        chooser->launchAsync (flags, [keepAlive = chooser, safe = juce::Component::SafePointer<GrovikControlAudioProcessorEditor> (this)] (const juce::FileChooser& c) mutable {
            juce::MessageManager::callAsync ([doomed = std::move (keepAlive)] {});
            const auto folder = c.getResult();
            if (folder.getFileName().isEmpty() || safe == nullptr)
                return;
            safe->exportSession (folder);
        });
    };
    presetComponent.onShowSession = [this] { showSessionView(); };

    presetComponent.onCopySettingsText = [this] {
        if (auto* grovik = dynamic_cast<GrovikControlAudioProcessor*> (&processor))
            juce::SystemClipboard::copyTextToClipboard (GrovikRecallSheet::settingsText (*grovik, trackNameOf (*grovik)));
    };

    presetComponent.onExportRecallSheet = [this] {
        auto* grovik = dynamic_cast<GrovikControlAudioProcessor*> (&processor);
        if (grovik == nullptr)
            return;

        const auto proposed = GrovikRecallSheet::proposedFileName (toJuceString (grovik->getCurrentPresetName()),
                                                                   toJuceString (grovik->getSelectedHardwareId()),
                                                                   juce::Time::getCurrentTime());
        auto chooser = std::make_shared<juce::FileChooser> ("Export Recall Sheet", recallSheetFolder().getChildFile (proposed), "*.png", true);

        // Writes the sheet, once the question about files that exist has been answered.
        const auto write = [safe = juce::Component::SafePointer<GrovikControlAudioProcessorEditor> (this)] (const juce::File& png) {
            auto* editor = safe.getComponent();
            if (editor == nullptr)
                return;
            auto* p = dynamic_cast<GrovikControlAudioProcessor*> (&editor->processor);
            if (p == nullptr)
                return;

            auto& bar = editor->presetComponent;
            if (editor->recallSheetExport != nullptr && ! editor->recallSheetExport->isFinished())
            {
                // Replacing the handle would cancel the earlier sheet without a word.
                if (bar.showError)
                    bar.showError (ExportErrorTitle, ExportBusyMessage);
                return;
            }

            editor->recallSheetExport = GrovikRecallSheet::exportAsync (*p, trackNameOf (*p), png, [safe] (bool ok, const juce::String& error) {
                if (ok || safe == nullptr)
                    return;
                if (auto& show = safe->presetComponent.showError)
                    show (ExportErrorTitle, exportErrorMessage (error));
            });
        };

        const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::warnAboutOverwriting;
        chooser->launchAsync (flags, [keepAlive = chooser, write, safe = juce::Component::SafePointer<GrovikControlAudioProcessorEditor> (this)] (const juce::FileChooser& c) mutable {
            // The chooser goes after its callback has returned, not inside its own call.
            juce::MessageManager::callAsync ([doomed = std::move (keepAlive)] {});

            const auto chosen = c.getResult();
            if (chosen.getFileName().isEmpty() || safe == nullptr)
                return; // cancelled, or the window closed meanwhile

            // The dialog asked about the file it returned; anything else that would be replaced
            // (the ".txt" beside it, or the picture when ".png" was added) is asked about here.
            const auto png = pngFileFor (chosen);
            const auto text = GrovikRecallSheet::textFileFor (png);
            juce::StringArray unasked;
            if (png != chosen && png.exists())
                unasked.add (png.getFileName());
            if (text.exists() && ! (png == chosen && png.exists()))
                unasked.add (text.getFileName());

            if (unasked.isEmpty())
                write (png);
            else
                safe->presetComponent.askToReplace (unasked, [write, png] { write (png); });
        });
    };
}
