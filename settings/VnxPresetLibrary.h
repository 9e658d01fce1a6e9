#pragma once

#include "settings/PresetFolderScan.h"
#include "settings/VnxWorkerThread.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

// The preset folder as the plug-in instances of one process see it. It is shared, so that a
// folder of thousands of presets is read once per process and not once per instance, and it
// does nothing until it is asked:
// - listing() hands out the names last read, without touching the disk, so that a menu opens
//   at once on the message thread; refresh() has the library's own thread walk the folder and
//   read the files not seen before, and then tells the listeners when the names changed;
// - names() walks the folder there and then (not for the message thread) and leaves out the
//   files known not to parse; files not seen before are read there for up to
//   ListingReadBudgetMs, the rest on the background thread;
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

    // The names last read, in preset order (see orderPresetNames), without "-Init-"; version
    // grows whenever they change.
    struct Listing
    {
        juce::StringArray names;
        uint64_t version = 0;
    };
    Listing listing() const;
    uint64_t listingVersion() const;

    // Asks the background thread to read the folder again; returns at once.
    void refresh();

    // Walks the folder now and returns the preset names in walk order (duplicates possible).
    juce::StringArray names();

    // The parsed preset that a name stands for: the file of that name (ignoring case, then also
    // trimmed) in the folders of that name; nothing when there is none or it does not parse.
    std::unique_ptr<juce::XmlElement> find (const juce::String& name);

    // Records a file inside the folder that was just written as a good preset, and lists it.
    void remember (const juce::File& file);

    // Unlists a file inside the folder that was just deleted (by any thread).
    void forget (const juce::File& file);

    // Waits until the background thread has read every file of the last listing (tests).
    bool waitUntilIdle (int timeoutMs);

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The listing changed; on the library's thread or the thread that read the folder.
        virtual void presetListChanged() = 0;
    };
    void addListener (Listener* listener);
    // Once it returns, the listener is not being called and will not be.
    void removeListener (Listener* listener);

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
    void publish (const juce::StringArray& namesInWalkOrder);
    void tellListeners();
    void readInBackground (VnxWorkerThread::Lock& lock);
    juce::String nameOfFileInside (const juce::File& file) const;

    struct Known
    {
        PresetFolderScan::Stamp stamp;
        bool good = false;
    };

    const juce::File root;
    struct PathHash
    {
        size_t operator() (const juce::String& path) const noexcept { return path.hash(); }
    };
    // Guarded by reader.mutex:
    std::unordered_map<juce::String, Known, PathHash> known; // by full path
    Listing published;
    bool readRequested = false;
    bool reading = false;
    juce::StringArray rememberedWhileReading; // saved while a walk ran; listed whatever it found
    juce::StringArray forgottenWhileReading;  // deleted while a walk ran; unlisted whatever it found

    std::mutex listenerLock; // held while listeners are called
    std::vector<Listener*> listeners;

    mutable VnxWorkerThread reader { "Preset reader", [this] { return readRequested; }, [this] (auto& lock) { readInBackground (lock); } };
};
