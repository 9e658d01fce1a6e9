#pragma once

// The exit codes of grovik-hub, for scripts; the README lists them.
namespace ExitCodes
{
    constexpr int Done = 0;
    constexpr int BadArguments = 2;   // usage error, invalid hub address, value out of range
    constexpr int BadFile = 3;        // the preset file is missing, not a regular file within the bound, or not XML
    constexpr int HubUnreachable = 4; // cannot find or connect to the hub, or it does not answer the registration
    constexpr int UnitUnknown = 5;    // the hub does not offer the unit (or reports it removed)
    constexpr int UnitRefused = 6;    // held by another client (without --take), or the hub refused it
    constexpr int LinkLost = 7;       // the hub closed the connection or did not answer in time before the work was done
    constexpr int UnitLost = 8;       // the hub reported the unit lost ("CTHL") or removed after granting it, before the work was done
    constexpr int Interrupted = 130;  // Ctrl-C before the work was done (not for watch, whose normal end it is)
} // namespace ExitCodes
