#include "settings/VnxApplicationSettings.h"

JUCE_IMPLEMENT_SINGLETON (VnxApplicationSettings)

VnxApplicationSettings::VnxApplicationSettings()
{
    openUserFile();
}

VnxApplicationSettings::~VnxApplicationSettings()
{
    clearSingletonInstance();
}

VnxApplicationSettings& VnxApplicationSettings::get()
{
    return *getInstance();
}

juce::PropertiesFile::Options VnxApplicationSettings::storageOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Grovik Control";
    options.filenameSuffix = "xml";
    options.folderName = "Vinnex Pro Audio";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

void VnxApplicationSettings::openUserFile()
{
    const juce::ScopedLock sl (fileLock);
    setStorageParameters (storageOptions());
    if (auto* file = getUserSettings())
        file->saveIfNeeded();
}

void VnxApplicationSettings::loadSettings()
{
    get().openUserFile();
}

void VnxApplicationSettings::reload()
{
    auto& settings = get();
    const juce::ScopedLock sl (settings.fileLock);
    settings.closeFiles();
    settings.openUserFile();
}

void VnxApplicationSettings::setValue (const juce::String& key, const juce::String& value)
{
    if (key.isEmpty())
        return;

    auto& settings = get();
    const juce::ScopedLock sl (settings.fileLock);
    // PropertySet::setValue leaves the file unchanged when the value is the same.
    settings.getUserSettings()->setValue (key, value);
}

juce::String VnxApplicationSettings::getValue (const juce::String& key, const juce::String& fallback)
{
    auto& settings = get();
    const juce::ScopedLock sl (settings.fileLock);
    return settings.getUserSettings()->getValue (key, fallback);
}
