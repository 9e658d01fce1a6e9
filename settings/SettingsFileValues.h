#pragma once

#include <optional>
#include <string>

// Reads one value of the plug-in's per-user settings file without JUCE, for the command-line
// tool: the framework's XML properties format (root "PROPERTIES", one "VALUE" element per key
// with the attributes "name" and "val"), keys matched without regard to case as the plug-in
// matches them, and the file read only when it is a regular file within
// FileLimits::MaxSettingsBytes.
namespace SettingsFileValues
{
    // Where the plug-in keeps the file for the user whose home folder is home: the folder
    // "Vinnex Pro Audio" in the home folder (on macOS in ~/Library/Application Support; on
    // Windows home is the user's profile folder), file "Grovik Control.xml".
    std::string settingsFilePath (const std::string& home);

    // The value stored under key; nothing when the file is missing, refused, not a properties
    // file or without the key.
    std::optional<std::string> read (const std::string& path, const std::string& key);
} // namespace SettingsFileValues
