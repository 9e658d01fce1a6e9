#pragma once

#include "settings/PresetFolderScan.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

// The preset folder as the plug-in instances of one process see it. It is shared, so that a
// folder of thousands of presets is read once per process and not once per instance, and it
// does nothing until it is asked:
// - names() walks the folder as it is now and leaves out the files known not to parse; files
//   not seen before are read there for up to ListingReadBudgetMs, the rest on a background
//   thread, so that a later listing leaves out the broken ones among them too;
// - find() goes straight to the file a name stands for and reads only that one.
// Thread-safe. The background thread ends when the last handler lets the library go.
class VnxPresetLibrary
{
public:
    static constexpr double ListingReadBudgetMs = 10.0;

    // The library of this process, created when no instance holds one.
    static std::shared_ptr<VnxPresetLibrary> shared();

    explicit VnxPresetLibrary (const juce::File& root);
    ~VnxPresetLibrary();

    // The preset names under the folder, in walk order (duplicates possible).
    juce::StringArray names();

    // The parsed preset that a name stands for: the file of that name (ignoring case, then also
    // trimmed) in the folders of that name; nothing when there is none or it does not parse.
    std::unique_ptr<juce::XmlElement> find (const juce::String& name);

    // Records a file that was just written as a good preset.
    void remember (const juce::File& file);

    // Waits until the background thread has read every file of the last listing (tests).
    bool waitUntilIdle (int timeoutMs);

    static std::unique_ptr<juce::XmlElement> parse (const juce::File& file);

private:
    enum class Verdict
    {
        Unknown,
        Good,
        Broken
    };

    Verdict verdictFor (const juce::File& file, const PresetFolderScan::Stamp& stamp) const;
    void store (const juce::File& file, const PresetFolderScan::Stamp& stamp, bool good);
    std::unique_ptr<juce::XmlElement> findIn (const juce::File& folder, const juce::StringArray& parts, int index);
    void requestBackgroundRead();
    void run();

    struct Known
    {
        PresetFolderScan::Stamp stamp;
        bool good = false;
    };

    const juce::File root;
    mutable std::mutex lock; // guards everything below
    struct PathHash
    {
        size_t operator() (const juce::String& path) const noexcept { return path.hash(); }
    };
    std::unordered_map<juce::String, Known, PathHash> known; // by full path
    std::condition_variable wake;
    bool readRequested = false;
    bool reading = false;
    bool stopping = false;
    std::thread reader;
};
