/*
 * Turns the live plug-in instances into a folder of numbered pictures and one joint text file. An
 * Export owns a Job whose timer polls the panel lease; once the lease yields a valid picture, the
 * Job gathers the instances, calls write and passes its error text to the completion.
 * GrovikRecallSheet draws each picture and words its notes, while the numbering, the partial
 * folder and the clean-up after an error are handled here.
 */
#include "plugin/GrovikSessionSheet.h"

#include "plugin/PluginProcessor.h"
#include "plugin/TextConversion.h"
#include "ui/VnxPanelPreparation.h"

namespace GrovikSessionSheet
{
    juce::String pictureFileName (int number, const juce::String& trackName, const juce::String& unitId)
    {
        auto name = GrovikRecallSheet::safeFileNamePart (trackName);
        if (name.isEmpty())
            name = GrovikRecallSheet::safeFileNamePart (unitId);
        // Two digits are a minimum that keeps files in order when sorted by name: 7 gives "07",
        // 100 stays "100". With both names empty the file is just "07.png".
        return juce::String (number).paddedLeft ('0', 2) + (name.isEmpty() ? juce::String() : " " + name) + ".png";
    }

    std::vector<juce::WeakReference<GrovikControlAudioProcessor>> instancesByTrack()
    {
        return GrovikControlAudioProcessor::instancesByTrack();
    }

    juce::String write (const std::vector<juce::WeakReference<GrovikControlAudioProcessor>>& instances, const juce::Image& panel,
                        const juce::File& folder, juce::Time time)
    {
        // A root or empty path has no name to build the hidden sibling from. The parent must exist
        // already, because createDirectory would otherwise make the missing folders above it too.
        if (folder.getFileName().isEmpty() || ! folder.getParentDirectory().isDirectory())
            return "The folder \"" + folder.getParentDirectory().getFullPathName() + "\" does not exist.";
        if (folder.exists())
            return "\"" + folder.getFullPathName() + "\" exists already.";

        // Made whole under a hidden name beside it, then renamed into place.
        const auto building = folder.getSiblingFile ("." + folder.getFileName() + ".partial");
        // Pictures left by a run that was cut short would otherwise end up in this session.
        building.deleteRecursively();
        if (! building.createDirectory())
            return "Could not make the folder \"" + folder.getFullPathName() + "\".";

        juce::StringArray notes;
        int number = 0;
        for (const auto& weak : instances)
        {
            auto* processor = weak.get();
            // Skipped before the number is raised, so a vanished instance leaves no gap in the
            // numbering.
            if (processor == nullptr)
                continue;
            const auto track = processor->getTrackName();
            const auto header = GrovikRecallSheet::headerFor (*processor, track, time);
            const auto file = building.getChildFile (pictureFileName (++number, track, header.unitId));
            if (auto error = GrovikRecallSheet::writePicture (file, GrovikRecallSheet::render (*processor, header, panel)); error.isNotEmpty())
            {
                building.deleteRecursively();
                return error;
            }
            notes.add ("== " + file.getFileNameWithoutExtension() + "\n" + GrovikRecallSheet::text (processor->getParameterState(), header));
        }

        // The rename is tried only once the notes are written. An empty error inside this branch
        // therefore means that the rename failed.
        if (auto error = GrovikRecallSheet::writeNotes (building.getChildFile (TextFileName), notes.joinIntoString ("\n")); error.isNotEmpty() || ! building.moveFileTo (folder))
        {
            building.deleteRecursively();
            return error.isNotEmpty() ? error : "Could not write \"" + folder.getFullPathName() + "\".";
        }
        return {};
    }

    struct Export::Job : private juce::Timer
    {
        Job (const juce::File& target, GrovikRecallSheet::Completion completion)
            : folder (target)
            , done (std::move (completion))
        {
            lease.prepare();
            startTimer (PollMs); // the first look comes after the constructor has returned
        }

        ~Job() override { stopTimer(); }

        bool finished() const { return done == nullptr; }

    private:
        void timerCallback() override
        {
            const auto panel = lease.panelAt (GrovikRecallSheet::PanelWidth, GrovikRecallSheet::PanelHeight);
            if (! panel.isValid())
            {
                // Unsigned subtraction keeps the elapsed time right when the millisecond counter
                // wraps round.
                if (juce::Time::getMillisecondCounter() - startedAt > TimeoutMs)
                    finish ("The panel picture could not be prepared.");
                return;
            }
            // The instances are listed only now, so those added or removed during the wait are
            // counted correctly.
            finish (write (instancesByTrack(), panel, folder));
        }

        void finish (const juce::String& error)
        {
            stopTimer();
            // Emptying done first makes isFinished true inside the completion and rules out a
            // second call. No member is used after the call, so the completion may destroy the
            // Export.
            if (const auto completion = std::exchange (done, nullptr))
                completion (error.isEmpty(), error);
        }

        static constexpr int PollMs = 20;
        static constexpr juce::uint32 TimeoutMs = 60000;

        const juce::File folder;
        GrovikRecallSheet::Completion done;
        VnxPanelPreparation::Lease lease;
        const juce::uint32 startedAt = juce::Time::getMillisecondCounter();
    };

    Export::Export (const juce::File& folder, GrovikRecallSheet::Completion done)
        : job (std::make_unique<Job> (folder, std::move (done)))
    {
    }

    // Defined here because unique_ptr needs the complete Job to delete it.
    Export::~Export() = default;

    bool Export::isFinished() const
    {
        return job->finished();
    }
} // namespace GrovikSessionSheet
