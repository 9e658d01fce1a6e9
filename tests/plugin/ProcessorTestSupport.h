#pragma once

#include "plugin/PluginProcessor.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace ProcessorTestSupport
{
    // A loopback address of this test's own (127.1.x.y, from the test's name), so that tests
    // running in parallel never share a hub.
    std::string addressForCurrentTest();

    // Stores the hub address the processor's link will use.
    void useHubAddress (const std::string& address);

    // Pumps the message loop until the condition holds or the timeout passes.
    bool eventually (const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds (5));

    // Pumps the message loop for a while: lets posted work and queued packets settle before a
    // test checks that nothing more happened.
    void settle (std::chrono::milliseconds time = std::chrono::milliseconds (100));

    // Pumps the message loop until everything posted to it before this call has run.
    void runPostedWork();

    // Starts the processor's hub link the way a host does: by asking for the state.
    void startHubLink (GrovikControlAudioProcessor& processor);

    float plainValue (GrovikControlAudioProcessor& processor, const juce::String& id);

    // Restores a state as a host does when a project is reopened: the processor's parameters,
    // the threshold (control 21) set to `threshold` when given, naming `unit`.
    void restoreStateNaming (GrovikControlAudioProcessor& processor, const std::string& unit, std::optional<float> threshold = {});
    void setPlainValue (GrovikControlAudioProcessor& processor, const juce::String& id, float value);
} // namespace ProcessorTestSupport
