#pragma once

#include "plugin/GrovikRecallSheet.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class GrovikControlAudioProcessor;

// The whole session on paper: one folder with the recall sheet's picture of every instance of
// this process, ordered by track name and named "<nn> <track name or unit ID>.png", and one text
// file "Session.txt" with every instance's notes in the same order. The folder is made complete
// under a hidden name beside its target and then renamed into place, so a failure leaves
// nothing half-written and an existing folder is never mixed with a new session.
namespace GrovikSessionSheet
{
    // "03 Lead Vocal.png": the number keeps duplicate or missing track names apart.
    juce::String pictureFileName (int number, const juce::String& trackName, const juce::String& unitId);

    inline const juce::String TextFileName { "Session.txt" };

    // The instances of this process by track name, then unit.
    std::vector<juce::WeakReference<GrovikControlAudioProcessor>> instancesByTrack();

    // Writes the folder now from a prepared panel picture at the sheet's size (message thread);
    // returns an empty text or the error. An instance gone meanwhile is left out.
    juce::String write (const std::vector<juce::WeakReference<GrovikControlAudioProcessor>>& instances, const juce::Image& panel,
                        const juce::File& folder, juce::Time time = juce::Time::getCurrentTime());

    // Waits (without blocking) for the panel picture, then writes; `done` runs once on the
    // message thread unless the handle is destroyed first.
    class Export
    {
    public:
        Export (const juce::File& folder, GrovikRecallSheet::Completion done);
        ~Export();
        bool isFinished() const;
        struct Job;

    private:
        std::unique_ptr<Job> job;
        JUCE_DECLARE_NON_COPYABLE (Export)
    };
} // namespace GrovikSessionSheet
