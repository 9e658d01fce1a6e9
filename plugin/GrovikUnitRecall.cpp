/*
 * Puts the unit memory, the earlier settings and the preset library behind one object shared by
 * the process. Values to remember and settings to keep both go to the same writer: the first reach
 * the store through the callback given in the constructor, the second run as jobs made by
 * postKeep. Reading compares what the writer was last handed with the file. The names of shown
 * presets sit apart in a static map with its own lock, so they can be reported without holding an
 * instance.
 */
#include "plugin/GrovikUnitRecall.h"

#include "plugin/PluginProcessor.h"
#include "settings/Utf8Path.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxPresetHandler.h"

#include <map>
#include <mutex>

namespace
{
    std::filesystem::path toPath (const juce::File& file)
    {
        return Utf8Path::fromUtf8 (file.getFullPathName().toStdString());
    }

    juce::File toFile (const std::filesystem::path& path)
    {
        return juce::File (juce::String::fromUTF8 (Utf8Path::toUtf8 (path).c_str()));
    }

    // The addresses serve only as keys and are never dereferenced. An entry stays until an empty
    // name is reported for its key.
    struct ShownPresets
    {
        std::mutex lock;
        std::map<const void*, std::string> byInstance;
    };

    ShownPresets& shownPresets()
    {
        static ShownPresets shown;
        return shown;
    }
} // namespace

std::shared_ptr<GrovikUnitRecall> GrovikUnitRecall::acquire()
{
    static std::mutex lock;
    static std::weak_ptr<GrovikUnitRecall> current;

    // Held until the new object is stored, so two threads arriving together cannot each make one
    // with its own writer. The weak pointer lets the object go with its last holder, and a later
    // call makes a fresh one.
    const std::lock_guard guard (lock);
    if (auto existing = current.lock())
        return existing;

    const auto settingsFolder = VnxApplicationSettings::settingsFile().getParentDirectory();
    const auto presetFolder = VnxPresetHandler::DefaultDirectory();
    auto made = std::make_shared<GrovikUnitRecall> (toPath (settingsFolder.getChildFile (UnitsFolderName)),
                                                    toPath (presetFolder) / EarlierSettingsFolder::FolderName, VnxPresetLibrary::shared());
    current = made;
    return made;
}

GrovikUnitRecall::GrovikUnitRecall (const std::filesystem::path& unitsFolder, const std::filesystem::path& earlierSettingsFolder,
                                    std::shared_ptr<VnxPresetLibrary> presetLibrary)
    : store (unitsFolder)
    , earlierSettings (earlierSettingsFolder)
    , library (std::move (presetLibrary))
    , writer ([this] (const std::string& unitId, const UnitSnapshot& snapshot) {
        // Made before each write, so a folder deleted while the plug-in runs comes back. The error
        // code overload keeps a failure here from throwing on the writer's thread.
        std::error_code error;
        std::filesystem::create_directories (store.getFolder(), error);
        // Older: another process sent later values, and the file holds them already.
        store.write (unitId, snapshot);
    })
{
}

GrovikUnitRecall::~GrovikUnitRecall()
{
    // Queued jobs and the callback reach the other members through this, so the writer stops while
    // they all still exist.
    writer.stop();
}

std::optional<UnitSnapshot> GrovikUnitRecall::latestMemory (const std::string& unitId) const
{
    return writer.latestHandedOver (unitId);
}

std::optional<UnitSnapshot> GrovikUnitRecall::readMemory (const std::string& unitId) const
{
    // Another process may have held the unit since this one did: the newer of the two counts.
    auto latest = writer.latestHandedOver (unitId);
    auto stored = store.read (unitId);
    // A tie goes to this process. Handed over at 2000, the values win against a file from 1500 or
    // 2000 and lose to one from 2500; with nothing handed over, the file's answer is returned even
    // if it is empty.
    if (latest && (! stored || latest->timeMs >= stored->timeMs))
        return latest;
    return stored;
}

