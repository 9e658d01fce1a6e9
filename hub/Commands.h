/*
 * Defines the commands that carry a decoded hub message to its reader, and the state of the link.
 * A reader holds an ICommand, asks for its type and casts down to the matching class to reach the
 * fields. The fields are const and set once by the constructor, so a finished command can be read
 * from several threads without a lock.
 */
#pragma once

#include <cstdint>
#include <string>

// What the receive thread decodes from the hub: one immutable command per message, held by
// std::shared_ptr and told apart by commandType().

enum class CommandType : uint8_t
{
    // The value 3 is not assigned, so these numbers cannot serve as indexes into a packed table.
    HardwareRegistration = 0,
    PluginRegistration = 1,
    ControlChanged = 2,
    AvailableHardware = 4,
    HardwareTarget = 5,
    ConnectionToHardwareLost = 6
};

class ICommand
{
public:
    virtual ~ICommand() = default;
    // Must name the object's real class: the fuzzer, for one, picks its static_cast by this value,
    // and a wrong one would be undefined behaviour.
    virtual CommandType commandType() const = 0;
};

class HardwareRegistrationCommand : public ICommand
{
public:
    // The parameter hides the member of the same name, so inside the constructor "name" is the
    // string already moved from.
    HardwareRegistrationCommand (std::string name, uint16_t value)
        : name (std::move (name))
        , value (value)
    {
    }
    ~HardwareRegistrationCommand() override;
    CommandType commandType() const override { return CommandType::HardwareRegistration; }

    // Being const, the string is copied even when the command is moved, and commands cannot be
    // assigned.
    const std::string name;
    const uint16_t value;
};

class PluginRegistrationCommand : public ICommand
{
public:
    PluginRegistrationCommand (std::string name, uint16_t registrationCode)
        : name (std::move (name))
        , registrationCode (registrationCode)
    {
    }
    ~PluginRegistrationCommand() override;
    CommandType commandType() const override { return CommandType::PluginRegistration; }

    const std::string name;
    const uint16_t registrationCode;
};

class ControlChangedCommand : public ICommand
{
public:
    ControlChangedCommand (uint8_t controlId, uint16_t value)
        : controlId (controlId)
        , value (value)
    {
    }
    ~ControlChangedCommand() override;
    CommandType commandType() const override { return CommandType::ControlChanged; }

    const uint8_t controlId;
    const uint16_t value;
};

class AvailableHardwareCommand : public ICommand
{
public:
    // Values outside the three named states are passed through unchanged.
    enum class AvailableHardwareState : uint8_t
    {
        // The fixed underlying type lets the enum hold any byte, such as 7, so a switch over it
        // needs a path for unnamed values.
        Claimed = 0,
        Available = 1,
        Removed = 255
    };

    AvailableHardwareCommand (std::string hardwareId, AvailableHardwareState state)
        : hardwareId (std::move (hardwareId))
        , state (state)
    {
    }
    ~AvailableHardwareCommand() override;
    CommandType commandType() const override { return CommandType::AvailableHardware; }

    const std::string hardwareId;
    const AvailableHardwareState state;
};

class HardwareTargetCommand : public ICommand
{
public:
    HardwareTargetCommand (std::string hardwareId, bool success)
        : hardwareId (std::move (hardwareId))
        , success (success)
    {
    }
    ~HardwareTargetCommand() override;
    CommandType commandType() const override { return CommandType::HardwareTarget; }

    const std::string hardwareId;
    const bool success;
};

class ConnectionToHardwareLostCommand : public ICommand
{
public:
    // A separate enum from the availability states: 1 means reclaimed here but available there, so
    // the raw numbers must not be mixed.
    enum class ConnectionToHardwareLostReason : uint8_t
    {
        Disconnected = 0,
        Reclaimed = 1
    };

    ConnectionToHardwareLostCommand (std::string hardwareId, ConnectionToHardwareLostReason reason)
        : hardwareId (std::move (hardwareId))
        , reason (reason)
    {
    }
    ~ConnectionToHardwareLostCommand() override;
    CommandType commandType() const override { return CommandType::ConnectionToHardwareLost; }

    const std::string hardwareId;
    const ConnectionToHardwareLostReason reason;
};

// The hub link's state as reported to the message handler.
enum class VnxConnectionState : int32_t
{
    NotConnected = 0,
    Connected = 1 // the hub has answered the registration with our own name and code
};
