#pragma once

#include <Poco/Net/Net.h>

// Windows sockets work only between a process's own start and stop calls, counted per user. A
// statically linked POCO never makes them itself, so each object that opens sockets holds one
// of these (as its first member: started before, stopped after, everything else it owns).
// Elsewhere both calls do nothing.
class NetworkUse
{
public:
    NetworkUse() { Poco::Net::initializeNetwork(); }
    ~NetworkUse() { Poco::Net::uninitializeNetwork(); }

    NetworkUse (const NetworkUse&) = delete;
    NetworkUse& operator= (const NetworkUse&) = delete;
};
