#include "hub/HubAddress.h"

#include <algorithm>
#include <regex>
#include <string>

namespace
{
    bool isDigit (char c) { return c >= '0' && c <= '9'; }
    bool isLetter (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
} // namespace

namespace HubAddress
{
    bool isNumeric (std::string_view text)
    {
        return std::all_of (text.begin(), text.end(), [] (char c) { return isDigit (c) || c == '.'; });
    }

    bool isValidIpv4 (std::string_view text)
    {
        // The settings dialog has always judged addresses by this expression; stored settings
        // were checked with it, so it must keep giving the same verdicts.
        static const std::regex expression (R"(^((25[0-5]|(2[0-4]|1\d|[1-9]|)\d)\.?\b){4}$)");
        return std::regex_search (std::string (text), expression);
    }

    bool isValidHostName (std::string_view text)
    {
        const auto allowed = [] (char c) { return isLetter (c) || isDigit (c) || c == '.' || c == '-'; };
        return std::any_of (text.begin(), text.end(), isLetter) && std::all_of (text.begin(), text.end(), allowed);
    }

    bool isValid (std::string_view text)
    {
        return isNumeric (text) ? isValidIpv4 (text) : isValidHostName (text);
    }
} // namespace HubAddress
