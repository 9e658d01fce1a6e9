#pragma once

#include <string>
#include <string_view>

// The one place where a text from outside becomes part of a file name. Unit IDs come from the
// hub and may hold anything ("../../../x" is a valid one), so they are never used as they stand;
// causes name a preset the user typed, which may hold "/".
//
// Pure functions; any thread except the audio thread (they allocate).
namespace RecallFileNames
{
    // A file or folder name for a unit ID: bytes in [A-Z0-9_-] stay, every other byte (lower-case
    // letters too) becomes "%XX" (upper-case hex). The result never holds a path separator, a dot
    // or a lower-case letter, so it stays inside its folder, and different IDs give names that
    // differ even where case does not count. The empty ID gives "%empty", which no other ID can
    // give ("%" is always followed by two upper-case hex digits otherwise). On Windows a device
    // name ("CON", "COM1") has its first byte escaped too ("%43ON"), since Windows would open the
    // device.
    std::string encodeUnitId (std::string_view unitId);

    // The inverse, for listing folders; false (and out untouched) for a name encodeUnitId cannot give.
    bool decodeUnitId (std::string_view name, std::string& out);

    // A cause ("project restore", "preset Bass/Deep") made fit to stand inside one file name:
    // path separators, characters that some file systems refuse (\ : * ? " < > |) and control
    // characters become "-", so the cause stays readable ("preset Bass-Deep") and never adds a
    // folder. Cut to at most MaxCauseBytes bytes on a UTF-8 character boundary, so the whole file
    // name stays well below the usual 255-byte limit.
    std::string safeCause (std::string_view cause);

    inline constexpr size_t MaxCauseBytes = 150;
} // namespace RecallFileNames
