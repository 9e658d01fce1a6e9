/*
 * Turns names and times into text that a terminal or a JSON reader can take. Both text functions
 * share one walk over the bytes, which checks the UTF-8 and leaves to each caller only how an
 * ASCII character is written and what stands for an invalid byte. Both time functions share one
 * formatter that differs by time zone and layout.
 */
#include "tools/grovik-hub/OutputText.h"

#include <cstdio>
#include <ctime>

namespace OutputText
{
    namespace
    {
        // The length of the valid UTF-8 character at text[at] (2 to 4 bytes), or 0 for a byte
        // that starts none: overlong forms, surrogates and values past U+10FFFF are no UTF-8.
        size_t multiByteLength (const std::string& text, size_t at)
        {
            // Reads past the end give 0, which is no continuation byte, so a character cut off at
            // the end of the text counts as invalid.
            const auto byte = [&] (size_t i) { return at + i < text.size() ? static_cast<unsigned char> (text[at + i]) : 0u; };
            const auto lead = byte (0);
            const auto continuation = [&] (size_t i) { return (byte (i) & 0xC0u) == 0x80u; };

            // C0 and C1 are left out because they could only start overlong forms of ASCII
            // characters.
            if (lead >= 0xC2 && lead <= 0xDF)
                return continuation (1) ? 2 : 0;
            if (lead >= 0xE0 && lead <= 0xEF)
            {
                const auto second = byte (1);
                // The second byte decides the special cases: E0 80 80 would be an overlong form,
                // and ED A0 80 would be the surrogate U+D800.
                const bool valid = (lead == 0xE0 && second >= 0xA0 && second <= 0xBF) || (lead == 0xED && second >= 0x80 && second <= 0x9F) || (lead != 0xE0 && lead != 0xED && continuation (1));
                return valid && continuation (2) ? 3 : 0;
            }
            if (lead >= 0xF0 && lead <= 0xF4)
            {
                const auto second = byte (1);
                // The same for four bytes: F0 needs at least 90 to avoid overlong forms, and F4 90
                // 80 80 would already be U+110000.
                const bool valid = (lead == 0xF0 && second >= 0x90 && second <= 0xBF) || (lead == 0xF4 && second >= 0x80 && second <= 0x8F) || (lead != 0xF0 && lead != 0xF4 && continuation (1));
                return valid && continuation (2) && continuation (3) ? 4 : 0;
            }
            return 0;
        }

        // Walks the text: ASCII bytes to `ascii`, valid multi-byte characters copied whole, any
        // other byte replaced by `invalid`.
        template <typename Ascii>
        std::string convert (const std::string& text, Ascii ascii, const char* invalid)
        {
            std::string result;
            for (size_t at = 0; at < text.size();)
            {
                const auto byte = static_cast<unsigned char> (text[at]);
                if (byte < 0x80)
                {
                    ascii (result, text[at]);
                    ++at;
                }
                else if (const auto length = multiByteLength (text, at); length > 0)
                {
                    result.append (text, at, length);
                    at += length;
                }
                else
                {
                    result += invalid;
                    // Moves on by a single byte, so a valid character right after a broken one is
                    // kept: E2 82 41 gives two replacements and then "A".
                    ++at;
                }
            }
            return result;
        }

        std::string timeText (std::int64_t timeMs, bool utc)
        {
            auto seconds = static_cast<std::time_t> (timeMs / 1000);
            auto ms = timeMs % 1000;
            // Division rounds toward zero, so times before 1970 need a borrow: -250 gives 0 s and
            // -250 ms, which becomes -1 s and 750 ms, written as 23:59:59.750 in UTC.
            if (ms < 0)
            {
                ms += 1000;
                --seconds;
            }

            std::tm parts {};
#if defined(_WIN32)
            const bool converted = (utc ? ::gmtime_s (&parts, &seconds) : ::localtime_s (&parts, &seconds)) == 0;
#else
            const bool converted = (utc ? ::gmtime_r (&seconds, &parts) : ::localtime_r (&seconds, &parts)) != nullptr;
#endif
            if (! converted)
                return std::to_string (timeMs);

            char text[48];
            const auto length = std::strftime (text, sizeof (text), utc ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S", &parts);
            // Continues at the terminator strftime left, because strftime has no field for
            // milliseconds.
            std::snprintf (text + length, sizeof (text) - length, ".%03d%s", static_cast<int> (ms), utc ? "Z" : "");
            return text;
        }
    } // namespace

    std::string printable (const std::string& text)
    {
        return convert (
            text, [] (std::string& into, char c) { into += c >= 0x20 && c < 0x7f ? c : '?'; }, "?");
    }

    std::string jsonString (const std::string& text)
    {
        const auto escape = [] (std::string& into, char c) {
            if (c == '"' || c == '\\')
                (into += '\\') += c;
            else if (c < 0x20 || c == 0x7f)
            {
                char escaped[8];
                std::snprintf (escaped, sizeof (escaped), "\\u%04x", static_cast<unsigned> (c));
                into += escaped;
            }
            else
                into += c;
        };
        std::string quoted = "\"";
        quoted += convert (text, escape, "\xEF\xBF\xBD");
        quoted += '"';
        return quoted;
    }

    std::string localTimeWithMs (std::int64_t timeMs) { return timeText (timeMs, false); }
    std::string isoTimeWithMs (std::int64_t timeMs) { return timeText (timeMs, true); }
} // namespace OutputText
