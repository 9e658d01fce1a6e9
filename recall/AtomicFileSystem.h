#pragma once

#include "recall/AtomicFileWriter.h"

#include <filesystem>
#include <string>
#include <string_view>

// What the atomic writer needs of the operating system, one implementation per system. Paths
// never follow a link where a file is created, replaced or locked.
namespace AtomicFileSystem
{
    // "<process>-<thread>": with a counter, makes a temporary name unique among every writer on
    // the computer.
    std::string writerNumbers();

    // Creates path exclusively (never through a link) and writes content whole; false, with
    // nothing left behind, on any failure.
    bool writeNewFile (const std::filesystem::path& path, std::string_view content, bool syncToDisk);

    void removeFile (const std::filesystem::path& path);

    // Moves from onto to in one step, replacing the entry at to itself (never a link's target).
    bool moveReplacing (const std::filesystem::path& from, const std::filesystem::path& to);

    // Puts from at to only if the name is free (Written, Exists or Failed); from is gone after.
    AtomicFileWriter::Outcome moveIfAbsent (const std::filesystem::path& from, const std::filesystem::path& to);
} // namespace AtomicFileSystem
