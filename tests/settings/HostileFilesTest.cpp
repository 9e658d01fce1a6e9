#include "plugin/PluginProcessor.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxPresetHandler.h"
#include "settings/VnxSettingsConstants.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// Whatever sits where the plug-in's files should be, reading them must neither block nor run
// away: a hang here fails by the test runner's timeout.
namespace
{
    enum class Hostile
    {
        Fifo,
        HugeSparseFile,
        JustOverTheBound,
        LinkToDevZero,
        LinkToItself,
        Folder,
        Garbled,
        Unreadable
    };

    const char* describe (Hostile kind)
    {
        switch (kind)
        {
            case Hostile::Fifo: return "named pipe";
            case Hostile::HugeSparseFile: return "4 GB file";
            case Hostile::JustOverTheBound: return "one byte over the bound";
            case Hostile::LinkToDevZero: return "link to /dev/zero";
            case Hostile::LinkToItself: return "link to itself";
            case Hostile::Folder: return "folder";
            case Hostile::Garbled: return "garbled XML";
            case Hostile::Unreadable: return "unreadable";
        }
        return "?";
    }

    // Puts the hostile thing at path; validText is what a file of that kind would hold where
    // content matters. False when it cannot be made here (an unreadable file, as root).
    bool make (Hostile kind, const juce::File& file, size_t bound, const juce::String& validText)
    {
        const auto* path = file.getFullPathName().toRawUTF8();
        file.getParentDirectory().createDirectory();
        switch (kind)
        {
            case Hostile::Fifo:
                return ::mkfifo (path, 0600) == 0;
            case Hostile::HugeSparseFile:
                return file.create() && ::truncate (path, (off_t) 4 << 30) == 0;
            case Hostile::JustOverTheBound:
            {
                auto text = validText;
                while (text.getNumBytesAsUTF8() <= bound)
                    text = text.replace ("</", "<!-- padding padding padding padding padding -->\n</");
                return file.replaceWithText (text, false, false, "\n");
            }
            case Hostile::LinkToDevZero:
                return ::symlink ("/dev/zero", path) == 0;
            case Hostile::LinkToItself:
                return ::symlink (path, path) == 0;
            case Hostile::Folder:
                return file.createDirectory();
            case Hostile::Garbled:
                return file.replaceWithText (validText.dropLastCharacters (validText.length() / 2));
            case Hostile::Unreadable:
                return ::geteuid() != 0 && file.replaceWithText (validText) && ::chmod (path, 0) == 0;
        }
        return false;
    }

    // What the thing is, to tell that nothing was written over it.
    juce::String fingerprint (const juce::File& file)
    {
        struct stat info;
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return "gone";
        juce::String print;
        print << (int) (info.st_mode & S_IFMT) << "/" << (juce::int64) info.st_size << "/" << (juce::int64) info.st_ino;
        if (S_ISREG (info.st_mode) && info.st_size < 100000)
            print << "/" << file.loadFileAsString();
        return print;
    }

    const Hostile AllKinds[] = { Hostile::Fifo, Hostile::HugeSparseFile, Hostile::JustOverTheBound, Hostile::LinkToDevZero,
                                 Hostile::LinkToItself, Hostile::Folder, Hostile::Garbled, Hostile::Unreadable };

    // What the settings dialog is told about each.
    juce::String reasonRefused (Hostile kind)
    {
        switch (kind)
        {
            case Hostile::HugeSparseFile:
            case Hostile::JustOverTheBound: return "larger than 8 kB";
            case Hostile::Unreadable: return "cannot be read";
            default: return "not a regular file";
        }
    }

    // A garbled settings file is small and regular: it is replaced by the first save instead.
    const Hostile SettingsKindsLeftAlone[] = { Hostile::Fifo, Hostile::HugeSparseFile, Hostile::JustOverTheBound, Hostile::LinkToDevZero,
                                               Hostile::LinkToItself, Hostile::Folder, Hostile::Unreadable };

    const char* const ValidSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="MasterIpAddress" val="10.9.8.7"/>
</PROPERTIES>
)";

    const char* const ValidPreset = R"(<?xml version="1.0" encoding="UTF-8"?>
<Parameters version="1.2.2"><PARAM id="14" value="9.0"/></Parameters>
)";
} // namespace

TEST (HostileSettingsFile, GivesTheDefaultsAndIsNeverWrittenOver)
{
    const auto file = TestSupport::settingsFile();
    for (const auto kind : SettingsKindsLeftAlone)
    {
        SCOPED_TRACE (describe (kind));
        VnxApplicationSettings::get().closeFiles();
        file.deleteRecursively();
        if (! make (kind, file, VnxApplicationSettings::MaxFileBytes, ValidSettings))
            continue;
        const auto before = fingerprint (file);

        VnxApplicationSettings::reload();
        EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::MasterIpAddress, "127.0.0.1"), "127.0.0.1");
        EXPECT_FALSE (VnxApplicationSettings::get().isSavedToDisk());
        EXPECT_EQ (VnxApplicationSettings::get().whyNotSavedToDisk(), reasonRefused (kind));

        // A change holds for the session, also across the re-read each showing of the settings
        // dialog does, but the thing on disk stays as it was.
        VnxApplicationSettings::setValue (VnxSettingsConstants::MasterIpAddress, "10.0.0.1");
        EXPECT_FALSE (VnxApplicationSettings::get().saveIfNeeded());
        VnxApplicationSettings::reload();
        EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::MasterIpAddress, {}), "10.0.0.1");
        VnxApplicationSettings::get().closeFiles();
        EXPECT_EQ (fingerprint (file), before);

        file.deleteRecursively();
    }
}

