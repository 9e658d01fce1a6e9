#pragma once

#include "settings/VnxPresetHandlerListener.h"
#include "settings/VnxPresetLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <mutex>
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

// Names in the order the preset menu lists them: "-Init-" first, then without regard to case;
// of names differing only in case the first one stays.
juce::StringArray orderPresetNames (const juce::StringArray& names);

// Creates the preset folder (and its parents) when it is missing; a failure is not reported.
void CheckAndCreateFolderIfNotExists();

// The presets of one plug-in instance: the built-in init preset and every ".vpf" file of the
// preset folder. Construction reads nothing: the folder is read through the process's shared
// preset library when a list or a preset is asked for, so that a host creating many instances
// does not pay for a large folder each time. Lookups may come from any thread.
class VnxPresetHandler
{
public:
    static inline const juce::String InitPresetName { "-Init-" };
    static inline const juce::String PresetFileExtension { ".vpf" };

    // "Grovik Control" in "Vinnex Pro Audio" in the user's documents folder.
    static juce::File DefaultDirectory();

    // The built-in preset's text, made from the parameter table's defaults.
    static juce::String initPresetText();

    explicit VnxPresetHandler (juce::AudioProcessorValueTreeState& valueTreeState);

    void addListener (VnxPresetHandlerListener* listener);
    void removeListener (VnxPresetHandlerListener* listener);

    PresetLookupResult tryGetValuesForPresetFromName (const juce::String& name) const;

    // Applies a registered preset; an unknown name does nothing.
    void loadPreset (const juce::String& name);

    // Writes the current parameters to file and registers them under the file's preset name.
    // The preset extension is added when file lacks it (fileToSaveAs); a caller that must ask
    // before replacing a file asks about that one. Returns false, changing nothing, when the
    // file could not be written.
    bool savePreset (const juce::File& file);

    // The preset names as last read, "-Init-" first (orderPresetNames): no disk access, for
    // the message thread. Files found not to parse are left out.
    juce::StringArray getPresetNames() const;

    // Grows whenever getPresetNames() changes; cheap.
    uint64_t presetNamesVersion() const;

    // Has the library's thread read the folder again; returns at once. The library's
    // listeners hear when the names changed.
    void refreshPresetNames();

    // The preset names as the folder holds them now: walks it there and then, so not for the
    // message thread.
    juce::StringArray readPresetNames() const;

    // The file a preset chosen as file is saved to: file with the preset extension added when
    // it lacks it, so that the preset is listed and found again under the name shown.
    static juce::File fileToSaveAs (const juce::File& file);

    // The preset name a file inside the preset folder gets when it is saved ("Sub/New").
    static juce::String presetNameForFile (const juce::File& file);

    // The preset name a file found by the folder scan gets.
    static juce::String presetNameForScannedFile (const juce::File& file);

    VnxPresetLibrary& getLibrary() const { return *library; }

private:
    juce::AudioProcessorValueTreeState& valueTreeState;
    std::vector<VnxPresetHandlerListener*> listeners;
    const std::shared_ptr<VnxPresetLibrary> library;

    // Presets saved by this instance outside the preset folder, which no scan finds.
    mutable std::mutex savedElsewhereLock;
    std::map<juce::String, std::shared_ptr<const juce::XmlElement>, PresetNameOrder> savedElsewhere;
    uint64_t savedElsewhereChanges = 0;

    juce::StringArray withInitAndSavedElsewhere (const juce::StringArray& orderedNames) const;
};
