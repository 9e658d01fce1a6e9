#pragma once

#include "settings/FileLimits.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The per-user settings file ("Grovik Control.xml" in the "Vinnex Pro Audio" folder), shared by
// every plug-in instance in the process. Writes are saved by the framework 3 s later, or when
// the object goes at shutdown.
//
// It holds the per-user juce::PropertiesFile itself rather than through ApplicationProperties, so
// that it decides what is opened: only a regular file within MaxFileBytes. Anything else in its
// place (a pipe, a device, a link to one, a huge or unreadable file) gives the defaults and is
// never written over, so nothing of the user's is lost; changes then last for the session only.
// A small regular file that does not parse gives the defaults and is replaced by the first save,
// as a missing file is created. The file common to all users is never opened.
class VnxApplicationSettings : private juce::DeletedAtShutdown
{
public:
    // A real file holds three short values (about 250 bytes). The bound keeps a read, whose cost
    // grows with the square of the number of entries, within a millisecond or so.
    static constexpr size_t MaxFileBytes = FileLimits::MaxSettingsBytes;

    // The process-wide instance; the first call creates it and reads the file.
    static VnxApplicationSettings& get();

    // Applies the storage options, opens (reads) the per-user file and saves pending changes.
    static void loadSettings();

    // Discards the open file and reads it again, to see what other instances have stored. While
    // the values live in memory only (see whyNotSavedToDisk) and the file still cannot hold
    // them, they are kept instead.
    static void reload();

    // Ignores an empty key; stores the value and marks the file as changed otherwise.
    static void setValue (const juce::String& key, const juce::String& value);

    // The value stored under key (matched without regard to case), or fallback when absent.
    // Safe on any thread, also while another thread reloads the file.
    static juce::String getValue (const juce::String& key, const juce::String& fallback);

    static juce::PropertiesFile::Options storageOptions();

    // Where the file is: "Vinnex Pro Audio" in the home folder (on macOS in Application Support;
    // on Windows in the user's profile folder too, beside the unit memory, not in AppData).
    static juce::File settingsFile();

    // The open per-user file (opened on first use).
    juce::PropertiesFile* getUserSettings();

    // Writes pending changes; true when there were none or they were written. A failed write
    // leaves the values in memory only, until a later write succeeds.
    bool saveIfNeeded();

    // Saves pending changes and lets the file go; the next use reads it again.
    void closeFiles();

    // False while the file on disk was refused or could not be written: values then live in
    // memory only.
    bool isSavedToDisk();

    // Why values live in memory only, in a few words ("not a regular file", "larger than 8 kB",
    // "cannot be read", "cannot be written"); empty while they are saved to disk.
    juce::String whyNotSavedToDisk();

    JUCE_DECLARE_SINGLETON (VnxApplicationSettings, false)

private:
    VnxApplicationSettings();
    ~VnxApplicationSettings() override;

    void openUserFile();

    // Serialises opening and discarding the file against readers on other threads.
    juce::CriticalSection fileLock;
    std::unique_ptr<juce::PropertiesFile> userFile;
    bool savedToDisk = true;
    bool fileRefused = false; // what lies at the file's place is not to be read nor written
    juce::String notSavedReason;
};
