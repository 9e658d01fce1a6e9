#pragma once

#include <array>
#include <cstdint>

// A unit's 22 control values (hardware control IDs 0 to 21, as the hub link carries them) and
// when they were last seen, in milliseconds since the Unix epoch.
struct UnitSnapshot
{
    static constexpr int NumValues = 22;
    using Values = std::array<std::uint16_t, NumValues>;

    Values values {};
    std::int64_t timeMs = 0;

    bool operator== (const UnitSnapshot&) const = default;
};
