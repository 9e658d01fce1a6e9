#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>

namespace MessageLoop
{
    // Runs the message loop in short slices until the condition holds or the timeout passes, so
    // that work posted to the message thread goes on while a test or benchmark waits.
    inline bool runUntil (const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout = std::chrono::seconds (5),
                          int sliceMs = 2)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (sliceMs);
        }
        return true;
    }
} // namespace MessageLoop
