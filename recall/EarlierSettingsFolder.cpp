#include "recall/EarlierSettingsFolder.h"

#include "recall/AtomicFileWriter.h"
#include "recall/RecallFileNames.h"
#include "recall/RecallFileReader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace
{
    constexpr std::string_view Before = " before ";
    constexpr size_t StampLength = 19; // "YYYY-MM-DD HH-MM-SS"
    constexpr int MaxNumber = 999;

    bool isDigit (char c) { return c >= '0' && c <= '9'; }

    bool isStamp (std::string_view text)
    {
        constexpr std::string_view Pattern = "DDDD-DD-DD DD-DD-DD";
        if (text.size() != Pattern.size())
            return false;
        for (size_t i = 0; i < Pattern.size(); ++i)
            if (Pattern[i] == 'D' ? ! isDigit (text[i]) : text[i] != Pattern[i])
                return false;
        return true;
    }

    std::string localStamp (std::int64_t timeMs)
    {
        const auto seconds = static_cast<std::time_t> (timeMs >= 0 ? timeMs / 1000 : (timeMs - 999) / 1000);
        std::tm local {};
        if (::localtime_r (&seconds, &local) == nullptr)
            return "0000-00-00 00-00-00";
        char text[64];
        std::snprintf (text, sizeof (text), "%04d-%02d-%02d %02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
        return text;
    }

    // The text of attribute name inside one tag's text; none if absent.
    std::optional<std::string_view> attribute (std::string_view tag, std::string_view name)
    {
        for (size_t at = tag.find (name); at != std::string_view::npos; at = tag.find (name, at + 1))
        {
            const bool startsWord = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\r' || tag[at - 1] == '\n');
            auto rest = tag.substr (at + name.size());
            const auto equals = rest.find_first_not_of (" \t\r\n");
            if (! startsWord || equals == std::string_view::npos || rest[equals] != '=')
                continue;
            rest.remove_prefix (equals + 1);
            const auto quoteAt = rest.find_first_not_of (" \t\r\n");
            if (quoteAt == std::string_view::npos || (rest[quoteAt] != '"' && rest[quoteAt] != '\''))
                continue;
            const char quote = rest[quoteAt];
            rest.remove_prefix (quoteAt + 1);
            const auto end = rest.find (quote);
            if (end == std::string_view::npos)
                return std::nullopt;
            return rest.substr (0, end);
        }
        return std::nullopt;
    }

    // The integer a text begins with, as the preset handler reads values ("5.0" gives 5).
    long leadingInteger (std::string_view text)
    {
        size_t i = text.find_first_not_of (" \t\r\n");
        if (i == std::string_view::npos)
            return 0;
        bool negative = false;
        if (text[i] == '+' || text[i] == '-')
            negative = text[i++] == '-';
        long value = 0;
        for (; i < text.size() && isDigit (text[i]) && value < 1000000; ++i)
            value = value * 10 + (text[i] - '0');
        return negative ? -value : value;
    }
} // namespace

std::string EarlierSettingsFolder::presetCause (std::string_view presetName)
{
    return "preset " + std::string (presetName);
}

EarlierSettingsFolder::EarlierSettingsFolder (std::filesystem::path folder, bool syncEveryWrite)
    : root (std::move (folder))
    , syncToDisk (syncEveryWrite)
{
}

std::filesystem::path EarlierSettingsFolder::unitFolder (std::string_view unitId) const
{
    return root / RecallFileNames::encodeUnitId (unitId);
}

std::string EarlierSettingsFolder::fileName (std::int64_t timeMs, std::string_view cause, int number)
{
    auto name = localStamp (timeMs);
    name.append (Before).append (RecallFileNames::safeCause (cause));
    if (number > 1)
        name.append (" (").append (std::to_string (number)).append (")");
    name.append (FileExtension);
    return name;
}

std::optional<EarlierSettingsFolder::NameKey> EarlierSettingsFolder::parseName (std::string_view name)
{
    if (name.size() < StampLength + Before.size() + FileExtension.size() || ! isStamp (name.substr (0, StampLength)) || name.substr (StampLength, Before.size()) != Before || ! name.ends_with (FileExtension))
        return std::nullopt;

    NameKey key { std::string (name.substr (0, StampLength)), 1 };
    auto cause = name.substr (0, name.size() - FileExtension.size()).substr (StampLength + Before.size());
    if (cause.ends_with (")"))
    {
        const auto open = cause.rfind (" (");
        const auto digits = open == std::string_view::npos ? std::string_view {} : cause.substr (open + 2, cause.size() - open - 3);
        if (! digits.empty() && digits.size() <= 3 && std::all_of (digits.begin(), digits.end(), isDigit) && digits.front() != '0')
            key.number = std::stoi (std::string (digits));
    }
    return key;
}

std::optional<UnitSnapshot::Values> EarlierSettingsFolder::presetValues (std::string_view text)
{
    UnitSnapshot::Values values {};
    std::array<bool, UnitSnapshot::NumValues> seen {};
    int count = 0;

    for (size_t open = text.find ('<'); open != std::string_view::npos; open = text.find ('<', open + 1))
    {
        const auto close = text.find ('>', open);
        if (close == std::string_view::npos)
            break;
        const auto tag = text.substr (open, close - open);
        const auto id = attribute (tag, "id");
        const auto value = attribute (tag, "value");
        if (! id || ! value || id->empty() || id->size() > 2 || ! std::all_of (id->begin(), id->end(), isDigit))
            continue;
        const auto index = std::stoi (std::string (*id));
        // The first element with an ID counts, as in the preset handler.
        if (index >= UnitSnapshot::NumValues || seen[(size_t) index])
            continue;
        seen[(size_t) index] = true;
        ++count;
        values[(size_t) index] = static_cast<std::uint16_t> (leadingInteger (*value));
    }
    if (count != UnitSnapshot::NumValues)
        return std::nullopt;
    return values;
}

std::vector<EarlierSettingsFolder::Entry> EarlierSettingsFolder::entries (const std::filesystem::path& folder) const
{
    std::vector<Entry> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it (folder, error), end; ! error && it != end; it.increment (error))
    {
        const auto name = it->path().filename().string();
        auto key = parseName (name);
        std::error_code typeError;
        // Regular files only, never through a link: a folder or pipe named like one is not ours.
        if (key && it->symlink_status (typeError).type() == std::filesystem::file_type::regular)
            found.push_back ({ std::move (*key), it->path() });
    }
    std::sort (found.begin(), found.end(), [] (const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.path.filename() < b.path.filename();
    });
    return found;
}

