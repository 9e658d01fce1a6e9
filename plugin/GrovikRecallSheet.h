#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class GrovikControlAudioProcessor;

// A record of one instance's settings that lives outside the host's project: a picture of the
// panel as the window draws it at 100 % with a strip of notes below it, and the same notes as
// plain text (for a ".txt" beside the picture and for the clipboard). The notes name the unit,
// the time, the preset and the host's track, and list the 22 controls by panel section in the
// panel's markings ("30 ms"); the text adds each knob's step, for whoever sets a unit by hand.
namespace GrovikRecallSheet
{
    // What the notes say besides the controls.
    struct Header
    {
        juce::String unitId;         // empty: no unit chosen
        juce::String presetName;     // empty: none
        bool presetModified = false; // shown as "*" after the name (PresetDisplayName)
        juce::String trackName;      // empty: the host has not told it
        juce::Time time;
        juce::String setting { "A" }; // the active one of the two settings (A/B)
    };

    // The instance's header now. The track name comes from the host (updateTrackProperties).
    Header headerFor (GrovikControlAudioProcessor& processor, const juce::String& trackName,
                      juce::Time time = juce::Time::getCurrentTime());

    // The panel's sections, left to right, each with its controls by control ID. Every one of
    // the 22 parameters appears exactly once.
    struct Section
    {
        const char* title;
        std::vector<int> controlIds;
    };
    const std::vector<Section>& sections();

    // "Threshold: -8.50 dB (step 96)", "Hard Bypass: On": the parameter's name, the panel's
    // marking for its value and, for a knob, the step.
    juce::String valueLine (const juce::RangedAudioParameter& parameter);

    // The notes as plain text, one line per control, sections under their titles.
    juce::String text (const juce::AudioProcessorValueTreeState& parameters, const Header& header);

    // The notes of this instance now: what "Copy Settings as Text" puts on the clipboard.
    juce::String settingsText (GrovikControlAudioProcessor& processor, const juce::String& trackName);

    // The sheet's picture: the panel at 1324 x 194 drawn by a window made for the purpose, with
    // no overlay, and the strip of notes below it. `panel` is the prepared panel picture at
    // 1324 x 194 (VnxPanelPreparation). Message thread; synchronous.
    juce::Image render (GrovikControlAudioProcessor& processor, const Header& header, const juce::Image& panel);

    constexpr int PanelWidth = 1324;
    constexpr int PanelHeight = 194;
    constexpr int StripHeight = 196;

    // The ".txt" written beside a sheet's picture.
    juce::File textFileFor (const juce::File& pngFile);

    // "<preset name> <unit ID> <date>.png", made safe for a file name: characters that cannot
    // stand in a file name on any system (path separators among them) become "-", so a preset
    // "Bass/Deep" gives "Bass-Deep GRVK000001 2024-05-01.png". Parts that are empty are left out.
    juce::String proposedFileName (const juce::String& presetName, const juce::String& unitId, juce::Time date);

    // Called once on the message thread: whether both files were written, and why not.
    using Completion = std::function<void (bool ok, const juce::String& error)>;

    // A recall sheet being made. It waits (without blocking the message thread) until the panel
    // picture is prepared, so that a sheet never shows the placeholder; then takes the values,
    // draws the picture and writes it to the PNG file and the text to textFileFor (pngFile),
    // each through a temporary file, so that a failure leaves neither behind. Destroying the
    // handle before it completes cancels the export without calling `done`.
    class Export
    {
    public:
        Export (GrovikControlAudioProcessor& processor, const juce::String& trackName, const juce::File& pngFile, Completion done);
        ~Export();

        bool isFinished() const;

        struct Job;

    private:
        std::unique_ptr<Job> job;

        JUCE_DECLARE_NON_COPYABLE (Export)
    };

    // Starts an export; `done` is never called before this returns. Keep the handle for as long
    // as the export may run (its owner must not outlive the processor). Message thread.
    [[nodiscard]] std::unique_ptr<Export> exportAsync (GrovikControlAudioProcessor& processor, const juce::String& trackName,
                                                       const juce::File& pngFile, Completion done);

    // Writes both files of a sheet as exportAsync does; returns an empty text or the error.
    juce::String writeFiles (const juce::Image& picture, const juce::String& notes, const juce::File& pngFile);

    // A text made safe as (part of) a file name on every system, as proposedFileName does.
    juce::String safeFileNamePart (const juce::String& text);

    // One file written whole, or an error: the picture as PNG, or the text as UTF-8.
    juce::String writePicture (const juce::File& file, const juce::Image& picture);
    juce::String writeNotes (const juce::File& file, const juce::String& notes);
} // namespace GrovikRecallSheet
