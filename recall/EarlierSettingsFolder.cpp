/*
 * Keeps a unit's earlier settings as preset files in a folder of its own, where the file name
 * carries the moment, the cause and a number. keep compares the new values with the newest file,
 * writes a file if they differ, then deletes the oldest ones beyond the limit. fileName and
 * parseName are two halves of one format and must change together, since listing, order and
 * pruning all rest on what parseName reads back. The same files are also addressed as preset names
 * of three parts, which presetNameOf builds and parsePresetName takes apart.
 */
#include "recall/EarlierSettingsFolder.h"

#include "recall/AtomicFileWriter.h"
#include "recall/RecallFileNames.h"
#include "settings/BoundedRead.h"
#include "settings/Utf8Path.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <set>
#include <system_error>
#include <tuple>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace
{
    constexpr std::string_view Before = " before ";
    constexpr size_t StampLength = 19; // "YYYY-MM-DD HH-MM-SS"
    constexpr size_t OffsetLength = 6; // " +HHMM"
    constexpr size_t TimeOfDayAt = 11; // "HH-MM-SS" within the stamp
    constexpr size_t TimeOfDayLength = 8;
    // parseName reads at most three digits as a number, so a higher limit here would give names
    // whose number is taken for part of the cause.
    constexpr int MaxNumber = 999;

    bool isDigit (char c) { return c >= '0' && c <= '9'; }

    // Checks the shape only: each D in the pattern stands for a digit, and other characters must
    // match exactly. parseName checks the ranges.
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

    // Takes digits only, which callers check first; they pass four at most, so the value cannot
    // overflow.
    int digitsValue (std::string_view digits)
    {
        int value = 0;
        for (const char c : digits)
            value = value * 10 + (c - '0');
        return value;
    }

    // Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
    std::int64_t daysFromCivil (std::int64_t year, int month, int day)
    {
        // Years are counted from March, which puts the leap day at the end of a year; January and
        // February belong to the year before. For 1970-01-01 this gives year 1969, era 4, year of
        // era 369, day of year 306 and day of era 135080, and 4 * 146097 + 135080 - 719468 is 0.
        year -= month <= 2 ? 1 : 0;
        // Division truncates toward zero, so 399 is taken off a negative year to round down to its
        // era.
        const auto era = (year >= 0 ? year : year - 399) / 400;
        const auto yearOfEra = year - era * 400;
        const auto dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        const auto dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        return era * 146097 + dayOfEra - 719468;
    }

#if defined(_WIN32)
    // When a regular file (never a link) was last changed, in ns since 1601: only the order matters.
    std::optional<std::int64_t> regularFileChangedNs (const std::filesystem::path& path)
    {
        WIN32_FILE_ATTRIBUTE_DATA attributes {};
        if (! ::GetFileAttributesExW (path.c_str(), GetFileExInfoStandard, &attributes) || (attributes.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
            return std::nullopt;
        const auto ticks = (static_cast<std::int64_t> (attributes.ftLastWriteTime.dwHighDateTime) << 32) | attributes.ftLastWriteTime.dwLowDateTime;
        return ticks * 100; // 100 ns ticks
    }

    // The local time of a moment and its offset from UTC; false when the system cannot tell.
    bool localTimeOf (std::time_t seconds, std::tm& local, long& offsetSeconds)
    {
        if (::localtime_s (&local, &seconds) != 0)
            return false;
        // Reading the local clock as if it were UTC and taking away the true seconds leaves the
        // offset: a local 01:00:00 at moment 0 gives +3600.
        const auto civil = daysFromCivil (local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
        offsetSeconds = static_cast<long> (civil - static_cast<std::int64_t> (seconds));
        return true;
    }

    bool utcTimeOf (std::time_t seconds, std::tm& utc) { return ::gmtime_s (&utc, &seconds) == 0; }
#else
    std::optional<std::int64_t> regularFileChangedNs (const std::filesystem::path& path)
    {
        struct stat info;
        // lstat describes a link itself, not its target, so a link fails the regular file test.
        if (::lstat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
            return std::nullopt;
#if defined(__APPLE__)
        const auto& changed = info.st_mtimespec;
#else
        const auto& changed = info.st_mtim;
#endif
        // The nanoseconds matter: they order files whose names carry the same second.
        return static_cast<std::int64_t> (changed.tv_sec) * 1000000000 + changed.tv_nsec;
    }

    bool localTimeOf (std::time_t seconds, std::tm& local, long& offsetSeconds)
    {
        if (::localtime_r (&seconds, &local) == nullptr)
            return false;
        offsetSeconds = local.tm_gmtoff;
        return true;
    }

    bool utcTimeOf (std::time_t seconds, std::tm& utc) { return ::gmtime_r (&seconds, &utc) != nullptr; }
#endif

    // "YYYY-MM-DD HH-MM-SS +HHMM" in local time.
    std::string localStampWithOffset (std::int64_t timeMs)
    {
        // Rounds down before 1970 as well: -1 ms belongs to second -1, where plain division would
        // give 0.
        const auto seconds = static_cast<std::time_t> (timeMs >= 0 ? timeMs / 1000 : (timeMs - 999) / 1000);
        std::tm local {};
        long offsetSeconds = 0;
        // If local time is not to be had, UTC is written and the offset stays 0, so the stamp
        // still names the right moment.
        if (! localTimeOf (seconds, local, offsetSeconds) && ! utcTimeOf (seconds, local))
            return "1970-01-01 00-00-00 +0000";
        // The sign is printed apart from the digits, or an offset of less than an hour would lose
        // it: -1800 seconds gives -30 minutes and "-0030".
        const long offsetMinutes = offsetSeconds / 60;
        const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
        char text[80];
        std::snprintf (text, sizeof (text), "%04d-%02d-%02d %02d-%02d-%02d %c%02ld%02ld", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offsetMinutes < 0 ? '-' : '+', absolute / 60, absolute % 60);
        return text;
    }

    // Folds ASCII letters only; the bytes of other UTF-8 characters pass through unchanged.
    char lowerAscii (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; }

    bool equalsIgnoringCase (std::string_view a, std::string_view b)
    {
        return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y) { return lowerAscii (x) == lowerAscii (y); });
    }

    // How a file name is compared with a preset name: the menu lists names trimmed, and preset
    // lookups ignore case.
    std::string sparingKey (std::string_view fileName)
    {
        // The name must end with the extension, or the subtraction would wrap. Both uses in keep
        // pass names that parseName has accepted.
        auto stem = fileName.substr (0, fileName.size() - EarlierSettingsFolder::FileExtension.size());
        while (! stem.empty() && (stem.back() == ' ' || stem.back() == '\t'))
            stem.remove_suffix (1);
        std::string key (stem);
        std::transform (key.begin(), key.end(), key.begin(), lowerAscii);
        return key;
    }

    // The text of attribute name inside one tag's text; none if absent.
    std::optional<std::string_view> attribute (std::string_view tag, std::string_view name)
    {
        // A match counts only after white space and before an equals sign, so looking for "id"
        // passes over the end of "grid". Either kind of quote is accepted, and the value must end
        // with the same kind.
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
        // Stopping once the value reaches a million keeps long digit runs from overflowing; the
        // largest result is 9999999.
        for (; i < text.size() && isDigit (text[i]) && value < 1000000; ++i)
            value = value * 10 + (text[i] - '0');
        return negative ? -value : value;
    }
} // namespace

// A preset that is itself an earlier setting is named by its time alone, so that causes do not
// nest: one stamped "2024-03-05 14-30-00 +0100" gives "earlier setting 14-30-00". The time is the
// one in the name, not converted to the present time zone.
std::string EarlierSettingsFolder::presetCause (std::string_view presetName)
{
    if (const auto earlier = parsePresetName (presetName))
        if (const auto parsed = parseName (earlier->fileName))
            return "earlier setting " + parsed->timeOfDay;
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
    auto name = localStampWithOffset (timeMs);
    name.append (Before).append (RecallFileNames::safeCause (cause));
    // The first file of a second and cause has no number; the next ones end in " (2)", " (3)" and
    // so on.
    if (number > 1)
        name.append (" (").append (std::to_string (number)).append (")");
    name.append (FileExtension);
    return name;
}

// Cuts the name from both ends: the extension, then the stamp, an optional offset, the separator,
// and last a number at the end of the cause. Names that do not fit give none, which is how entries
// passes over other files in the folder.
std::optional<EarlierSettingsFolder::ParsedName> EarlierSettingsFolder::parseName (std::string_view name)
{
    if (! name.ends_with (FileExtension))
        return std::nullopt;
    const auto stem = name.substr (0, name.size() - FileExtension.size());
    if (stem.size() < StampLength || ! isStamp (stem.substr (0, StampLength)))
        return std::nullopt;

    const auto year = digitsValue (stem.substr (0, 4));
    const auto month = digitsValue (stem.substr (5, 2));
    const auto day = digitsValue (stem.substr (8, 2));
    const auto hour = digitsValue (stem.substr (11, 2));
    const auto minute = digitsValue (stem.substr (14, 2));
    const auto second = digitsValue (stem.substr (17, 2));
    // Second 60 is let through for a leap second.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;

    auto rest = stem.substr (StampLength);
    std::optional<int> offsetMinutes;
    // Names without an offset are accepted too and read as local time below. An offset of the
    // right shape but out of range refuses the whole name.
    if (rest.size() >= OffsetLength && rest[0] == ' ' && (rest[1] == '+' || rest[1] == '-') && std::all_of (rest.begin() + 2, rest.begin() + 6, isDigit))
    {
        const auto hours = digitsValue (rest.substr (2, 2));
        const auto minutes = digitsValue (rest.substr (4, 2));
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // The sign covers hours and minutes together: "-0330" gives -210.
        offsetMinutes = (rest[1] == '-' ? -1 : 1) * (hours * 60 + minutes);
        rest.remove_prefix (OffsetLength);
    }
    if (! rest.starts_with (Before))
        return std::nullopt;

    ParsedName parsed;
    parsed.timeOfDay = std::string (stem.substr (TimeOfDayAt, TimeOfDayLength));
    auto cause = rest.substr (Before.size());
    if (cause.ends_with (")"))
    {
        const auto open = cause.rfind (" (");
        const auto digits = open == std::string_view::npos ? std::string_view {} : cause.substr (open + 2, cause.size() - open - 3);
        // Numbers are written without leading zeros, so " (0)" or " (007)" stays part of the
        // cause. For "X (12)", open is 1 and the digits are 6 - 1 - 3 = 2 characters long.
        if (! digits.empty() && digits.size() <= 3 && std::all_of (digits.begin(), digits.end(), isDigit) && digits.front() != '0')
        {
            parsed.number = digitsValue (digits);
            cause = cause.substr (0, open);
        }
    }
    parsed.cause = std::string (cause);

    const auto civilSeconds = daysFromCivil (year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    if (offsetMinutes)
    {
        // Local time is UTC plus the offset, so the offset comes off: 14-30-00 +0100 is 13:30:00
        // UTC.
        parsed.utcSeconds = civilSeconds - *offsetMinutes * 60;
    }
    else
    {
        // Named before the offset was: the local time of the computer at that date. In the hour
        // that repeats when the clocks go back, this is a guess; every other hour is exact.
        std::tm local {};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        // Lets mktime decide whether summer time applied on that date.
        local.tm_isdst = -1;
        const auto moment = std::mktime (&local);
        // If mktime cannot convert the time, it is read as UTC, so the entry still gets a place in
        // the order.
        parsed.utcSeconds = moment == static_cast<std::time_t> (-1) ? civilSeconds : static_cast<std::int64_t> (moment);
    }
    return parsed;
}

// Takes the file name with or without its extension, since preset names carry none;
// parsePresetName puts it back.
std::string EarlierSettingsFolder::presetNameOf (std::string_view unitFolderName, std::string_view name)
{
    std::string presetName (FolderName);
    presetName.append ("/").append (unitFolderName).append ("/");
    presetName.append (name.ends_with (FileExtension) ? name.substr (0, name.size() - FileExtension.size()) : name);
    return presetName;
}

std::optional<EarlierSettingsFolder::PresetName> EarlierSettingsFolder::parsePresetName (std::string_view presetName)
{
    // As preset lookups split names: empty parts are no folders.
    std::vector<std::string_view> parts;
    // A last part without a slash ends at the size, and start then moves past it and stops the
    // loop. "/A//B" gives "A" and "B".
    for (size_t start = 0; start <= presetName.size();)
    {
        const auto slash = presetName.find ('/', start);
        const auto end = slash == std::string_view::npos ? presetName.size() : slash;
        if (end > start)
            parts.push_back (presetName.substr (start, end - start));
        start = end + 1;
    }
    if (parts.size() != 3 || ! equalsIgnoringCase (parts[0], FolderName))
        return std::nullopt;

    auto stem = parts[2];
    // Trailing blanks are cut before the extension is added back; left in, they would become part
    // of the cause.
    while (! stem.empty() && (stem.back() == ' ' || stem.back() == '\t'))
        stem.remove_suffix (1);
    PresetName parsed { std::string (parts[1]), std::string (stem) + std::string (FileExtension) };
    if (! parseName (parsed.fileName))
        return std::nullopt;
    return parsed;
}

// Gives values only if each index from 0 to NumValues - 1 turns up, so an incomplete preset never
// passes for a full set.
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
        // At most two digits keeps std::stoi within range, so it cannot throw here.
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

// Returns the entries oldest first, which keep relies on: the last is the newest and pruning
// starts at the front. A folder that is absent or cannot be read gives an empty list, not an
// exception.
std::vector<EarlierSettingsFolder::Entry> EarlierSettingsFolder::entries (const std::filesystem::path& folder) const
{
    std::vector<Entry> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it (folder, error), end; ! error && it != end; it.increment (error))
    {
        auto parsed = parseName (Utf8Path::toUtf8 (it->path().filename()));
        if (! parsed)
            continue;
        // Regular files only, never through a link: a folder or pipe named like one is not ours.
        if (const auto changed = regularFileChangedNs (it->path()))
            found.push_back ({ std::move (*parsed), *changed, it->path() });
    }
    // The moment; within one second (the name's precision) the order in which they were
    // written, then the number (for a file system that keeps whole seconds only).
    std::sort (found.begin(), found.end(), [] (const Entry& a, const Entry& b) {
        // The path comes last so that entries alike in all else still have a fixed order.
        return std::tie (a.name.utcSeconds, a.changedNs, a.name.number, a.path) < std::tie (b.name.utcSeconds, b.changedNs, b.name.number, b.path);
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

// The order of steps matters: the folder must exist before it can be locked, and the listing,
// comparison, write and pruning all come after the lock is taken. If the lock is not obtained in
// time, the work goes on without it.
EarlierSettingsFolder::KeepResult EarlierSettingsFolder::keep (std::string_view unitId, std::string_view cause, std::int64_t timeMs,
                                                               const UnitSnapshot::Values& values, std::string_view presetText,
                                                               const std::vector<std::string>& sparedPresetNames) const
{
    KeepResult result;
    const auto folder = unitFolder (unitId);
    std::error_code error;
    std::filesystem::create_directories (folder, error);
    // Written only into a real folder: a link there could lead anywhere.
    if (std::filesystem::symlink_status (folder, error).type() != std::filesystem::file_type::directory)
        return result;

    // One keeper at a time per unit, so that the newest compared is the newest, and two
    // processes pruning at once never take more than their pool's surplus.
    const AtomicFileWriter::FolderLock lock (folder, LockWaitMs);

    auto existing = entries (folder);
    if (! existing.empty())
    {
        const auto newest = BoundedRead::read (Utf8Path::toUtf8 (existing.back().path), MaxPresetBytes, BoundedRead::Links::Refuse);
        // Values are compared, not text, so a difference in formatting alone writes no new file.
        // If the newest file is unreadable or incomplete, it equals nothing and a new one is
        // written. Only the newest counts: settings going from A to B and back to A are kept three
        // times.
        if (newest.outcome == BoundedRead::Outcome::Read && presetValues (newest.data) == values)
            result.outcome = Outcome::SameAsNewest;
    }

    for (int number = 1; result.outcome != Outcome::SameAsNewest && number <= MaxNumber; ++number)
    {
        const auto name = fileName (timeMs, cause, number);
        const auto written = AtomicFileWriter::createNew (folder, name, presetText, syncToDisk);
        // The name is taken by a file of the same second and cause, so the next number is tried.
        // Letting createNew find this out, instead of looking first, leaves no gap for another
        // writer. Any other failure ends the call.
        if (written == AtomicFileWriter::Outcome::Exists)
            continue;
        if (written != AtomicFileWriter::Outcome::Written)
            return result;
        result.outcome = Outcome::Written;
        result.file = folder / name;
        break;
    }
    // Pruning follows SameAsNewest as well as Written, so a pool over its limit shrinks even when
    // nothing new was kept.
    if (result.outcome == Outcome::Failed)
        return result;

    std::set<std::string> spared;
    const auto ownFolder = RecallFileNames::encodeUnitId (unitId);
    // Only names that point into this unit's folder matter here; other presets cannot be touched
    // by this pruning.
    for (const auto& presetName : sparedPresetNames)
        if (const auto named = parsePresetName (presetName); named && equalsIgnoringCase (named->unitFolder, ownFolder))
            spared.insert (sparingKey (named->fileName));

    // Restores and other causes form two pools, each with its own limit, so many of one kind never
    // push out the other. The cause goes through safeCause first because the names on disk carry
    // that form.
    const bool restore = isRestoreCause (RecallFileNames::safeCause (cause));
    const auto inPool = [restore] (const Entry& entry) { return isRestoreCause (entry.name.cause) == restore; };
    // Listed again so that the file just written is counted.
    existing = entries (folder);
    auto surplus = std::count_if (existing.begin(), existing.end(), inPool) - MaxKept;
    for (const auto& entry : existing)
    {
        if (surplus <= 0)
            break;
        // A skipped entry leaves the surplus as it is, so a newer one goes in its place. If too
        // many are spared, the pool stays above MaxKept.
        if (! inPool (entry) || entry.path == result.file || spared.count (sparingKey (Utf8Path::toUtf8 (entry.path.filename()))) != 0)
            continue;
        std::error_code error;
        if (std::filesystem::remove (entry.path, error))
        {
            ++result.pruned;
            result.prunedFiles.push_back (entry.path);
        }
        else if (error)
        {
            continue; // still there: the next oldest goes instead
        }
        // Also reached when remove finds the file already gone: the pool is one smaller, but this
        // call did not prune it. With a surplus of 2, one file deleted and one found missing end
        // the loop with pruned at 1.
        --surplus;
    }
    return result;
}
