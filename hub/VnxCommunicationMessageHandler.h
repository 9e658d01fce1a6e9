#pragma once

#include "hub/Commands.h"

#include <memory>
#include <vector>

// Receives what the hub link decodes. Called on the link's own threads.
class VnxCommunicationMessageHandler
{
public:
    virtual ~VnxCommunicationMessageHandler() = default;

    // One read's commands, in message order, on the receive thread.
    virtual void handleCommands (std::vector<std::shared_ptr<ICommand>>& commands) = 0;

    // Connected from the receive thread; NotConnected from either link thread after an error.
    virtual void connectionStateChanged (const VnxConnectionState& state) = 0;
};
