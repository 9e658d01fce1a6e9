#include "recall/RecallFileNames.h"

namespace RecallFileNames
{
    namespace
    {
        constexpr std::string_view EmptyIdName = "%empty";
        constexpr char HexDigits[] = "0123456789ABCDEF";

        // No lower-case letter is kept: Windows and macOS compare file names without case, so
        // "grvk1" and "GRVK1" must not give names that differ in case alone. IDs without one keep
        // the names they always had.
        bool isKept (unsigned char c)
        {
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        }

#if defined(_WIN32)
        constexpr bool EscapesDeviceNames = true;
#else
        constexpr bool EscapesDeviceNames = false;
#endif

        char upperAscii (char c)
        {
            return c >= 'a' && c <= 'z' ? static_cast<char> (c - 'a' + 'A') : c;
        }

        // Windows opens a device, not a file, for these names (in any case, whatever extension
        // follows), so there an ID such as "CON" has its first byte escaped: "%43ON".
        bool isDeviceName (std::string_view id)
        {
            std::string upper (id);
            for (auto& c : upper)
                c = upperAscii (c);
            if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL")
                return true;
            return upper.size() == 4 && (upper.starts_with ("COM") || upper.starts_with ("LPT")) && upper[3] >= '0' && upper[3] <= '9';
        }

        std::string escaped (char c)
        {
            const auto byte = static_cast<unsigned char> (c);
            return { '%', HexDigits[byte >> 4], HexDigits[byte & 0x0F] };
        }

        int hexValue (char c)
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        }

        // A device name is made of kept bytes only: the first byte and the rest as they stand.
        std::string decodedTail (unsigned char first, std::string_view rest)
        {
            return static_cast<char> (first) + std::string (rest);
        }

        bool isReplacedInCause (unsigned char c)
        {
            if (c < 0x20 || c == 0x7F)
                return true;
            switch (c)
            {
                case '/':
                case '\\':
                case ':':
                case '*':
                case '?':
                case '"':
                case '<':
                case '>':
                case '|':
                    return true;
                default:
                    return false;
            }
        }
    } // namespace

    std::string encodeUnitId (std::string_view unitId)
    {
        if (unitId.empty())
            return std::string (EmptyIdName);

        std::string name;
        name.reserve (unitId.size() * 3);
        for (const char ch : unitId)
        {
            const auto c = static_cast<unsigned char> (ch);
            if (isKept (c))
            {
                name += ch;
            }
            else
            {
                name += escaped (ch);
            }
        }
        // Only a name of kept bytes alone can still read as a device.
        if (EscapesDeviceNames && isDeviceName (name))
            name.replace (0, 1, escaped (unitId.front()));
        return name;
    }

    bool decodeUnitId (std::string_view name, std::string& out)
    {
        if (name == EmptyIdName)
        {
            out.clear();
            return true;
        }
        if (name.empty())
            return false;

        std::string id;
        for (size_t i = 0; i < name.size(); ++i)
        {
            const auto c = static_cast<unsigned char> (name[i]);
            if (isKept (c))
            {
                id += name[i];
                continue;
            }
            if (c != '%' || i + 2 >= name.size())
                return false;
            const int high = hexValue (name[i + 1]);
            const int low = hexValue (name[i + 2]);
            if (high < 0 || low < 0)
                return false;
            const auto byte = static_cast<unsigned char> (high * 16 + low);
            // encodeUnitId never encodes these, but for the first byte of a device name
            if (isKept (byte) && ! (EscapesDeviceNames && i == 0 && isDeviceName (decodedTail (byte, name.substr (3)))))
                return false;
            id += static_cast<char> (byte);
            i += 2;
        }
        // Where device names are escaped, one as it stands is no name of encodeUnitId's.
        if (EscapesDeviceNames && isDeviceName (name))
            return false;
        out = std::move (id);
        return true;
    }

    std::string safeCause (std::string_view cause)
    {
        std::string safe;
        safe.reserve (cause.size());
        for (const char ch : cause)
            safe += isReplacedInCause (static_cast<unsigned char> (ch)) ? '-' : ch;

        if (safe.size() > MaxCauseBytes)
        {
            size_t end = MaxCauseBytes;
            // Back up over UTF-8 continuation bytes so that no character is cut in half.
            while (end > 0 && (static_cast<unsigned char> (safe[end]) & 0xC0) == 0x80)
                --end;
            safe.resize (end);
        }
        return safe;
    }
} // namespace RecallFileNames
