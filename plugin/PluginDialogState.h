#pragma once

#include <cstdint>

// The notice that the editor's waiting overlay shows.
enum class PluginDialogState : int32_t
{
    WaitingForHub = 0,
    WaitingForHardware = 1,
    HardwareDisconnected = 2,
    HardwareReclaimed = 3,
    HardwareConnectionFailed = 4
};