void GrovikUnitRecall::remember (const std::string& unitId, const Values& values, std::int64_t timeMs)
{
    writer.rememberUnit (unitId, { values, timeMs });
}

void GrovikUnitRecall::remember (const std::string& unitId, const Values& values)
{
    remember (unitId, values, nowMs());
}

void GrovikUnitRecall::presetShown (const void* instance, const std::string& presetName)
{
    auto& shown = shownPresets();
    const std::lock_guard guard (shown.lock);
    if (presetName.empty())
        shown.byInstance.erase (instance);
    else
        shown.byInstance[instance] = presetName;
}

std::vector<std::string> GrovikUnitRecall::presetsShown()
{
    auto& shown = shownPresets();
    const std::lock_guard guard (shown.lock);
    // Copied out so that callers work without the lock. A name appears twice when two instances
    // show the same preset.
    std::vector<std::string> names;
    for (const auto& [instance, name] : shown.byInstance)
        names.push_back (name);
    return names;
}

void GrovikUnitRecall::keepEarlierSetting (const std::string& unitId, const std::string& cause, const Values& values)
{
    postKeep (unitId, cause, values, {});
}

void GrovikUnitRecall::keepEarlierSettingBeforePreset (const std::string& unitId, const std::string& presetName, const Values& values)
{
    // The preset about to load is named outright, so it is spared even if no preset bar has
    // reported it yet.
    postKeep (unitId, EarlierSettingsFolder::presetCause (presetName), values, { presetName });
}

// Both kinds of keep end here. If preset A is shown at the call and B when the job runs, both are
// spared. The job owns copies of the values, their text and the time, so later changes by the
// caller do not reach it.
void GrovikUnitRecall::postKeep (const std::string& unitId, const std::string& cause, const Values& values, std::vector<std::string> spared)
{
    // Spared: what is shown now and what is shown when the job runs, so that a preset picked
    // and left again in the meantime is not lost either.
    for (auto& name : presetsShown())
        spared.push_back (std::move (name));

    // Taken now, written later: the send that follows is never delayed.
    writer.post ([this, unitId, cause, values, spared = std::move (spared), time = nowMs(), text = presetText (values).toStdString()]() mutable {
        for (auto& name : presetsShown())
            spared.push_back (std::move (name));
        const auto result = earlierSettings.keep (unitId, cause, time, values, text, spared);

        // The menu lists the file at its next opening, without waiting for a walk of the folder.
        if (library == nullptr)
            return;
        // Done whatever the outcome, since files may have been pruned even if none was written.
        for (const auto& pruned : result.prunedFiles)
            library->forget (toFile (pruned));
        // Other outcomes have no new file to list.
        if (result.outcome == EarlierSettingsFolder::Outcome::Written)
            library->remember (toFile (result.file));
    });
}

void GrovikUnitRecall::flush()
{
    writer.flush();
}

bool GrovikUnitRecall::waitUntilIdle (std::chrono::milliseconds timeout)
{
    return writer.waitUntilIdle (timeout);
}

juce::String GrovikUnitRecall::presetText (const Values& values)
{
    // The parameter tree as a preset holds it, written as presets are written.
    juce::ValueTree tree ("Parameters");
    tree.setProperty ("version", GrovikControlAudioProcessor::Version, nullptr);
    // A value's position is its parameter ID: values[3] becomes a PARAM with id "3". Reordering
    // Values would therefore assign settings to the wrong controls.
    for (size_t id = 0; id < values.size(); ++id)
    {
        juce::ValueTree parameter ("PARAM");
        parameter.setProperty ("id", juce::String ((int) id), nullptr);
        parameter.setProperty ("value", (double) values[id], nullptr);
        tree.appendChild (parameter, nullptr);
    }

    const auto xml = tree.createXml();
    return xml != nullptr ? xml->toString() : juce::String();
}

// Wall clock time, because these stamps are compared with ones stored by other processes; a
// counter that starts with the process or the machine would not be comparable.
std::int64_t GrovikUnitRecall::nowMs()
{
    return juce::Time::currentTimeMillis();
}
