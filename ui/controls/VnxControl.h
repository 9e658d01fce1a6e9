#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// What every control bound to a hardware control ID offers: its value as the hardware sees it,
// a text for that value and the ID.
class VnxControl
{
public:
    virtual ~VnxControl() = default;

    virtual uint16_t getCurrentValue() const = 0;
    virtual juce::String getCurrentValueText() const { return {}; }
    virtual uint8_t getControlId() const = 0;
};

// The type by which other code (the tooltip window) recognises a hardware-bound control.
class VnxIdControl : public VnxControl
{
};
