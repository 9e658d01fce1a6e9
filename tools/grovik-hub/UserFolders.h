#pragma once

#include <filesystem>
#include <string>

// Where the plug-in keeps the user's files, found as the framework finds them, without it.
namespace UserFolders
{
    // The user's documents folder: on Linux the XDG_DOCUMENTS_DIR line of
    // ~/.config/user-dirs.dirs when it names a folder that exists ("$HOME" replaced by home),
    // else ~/Documents; on Windows the Documents known folder when home is the user's profile folder, else home\Documents; ~/Documents elsewhere.
    std::filesystem::path documents (const std::string& home);

    // The plug-in's preset folder: "<documents>/Vinnex Pro Audio/Grovik Control".
    std::filesystem::path presets (const std::string& home);
} // namespace UserFolders
