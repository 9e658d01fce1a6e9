#pragma once

#include "plugin/ParameterTable.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <climits>
#include <map>
#include <optional>

// The current preset's value of each parameter and which parameters differ from it. Parameter
// changes update it from any thread, the host's audio thread among them, so it is a fixed set of
// atomics: no lock, no allocation. A new reference is set on the message thread.
class PresetTracker
{
public:
    PresetTracker()
    {
        for (auto& value : reference)
            value = NotTracked;
    }

    // Takes the values of the parameter IDs "0" to "21" from a preset's values; IDs that are
    // not in the map are not tracked from now on.
    void setReference (const std::map<juce::String, int>& values)
    {
        for (int index = 0; index < GrovikParameters::Count; ++index)
        {
            const auto it = values.find (juce::String (index));
            reference[(size_t) index] = it != values.end() ? it->second : NotTracked;
        }
    }

    void clearChanges() noexcept { changed = 0; }

    // Records a parameter's new value. Returns whether any tracked parameter differs from the
    // reference now, or nothing when this parameter is not tracked.
    std::optional<bool> update (int index, int plainValue) noexcept
    {
        if (! isTracked (index))
            return {};

        const auto bit = 1u << index;
        const auto now = plainValue != reference[(size_t) index].load()
                             ? changed.fetch_or (bit) | bit
                             : changed.fetch_and (~bit) & ~bit;
        return now != 0;
    }

    bool isTracked (int index) const noexcept
    {
        return index >= 0 && index < GrovikParameters::Count && reference[(size_t) index].load() != NotTracked;
    }

private:
    static constexpr int NotTracked = INT_MIN;
    static_assert (GrovikParameters::Count <= 32, "one bit per parameter");

    std::array<std::atomic<int>, GrovikParameters::Count> reference;
    std::atomic<uint32_t> changed { 0 };
};
