#pragma once

#include "hub/Commands.h"
#include "recall/UnitSession.h"

// A unit's state in the hub's report, as the link decodes it and as the unit session keeps it.
namespace HubStates
{
    inline UnitSession::HubState toSession (AvailableHardwareCommand::AvailableHardwareState state)
    {
        using State = AvailableHardwareCommand::AvailableHardwareState;
        switch (state)
        {
            case State::Claimed: return UnitSession::HubState::Claimed;
            case State::Removed: return UnitSession::HubState::Removed;
            case State::Available: break;
        }
        return UnitSession::HubState::Available;
    }

    inline AvailableHardwareCommand::AvailableHardwareState toHub (UnitSession::HubState state)
    {
        using State = AvailableHardwareCommand::AvailableHardwareState;
        switch (state)
        {
            case UnitSession::HubState::Claimed: return State::Claimed;
            case UnitSession::HubState::Removed: return State::Removed;
            case UnitSession::HubState::Available: break;
        }
        return State::Available;
    }
} // namespace HubStates
