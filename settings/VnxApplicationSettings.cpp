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

    struct Inspection
    {
        FileKind kind;
        BoundedFileReader::Refusal refusal = BoundedFileReader::Refusal::None;
    };

    // What lies at the settings file's place; only the first three kinds go to the framework.
    Inspection inspectSettingsFile (const juce::File& file)
    {
        const auto result = BoundedFileReader::read (file, VnxApplicationSettings::MaxFileBytes);
        if (result.outcome == BoundedFileReader::Outcome::Missing)
            return { FileKind::Nothing };
        if (result.outcome != BoundedFileReader::Outcome::Read)
            return { FileKind::Refused, result.refusal };
        if (result.data.isEmpty())
            return { FileKind::Empty };

        const auto xml = juce::parseXML (result.data.toString());
        return { xml != nullptr && xml->hasTagName ("PROPERTIES") ? FileKind::Properties : FileKind::Garbled };
    }

    juce::String describe (BoundedFileReader::Refusal refusal)
    {
        switch (refusal)
        {
            case BoundedFileReader::Refusal::NotRegularFile: return "not a regular file";
            case BoundedFileReader::Refusal::TooLarge: return "larger than " + juce::String (VnxApplicationSettings::MaxFileBytes / 1024) + " kB";
            case BoundedFileReader::Refusal::None:
            case BoundedFileReader::Refusal::Unreadable: break;
        }
        return "cannot be read";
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

juce::File VnxApplicationSettings::settingsFile()
{
#if JUCE_WINDOWS
    // As on Linux: "Vinnex Pro Audio" in the home (profile) folder, which the command-line
    // client's SettingsFileValues::settingsFilePath also names.
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (JucePlugin_Manufacturer)
        .getChildFile (juce::String (JucePlugin_Name) + ".xml");
#else
    return storageOptions().getDefaultFile();
#endif
}

void VnxApplicationSettings::openUserFile()
{
    const juce::ScopedLock sl (fileLock);
    if (userFile == nullptr)
    {
        auto options = storageOptions();
        const auto file = settingsFile();

        // The framework reads the file only after it has been looked at here: it would wait
        // forever on a pipe, and its read slows with the square of the number of entries.
        const auto inspection = inspectSettingsFile (file);
        const auto kind = inspection.kind;
        // A garbled file is read as no settings and written over by the first save, as a
        // missing one is created: a half-written file must not keep every change from being
        // stored.
        savedToDisk = kind != FileKind::Refused;
        notSavedReason = savedToDisk ? juce::String() : describe (inspection.refusal);
        if (savedToDisk)
            userFile = std::make_unique<juce::PropertiesFile> (file, options);

        if (kind == FileKind::Properties && ! userFile->isValidFile())
        {
            savedToDisk = false; // changed under our feet since: leave it alone
            notSavedReason = describe (BoundedFileReader::Refusal::Unreadable);
        }

        fileRefused = ! savedToDisk;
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
    if (userFile == nullptr || fileRefused)
        return userFile == nullptr || userFile->saveIfNeeded();

    savedToDisk = userFile->saveIfNeeded();
    notSavedReason = savedToDisk ? juce::String() : "cannot be written";
    return savedToDisk;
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

juce::String VnxApplicationSettings::whyNotSavedToDisk()
{
    const juce::ScopedLock sl (fileLock);
    getUserSettings();
    return savedToDisk ? juce::String() : notSavedReason;
}

void VnxApplicationSettings::loadSettings()
{
    get().openUserFile();
}

void VnxApplicationSettings::reload()
{
    auto& settings = get();
    const juce::ScopedLock sl (settings.fileLock);

    // Values that live in memory only are the user's choices until the host quits: they are
    // not dropped for a file that still cannot hold them.
    if (settings.userFile != nullptr && ! settings.savedToDisk)
    {
        const bool stillRefused = settings.fileRefused && inspectSettingsFile (settingsFile()).kind == FileKind::Refused;
        if (stillRefused || (! settings.fileRefused && ! settings.saveIfNeeded()))
            return;
    }

    // A refused file that has since been put right gets the changes made meanwhile.
    const auto sessionChanges = settings.userFile != nullptr && settings.fileRefused ? settings.userFile->getAllProperties() : juce::StringPairArray();

    settings.closeFiles();
    settings.openUserFile();
    for (const auto& key : sessionChanges.getAllKeys())
        settings.userFile->setValue (key, sessionChanges[key]);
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