std::vector<std::filesystem::path> EarlierSettingsFolder::list (std::string_view unitId) const
{
    std::vector<std::filesystem::path> paths;
    for (auto& entry : entries (unitFolder (unitId)))
        paths.push_back (std::move (entry.path));
    return paths;
}

EarlierSettingsFolder::KeepResult EarlierSettingsFolder::keep (std::string_view unitId, std::string_view cause, std::int64_t timeMs,
                                                               const UnitSnapshot::Values& values, std::string_view presetText) const
{
    KeepResult result;
    const auto folder = unitFolder (unitId);
    std::error_code error;
    std::filesystem::create_directories (folder, error);
    // Written only into a real folder: a link there could lead anywhere.
    if (std::filesystem::symlink_status (folder, error).type() != std::filesystem::file_type::directory)
        return result;

    auto existing = entries (folder);
    if (! existing.empty())
    {
        const auto newest = RecallFileReader::read (existing.back().path, MaxPresetBytes);
        if (newest.outcome == RecallFileReader::Outcome::Read && presetValues (newest.data) == values)
            result.outcome = Outcome::SameAsNewest;
    }

    for (int number = 1; result.outcome != Outcome::SameAsNewest && number <= MaxNumber; ++number)
    {
        const auto name = fileName (timeMs, cause, number);
        const auto written = AtomicFileWriter::createNew (folder, name, presetText, syncToDisk);
        if (written == AtomicFileWriter::Outcome::Exists)
            continue;
        if (written != AtomicFileWriter::Outcome::Written)
            return result;
        result.outcome = Outcome::Written;
        result.file = folder / name;
        break;
    }
    if (result.outcome == Outcome::Failed)
        return result;

    existing = entries (folder);
    for (size_t i = 0; i + MaxKept < existing.size(); ++i)
        if (::unlink (existing[i].path.c_str()) == 0)
            ++result.pruned;
    return result;
}
