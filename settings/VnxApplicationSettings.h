#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The per-user settings file ("Grovik Control.xml" in the "Vinnex Pro Audio" folder), shared by
// every plug-in instance in the process. Writes are saved by the framework 3 s later, or when
// the object goes at shutdown.
class VnxApplicationSettings : public juce::ApplicationProperties,
                               private juce::DeletedAtShutdown
{
public:
    // The process-wide instance; the first call creates it and reads the file.
    static VnxApplicationSettings& get();

    // Applies the storage options, opens (reads) the per-user file and saves pending changes.
    static void loadSettings();

    // Discards the open file and reads it again, to see what other instances have stored.
    static void reload();

    // Ignores an empty key; stores the value and marks the file as changed otherwise.
    static void setValue (const juce::String& key, const juce::String& value);

    // The value stored under key (matched without regard to case), or fallback when absent.
    // Safe on any thread, also while another thread reloads the file.
    static juce::String getValue (const juce::String& key, const juce::String& fallback);

    static juce::PropertiesFile::Options storageOptions();

    JUCE_DECLARE_SINGLETON (VnxApplicationSettings, false)

private:
    VnxApplicationSettings();
    ~VnxApplicationSettings() override;

    void openUserFile();

    // Serialises opening and discarding the file against readers on other threads.
    juce::CriticalSection fileLock;
};
