#pragma once

#include <cstddef>

// How large the plug-in's own files may be before they are refused unread. Shared by the
// plug-in and the command-line tool, so both accept exactly the same files.
namespace FileLimits
{
    // A preset is about 2 kB; no file the plug-in writes comes near this.
    constexpr size_t MaxPresetBytes = 64 * 1024;

    // The settings file holds three short values.
    constexpr size_t MaxSettingsBytes = 8 * 1024;
} // namespace FileLimits