TEST (HostileSettingsFile, SmallValidAndEmptyFilesAreUsed)
{
    const auto file = TestSupport::settingsFile();
    VnxApplicationSettings::get().closeFiles();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    // Up to the bound is fine.
    auto text = juce::String (ValidSettings);
    while (text.getNumBytesAsUTF8() + 60 < VnxApplicationSettings::MaxFileBytes)
        text = text.replace ("</PROPERTIES>", "<VALUE name=\"x" + juce::String (text.length()) + "\" val=\"\"/>\n</PROPERTIES>");
    ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
    ASSERT_LE (file.getSize(), (juce::int64) VnxApplicationSettings::MaxFileBytes);
    VnxApplicationSettings::reload();
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::MasterIpAddress, {}), "10.9.8.7");
    EXPECT_TRUE (VnxApplicationSettings::get().isSavedToDisk());

    // An empty file holds nothing to lose: it is read as no settings and written on save.
    VnxApplicationSettings::get().closeFiles();
    ASSERT_TRUE (file.replaceWithText ({}));
    VnxApplicationSettings::reload();
    VnxApplicationSettings::setValue (VnxSettingsConstants::HubLocation, "Remote");
    ASSERT_TRUE (VnxApplicationSettings::get().saveIfNeeded());
    EXPECT_TRUE (file.loadFileAsString().contains ("Remote"));

    // A garbled file gives the defaults, and the first save puts good settings in its place.
    VnxApplicationSettings::get().closeFiles();
    ASSERT_TRUE (make (Hostile::Garbled, file, VnxApplicationSettings::MaxFileBytes, ValidSettings));
    VnxApplicationSettings::reload();
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::MasterIpAddress, "127.0.0.1"), "127.0.0.1");
    VnxApplicationSettings::setValue (VnxSettingsConstants::MasterIpAddress, "10.0.0.1");
    ASSERT_TRUE (VnxApplicationSettings::get().saveIfNeeded());
    VnxApplicationSettings::reload();
    EXPECT_EQ (VnxApplicationSettings::getValue (VnxSettingsConstants::MasterIpAddress, {}), "10.0.0.1");
}

TEST (HostilePresetFolder, OnlyGoodPresetsAreListedAndNothingBlocks)
{
    GrovikControlAudioProcessor processor;
    const auto folder = VnxPresetHandler::DefaultDirectory();
    folder.deleteRecursively();
    ASSERT_TRUE (folder.getChildFile ("Sub").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Good.vpf").replaceWithText (ValidPreset));
    ASSERT_TRUE (folder.getChildFile ("Sub/Deep.vpf").replaceWithText (ValidPreset));

    juce::StringArray hostileNames;
    for (const auto kind : AllKinds)
    {
        const auto name = juce::String ("Hostile ") + juce::String ((int) kind);
        if (make (kind, folder.getChildFile (name + ".vpf"), PresetFolderScan::MaxPresetBytes, ValidPreset))
            hostileNames.add (name);
    }

    // Links that loop: to the folder itself (twice), to its parent, and within a sub-folder.
    for (const auto& [link, target] : { std::pair { "a", "." }, { "b", "." }, { "up", ".." }, { "Sub/back", ".." } })
        ASSERT_EQ (::symlink (target, folder.getChildFile (link).getFullPathName().toRawUTF8()), 0) << link;

    VnxPresetHandler handler (processor.getParameterState());
    // The listing reads the files it has not seen for a few milliseconds and lists the rest
    // unread (the background read judges them): on a slow or busy machine some hostile files
    // can be listed at first, the good ones always are.
    const auto firstListing = handler.readPresetNames();
    for (const auto* good : { "-Init-", "Good", "Sub/Deep" })
        EXPECT_TRUE (firstListing.contains (good)) << good;

    for (const auto& name : hostileNames)
    {
        EXPECT_FALSE (handler.tryGetValuesForPresetFromName (name).found) << name;
        handler.loadPreset (name); // changes nothing, returns at once
    }
    EXPECT_TRUE (handler.tryGetValuesForPresetFromName ("Sub/Deep").found);
    EXPECT_TRUE (handler.getLibrary().waitUntilIdle (5000));

    // The background read skipped them as well.
    EXPECT_EQ (handler.readPresetNames().size(), 3);
    EXPECT_EQ (handler.getPresetNames(), juce::StringArray ({ "-Init-", "Good", "Sub/Deep" }));
}
