#include "settings/VnxApplicationSettings.h"

#include "settings/BoundedFileReader.h"

JUCE_IMPLEMENT_SINGLETON (VnxApplicationSettings)

namespace
{
    enum class FileKind
    {
        Nothing,    // no file yet
        Empty,      // holds nothing to lose
        Properties, // a small file whose XML has the properties file's root
        Garbled,    // a small regular file we cannot make sense of: defaults, replaced on save
        Refused     // anything else: not to be read, nor written over
    };

    // What lies at the settings file's place; only the first three go to the framework.
    FileKind inspectSettingsFile (const juce::File& file)
    {
        const auto result = BoundedFileReader::read (file, VnxApplicationSettings::MaxFileBytes);
        if (result.outcome == BoundedFileReader::Outcome::Missing)
            return FileKind::Nothing;
        if (result.outcome != BoundedFileReader::Outcome::Read)
            return FileKind::Refused;
        if (result.data.isEmpty())
            return FileKind::Empty;

        const auto xml = juce::parseXML (result.data.toString());
        return xml != nullptr && xml->hasTagName ("PROPERTIES") ? FileKind::Properties : FileKind::Garbled;
    }
} // namespace

VnxApplicationSettings::VnxApplicationSettings()
{
    openUserFile();
}

VnxApplicationSettings::~VnxApplicationSettings()
{
    closeFiles();
    clearSingletonInstance();
}

VnxApplicationSettings& VnxApplicationSettings::get()
{
    return *getInstance();
}

juce::PropertiesFile::Options VnxApplicationSettings::storageOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = "xml";
    options.folderName = JucePlugin_Manufacturer;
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
    if (userFile == nullptr)
    {
        auto options = storageOptions();
        const auto file = options.getDefaultFile();

        // The framework reads the file only after it has been looked at here: it would wait
        // forever on a pipe, and its read slows with the square of the number of entries.
        const auto kind = inspectSettingsFile (file);
        // A garbled file is read as no settings and written over by the first save, as a
        // missing one is created: a half-written file must not keep every change from being
        // stored.
        savedToDisk = kind != FileKind::Refused;
        if (savedToDisk)
            userFile = std::make_unique<juce::PropertiesFile> (file, options);

        if (kind == FileKind::Properties && ! userFile->isValidFile())
            savedToDisk = false; // changed under our feet since: leave it alone

        if (! savedToDisk)
        {
            options.doNotSave = true;
            userFile = std::make_unique<juce::PropertiesFile> (juce::File(), options);
        }
    }
    userFile->saveIfNeeded();
}

juce::PropertiesFile* VnxApplicationSettings::getUserSettings()
{
    const juce::ScopedLock sl (fileLock);
    if (userFile == nullptr)
        openUserFile();
    return userFile.get();
}

bool VnxApplicationSettings::saveIfNeeded()
{
    const juce::ScopedLock sl (fileLock);
    return userFile == nullptr || userFile->saveIfNeeded();
}

void VnxApplicationSettings::closeFiles()
{
    const juce::ScopedLock sl (fileLock);
    userFile.reset();
}

bool VnxApplicationSettings::isSavedToDisk()
{
    const juce::ScopedLock sl (fileLock);
    getUserSettings();
    return savedToDisk;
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
