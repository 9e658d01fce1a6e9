#include "plugin/GrovikUnitRecall.h"

#include "plugin/PluginProcessor.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxPresetHandler.h"

#include <mutex>

namespace
{
    std::filesystem::path toPath (const juce::File& file)
    {
        return std::filesystem::path (file.getFullPathName().toStdString());
    }
} // namespace

std::shared_ptr<GrovikUnitRecall> GrovikUnitRecall::acquire()
{
    static std::mutex lock;
    static std::weak_ptr<GrovikUnitRecall> current;

    const std::lock_guard guard (lock);
    if (auto existing = current.lock())
        return existing;

    const auto settingsFolder = VnxApplicationSettings::storageOptions().getDefaultFile().getParentDirectory();
    const auto presetFolder = VnxPresetHandler::DefaultDirectory();
    auto made = std::make_shared<GrovikUnitRecall> (toPath (settingsFolder.getChildFile (UnitsFolderName)),
                                                    toPath (presetFolder) / EarlierSettingsFolder::FolderName);
    current = made;
    return made;
}

GrovikUnitRecall::GrovikUnitRecall (const std::filesystem::path& unitsFolder, const std::filesystem::path& earlierSettingsFolder)
    : store (unitsFolder)
    , earlierSettings (earlierSettingsFolder)
    , writer ([this] (const std::string& unitId, const UnitSnapshot& snapshot) {
        std::error_code error;
        std::filesystem::create_directories (store.getFolder(), error);
        store.write (unitId, snapshot);
    })
{
}

GrovikUnitRecall::~GrovikUnitRecall()
{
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
    if (latest && (! stored || latest->timeMs >= stored->timeMs))
        return latest;
    return stored;
}

void GrovikUnitRecall::remember (const std::string& unitId, const Values& values)
{
    writer.rememberUnit (unitId, { values, nowMs() });
}

void GrovikUnitRecall::keepEarlierSetting (const std::string& unitId, const std::string& cause, const Values& values)
{
    // Taken now, written later: the send that follows is never delayed.
    writer.post ([this, unitId, cause, values, time = nowMs(), text = presetText (values).toStdString()] {
        earlierSettings.keep (unitId, cause, time, values, text);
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

std::int64_t GrovikUnitRecall::nowMs()
{
    return juce::Time::currentTimeMillis();
}
