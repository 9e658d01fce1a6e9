#pragma once

#include <string_view>

// What the user may give as the hub's address: a dotted IPv4 address or a host name. The rule
// lives here, without JUCE, so that the settings dialog, the link and the command-line tool
// agree on it.
namespace HubAddress
{
    // Text of digits and dots only; judged as an IPv4 address, never as a name.
    bool isNumeric (std::string_view text);

    // Four decimal numbers from 0 to 255 without leading zeros, separated by dots: "1.2.3",
    // "300.1.1.1" and "010.0.0.5" are not addresses.
    bool isValidIpv4 (std::string_view text);

    // At least one letter, and nothing but letters, digits, dots and hyphens.
    bool isValidHostName (std::string_view text);

    // A numeric text must be a valid IPv4 address; any other text a valid host name.
    bool isValid (std::string_view text);
} // namespace HubAddress
