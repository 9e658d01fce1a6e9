#pragma once

#include <cstdint>
#include <string>

// How the client writes names and times for a person or a script.
namespace OutputText
{
    // Text for a terminal: valid UTF-8 characters as they are, control characters and bytes
    // that are no UTF-8 as '?'.
    std::string printable (const std::string& text);

    // A JSON string: valid UTF-8 characters as they are, quotes, backslashes and control
    // characters escaped, bytes that are no UTF-8 as U+FFFD.
    std::string jsonString (const std::string& text);

    // A time in milliseconds since 1970: local, with milliseconds and without the offset
    // ("2026-05-04 13:02:07.250"); ISO 8601 in UTC with milliseconds ("2026-05-04T11:02:07.250Z").
    std::string localTimeWithMs (std::int64_t timeMs);
    std::string isoTimeWithMs (std::int64_t timeMs);
} // namespace OutputText
