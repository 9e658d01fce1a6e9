#pragma once

#include "hub/HostResolver.h"

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

// grovik-hub, the command-line client of the hub: lists the units, puts a preset or single
// values into a unit, and watches what the hub reports. Results go to out, messages to err; the
// exit code is one of ExitCodes. Every wait is bounded (--timeout), except watch's, which ends
// when interrupted is set.
namespace GrovikHubCli
{
    // arguments: without the program's name. home: the user's home folder, where the plug-in's
    // settings file (and in it the hub's address) is looked for. lookup: how a hub given by name
    // is found (the system's resolver when empty).
    int run (const std::vector<std::string>& arguments, const std::string& home, std::ostream& out, std::ostream& err,
             const std::atomic<bool>& interrupted, HostResolver::Lookup lookup = {});
} // namespace GrovikHubCli
