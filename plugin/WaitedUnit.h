#pragma once

#include "plugin/EditorChangeListener.h"
#include "recall/UnitSession.h"

#include <string>

// What a waiting instance tells its window about the unit it waits for, from the session's
// status and the unit the status is about, and whether the hub lists that unit now.
inline EditorChangeListener::WaitedUnit waitedUnitFrom (UnitSession::Status status, const std::string& unit, bool listed)
{
    using Why = EditorChangeListener::WaitedUnit::Why;
    if (unit.empty())
        return {};
    switch (status)
    {
        case UnitSession::Status::ClaimedByAnother: return { unit, Why::ClaimedByAnother };
        case UnitSession::Status::WaitingForUnit: return { unit, listed ? Why::Waiting : Why::NotListed };
        case UnitSession::Status::NoUnit:
        case UnitSession::Status::WaitingForHub:
        case UnitSession::Status::QuestionStanding:
        case UnitSession::Status::Held: break;
    }
    return {};
}
