#include "recall/UnitMemoryStore.h"

#include "recall/AtomicFileWriter.h"
#include "recall/RecallFileNames.h"
#include "settings/BoundedRead.h"
#include "settings/Utf8Path.h"

#include <charconv>
#include <system_error>

namespace
{
    // Line by line; a file that differs in any way (another version, a missing line, a value out
    // of range, a stray character) is not read at all.
    constexpr std::string_view MagicLine = "Grovik Control unit memory";
    constexpr std::string_view VersionLine = "version 1";
    constexpr std::string_view UnitKey = "unit ";
    constexpr std::string_view TimeKey = "time ";
    constexpr std::string_view ValuesKey = "values";

    // Takes the next line (without its "\n") off text; false when no complete line is left.
    bool takeLine (std::string_view& text, std::string_view& line)
    {
        const auto end = text.find ('\n');
        if (end == std::string_view::npos)
            return false;
        line = text.substr (0, end);
        text.remove_prefix (end + 1);
        return true;
    }

    // A plain decimal number: digits only, no sign, no leading zero, within the type's range.
    template <typename Number>
    bool parseNumber (std::string_view digits, Number& out)
    {
        if (digits.empty() || (digits.size() > 1 && digits.front() == '0'))
            return false;
        for (const char c : digits)
            if (c < '0' || c > '9')
                return false;
        const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), out);
        return error == std::errc() && end == digits.data() + digits.size();
    }

    bool takeKeyed (std::string_view& text, std::string_view key, std::string_view& rest)
    {
        std::string_view line;
        if (! takeLine (text, line) || line.substr (0, key.size()) != key)
            return false;
        rest = line.substr (key.size());
        return true;
    }

} // namespace

UnitMemoryStore::UnitMemoryStore (std::filesystem::path folderToUse, bool syncEveryWrite)
    : folder (std::move (folderToUse))
    , syncToDisk (syncEveryWrite)
{
}

std::filesystem::path UnitMemoryStore::fileFor (std::string_view unitId) const
{
    return folder / (RecallFileNames::encodeUnitId (unitId) + std::string (FileExtension));
}

std::optional<UnitSnapshot> UnitMemoryStore::read (std::string_view unitId) const
{
    const auto file = BoundedRead::read (Utf8Path::toUtf8 (fileFor (unitId)), MaxFileBytes, BoundedRead::Links::Refuse);
    if (file.outcome != BoundedRead::Outcome::Read)
        return std::nullopt;
    return parse (file.data, unitId);
}

UnitMemoryStore::WriteResult UnitMemoryStore::write (std::string_view unitId, const UnitSnapshot& snapshot) const
{
    std::error_code ignored;
    std::filesystem::create_directories (folder, ignored);

    // Compare and replace as one step for every writer on the computer: without the lock, two
    // writers could both find an older file and the older of them land last.
    const AtomicFileWriter::FolderLock lock (folder, LockWaitMs);
    if (const auto existing = read (unitId); existing && existing->timeMs > snapshot.timeMs)
        return WriteResult::Older;

    const auto name = Utf8Path::toUtf8 (fileFor (unitId).filename());
    switch (AtomicFileWriter::replace (folder, name, format (unitId, snapshot), MaxFileBytes, syncToDisk))
    {
        case AtomicFileWriter::Outcome::Written: return WriteResult::Written;
        case AtomicFileWriter::Outcome::Refused: return WriteResult::Refused;
        case AtomicFileWriter::Outcome::Exists:
        case AtomicFileWriter::Outcome::Failed: break;
    }
    return WriteResult::Failed;
}

std::string UnitMemoryStore::format (std::string_view unitId, const UnitSnapshot& snapshot)
{
    std::string text;
    text.append (MagicLine).append ("\n");
    text.append (VersionLine).append ("\n");
    text.append (UnitKey).append (RecallFileNames::encodeUnitId (unitId)).append ("\n");
    text.append (TimeKey).append (std::to_string (snapshot.timeMs)).append ("\n");
    text.append (ValuesKey);
    for (const auto value : snapshot.values)
        text.append (" ").append (std::to_string (value));
    text.append ("\n");
    return text;
}

std::optional<UnitSnapshot> UnitMemoryStore::parse (std::string_view text, std::string_view unitId)
{
    std::string_view line;
    if (! takeLine (text, line) || line != MagicLine)
        return std::nullopt;
    if (! takeLine (text, line) || line != VersionLine)
        return std::nullopt;

    // The unit is named inside too, so that a file copied or renamed to another unit's name is
    // not taken for that unit's memory.
    std::string_view rest;
    if (! takeKeyed (text, UnitKey, rest) || rest != RecallFileNames::encodeUnitId (unitId))
        return std::nullopt;

    UnitSnapshot snapshot;
    if (! takeKeyed (text, TimeKey, rest) || ! parseNumber (rest, snapshot.timeMs))
        return std::nullopt;

    if (! takeKeyed (text, ValuesKey, rest))
        return std::nullopt;
    for (auto& value : snapshot.values)
    {
        if (rest.empty() || rest.front() != ' ')
            return std::nullopt;
        rest.remove_prefix (1);
        const auto end = rest.find (' ');
        const auto digits = rest.substr (0, end);
        if (! parseNumber (digits, value))
            return std::nullopt;
        rest.remove_prefix (digits.size());
    }
    if (! rest.empty() || ! text.empty())
        return std::nullopt;
    return snapshot;
}
