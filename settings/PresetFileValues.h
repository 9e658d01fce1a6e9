#pragma once

#include "settings/BoundedRead.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The control values of a preset file, read without JUCE by the plug-in's rules: the file is
// read only when it is a regular file within FileLimits::MaxPresetBytes (BoundedRead), any
// well-formed XML document is accepted, and the values are the "id" and "value" attributes of
// every child element of the root, whatever its tag, in document order; the first of two
// children with the same "id" counts. A value is the integer its text begins with.
namespace PresetFileValues
{
    enum class Outcome
    {
        Read,
        Missing,  // nothing at the path
        Refused,  // not a regular file within the bound, or unreadable
        Malformed // not well-formed XML
    };

    struct Result
    {
        Outcome outcome = Outcome::Missing;
        std::vector<std::pair<std::string, int>> values; // ID text and value, first occurrence of each ID
        std::string problem;                             // what was wrong, for a message
        std::string rootName {};                         // the root element's tag
    };

    Result read (const std::string& path);
    Result parse (std::string_view text);

    // Leading white space skipped, an optional sign, then the decimal digits up to the first
    // other character ("5.0" gives 5; "", "x" give 0), held within the range of int.
    int leadingInteger (std::string_view text);
} // namespace PresetFileValues
