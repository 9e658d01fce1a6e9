/*
 * Repairs arbitrary bytes into well-formed UTF-8 by walking them from the front: a helper measures
 * the character at the head, and the loop copies it whole or replaces a single byte and tries
 * again.
 */
#include "plugin/TextConversion.h"

namespace
{
    // The length of the well-formed character at the start of text, or 0 when there is none
    // (the ranges of the Unicode standard's table of well-formed byte sequences).
    size_t wellFormedLength (std::string_view text)
    {
        const auto byte = [&] (size_t i) { return (unsigned char) text[i]; };
        const auto continuation = [&] (size_t i, unsigned char low = 0x80, unsigned char high = 0xbf) { return i < text.size() && byte (i) >= low && byte (i) <= high; };

        // Read without a bounds check, so text must not be empty; the loop in validUtf8 ensures
        // that.
        const auto lead = byte (0);
        if (lead < 0x80)
            return 1;
        if (lead >= 0xc2 && lead <= 0xdf)
            return continuation (1) ? 2 : 0;
        if (lead >= 0xe0 && lead <= 0xef)
        {
            // The second byte's range is narrowed for two leads: after E0, anything below A0 would
            // be an overlong form, and after ED, anything above 9F a surrogate (ED A0 80 would be
            // U+D800).
            const auto low = lead == 0xe0 ? (unsigned char) 0xa0 : (unsigned char) 0x80;
            const auto high = lead == 0xed ? (unsigned char) 0x9f : (unsigned char) 0xbf;
            return continuation (1, low, high) && continuation (2) ? 3 : 0;
        }
        if (lead >= 0xf0 && lead <= 0xf4)
        {
            const auto low = lead == 0xf0 ? (unsigned char) 0x90 : (unsigned char) 0x80;
            const auto high = lead == 0xf4 ? (unsigned char) 0x8f : (unsigned char) 0xbf;
            return continuation (1, low, high) && continuation (2) && continuation (3) ? 4 : 0;
        }
        return 0;
    }
} // namespace

std::string validUtf8 (std::string_view bytes)
{
    std::string result;
    result.reserve (bytes.size());
    while (! bytes.empty())
    {
        if (const auto length = wellFormedLength (bytes); length > 0)
        {
            result.append (bytes.substr (0, length));
            bytes.remove_prefix (length);
        }
        else
        {
            // Only one byte is given up, so that a good character right after a cut sequence
            // survives: E2 82 41 becomes two replacement characters and then "A".
            result.append ("\xef\xbf\xbd");
            bytes.remove_prefix (1);
        }
    }
    return result;
}
