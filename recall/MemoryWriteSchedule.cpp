/*
 * Keeps one record per unit: offer stores the newest snapshot and marks it waiting, and take hands
 * out waiting snapshots, clears the mark and stamps the time. isDue and nextDueMs measure the
 * interval from that stamp. Records stay after a write, so latest still answers.
 */
#include "recall/MemoryWriteSchedule.h"

#include <algorithm>
#include <limits>

MemoryWriteSchedule::MemoryWriteSchedule (std::int64_t interval)
    : intervalMs (interval)
{
}

void MemoryWriteSchedule::offer (const std::string& unitId, const UnitSnapshot& snapshot)
{
    // The same values and time again add no write.
    auto& unit = units[unitId];
    // A unit's first offer waits even if it equals a default snapshot. Nothing here clears the
    // flag, so values that change and change back before a write still wait.
    if (unit.newest != snapshot || ! unit.lastWriteMs)
        unit.waiting = true;
    unit.newest = snapshot;
}

bool MemoryWriteSchedule::isDue (const Unit& unit, std::int64_t nowMs) const
{
    // A clock that went back counts as due rather than holding the write back for long.
    return unit.waiting && (! unit.lastWriteMs || nowMs - *unit.lastWriteMs >= intervalMs || nowMs < *unit.lastWriteMs);
}

std::vector<MemoryWriteSchedule::Due> MemoryWriteSchedule::take (std::int64_t nowMs, bool all)
{
    std::vector<Due> due;
    for (auto& [unitId, unit] : units)
    {
        if (! unit.waiting || ! (all || isDue (unit, nowMs)))
            continue;
        due.push_back ({ unitId, unit.newest });
        unit.waiting = false;
        // Stamped for takeAll too: after a flush at 5000 with interval 1000, the next change waits
        // until 6000.
        unit.lastWriteMs = nowMs;
    }
    return due;
}

std::vector<MemoryWriteSchedule::Due> MemoryWriteSchedule::takeDue (std::int64_t nowMs)
{
    return take (nowMs, false);
}

std::vector<MemoryWriteSchedule::Due> MemoryWriteSchedule::takeAll (std::int64_t nowMs)
{
    return take (nowMs, true);
}

std::optional<std::int64_t> MemoryWriteSchedule::nextDueMs() const
{
    std::optional<std::int64_t> next;
    for (const auto& [unitId, unit] : units)
    {
        if (! unit.waiting)
            continue;
        // The minimum puts a never-written unit first; compare it with the clock, as subtracting a
        // positive time would overflow.
        const auto due = unit.lastWriteMs ? *unit.lastWriteMs + intervalMs : std::numeric_limits<std::int64_t>::min();
        next = next ? std::min (*next, due) : due;
    }
    return next;
}

std::optional<UnitSnapshot> MemoryWriteSchedule::latest (const std::string& unitId) const
{
    const auto found = units.find (unitId);
    if (found == units.end())
        return std::nullopt;
    return found->second.newest;
}
