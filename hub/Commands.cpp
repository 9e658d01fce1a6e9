/*
 * Defining the destructors here, out of line, gives each class's vtable a single home under the
 * Itanium C++ ABI.
 */
#include "hub/Commands.h"

HardwareRegistrationCommand::~HardwareRegistrationCommand() = default;
PluginRegistrationCommand::~PluginRegistrationCommand() = default;
ControlChangedCommand::~ControlChangedCommand() = default;
AvailableHardwareCommand::~AvailableHardwareCommand() = default;
HardwareTargetCommand::~HardwareTargetCommand() = default;
ConnectionToHardwareLostCommand::~ConnectionToHardwareLostCommand() = default;
