#pragma once

#include "recall/UnitSnapshot.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Decides when a unit's memory is written: the first change at once, then at most once per
// interval while values keep changing, and the newest values once more when the changes stop
// (or on takeAll). Times are in milliseconds of any steady clock the caller chooses.
//
// Plain data, no lock: RecallWriter holds it under its own lock.
class MemoryWriteSchedule
{
public:
    struct Due
    {
        std::string unitId;
        UnitSnapshot snapshot;
    };

    explicit MemoryWriteSchedule (std::int64_t intervalMs);

    // The unit's newest values; replaces any that were not written yet.
    void offer (const std::string& unitId, const UnitSnapshot& snapshot);

    // The units whose values wait and whose interval has passed; they count as written at nowMs.
    std::vector<Due> takeDue (std::int64_t nowMs);

    // Every unit whose values wait, whatever the interval (a flush, the end).
    std::vector<Due> takeAll (std::int64_t nowMs);

    // When the next waiting unit falls due (at or before nowMs: due now); none when nothing waits.
    std::optional<std::int64_t> nextDueMs() const;

    // The newest values handed over for the unit, written or not.
    std::optional<UnitSnapshot> latest (const std::string& unitId) const;

private:
    struct Unit
    {
        UnitSnapshot newest;
        bool waiting = false;
        std::optional<std::int64_t> lastWriteMs;
    };

    bool isDue (const Unit& unit, std::int64_t nowMs) const;
    std::vector<Due> take (std::int64_t nowMs, bool all);

    std::int64_t intervalMs;
    std::map<std::string, Unit> units;
};
