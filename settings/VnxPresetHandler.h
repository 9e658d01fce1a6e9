#pragma once

#include "settings/VnxPresetHandlerListener.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <vector>

// What a lookup of a preset by name gives: its integer values by parameter ID and its tree.
struct PresetLookupResult
{
    bool found = false;
    std::map<juce::String, int> values;
    juce::ValueTree presetState;
};

// The init preset first, then the other names without regard to case.
bool comparePresetNames (const juce::String& a, const juce::String& b);

struct PresetNameOrder
{
    bool operator() (const juce::String& a, const juce::String& b) const { return comparePresetNames (a, b); }
};

// Creates the preset folder (and its parents) when it is missing; a failure is not reported.
void CheckAndCreateFolderIfNotExists();

// The presets of one plug-in instance: the built-in init preset and every ".vpf" file of the
// preset folder, read once at construction and kept in memory. Message thread; no lock.
class VnxPresetHandler
{
public:
    using PresetMap = std::map<juce::String, std::shared_ptr<juce::XmlElement>, PresetNameOrder>;

    static inline const juce::String InitPresetName { "-Init-" };
    static inline const juce::String PresetFileExtension { ".vpf" };

    // "Grovik Control" in "Vinnex Pro Audio" in the user's documents folder.
    static juce::File DefaultDirectory();

    explicit VnxPresetHandler (juce::AudioProcessorValueTreeState& valueTreeState);

    void addListener (VnxPresetHandlerListener* listener);
    void removeListener (VnxPresetHandlerListener* listener);

    PresetLookupResult tryGetValuesForPresetFromName (const juce::String& name) const;

    // Applies a registered preset; an unknown name does nothing.
    void loadPreset (const juce::String& name);

    // Writes the current parameters to file and registers them under the file's preset name.
    // Returns false, changing nothing, when the file could not be written.
    bool savePreset (const juce::File& file);

    const PresetMap& getPresets() const { return presets; }

    // The preset name a file inside the preset folder gets when it is saved ("Sub/New").
    static juce::String presetNameForFile (const juce::File& file);

    // The preset name a file found by the folder scan gets.
    static juce::String presetNameForScannedFile (const juce::File& file);

private:
    void registerPreset (const juce::String& name, const juce::XmlElement& element);

    juce::AudioProcessorValueTreeState& valueTreeState;
    std::vector<VnxPresetHandlerListener*> listeners;
    PresetMap presets;
};
