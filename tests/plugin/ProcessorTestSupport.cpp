/*
 * Gives the plugin tests their shared steps: picking a hub address, pumping the JUCE message loop,
 * saving and restoring state, and reading or setting parameters in plain units. The waiting
 * helpers run the loop on the calling thread, so they belong on the message thread.
 */
#include "tests/plugin/ProcessorTestSupport.h"

#include "plugin/StateBlob.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

namespace ProcessorTestSupport
{
    std::string addressForCurrentTest()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto hash = std::hash<std::string> {}(std::string (info->test_suite_name()) + "." + info->name());
        // The hash fills the last two parts: 4660 gives (4660 >> 8) % 256 = 18 and 4660 % 253 + 1
        // = 107, hence 127.1.18.107. The last part stays within 1 to 253.
        return "127.1." + std::to_string ((hash >> 8) % 256) + "." + std::to_string (hash % 253 + 1);
    }

    void useHubAddress (const std::string& address)
    {
        VnxApplicationSettings::setValue (VnxSettingsConstants::MasterIpAddress, address);
    }

    bool eventually (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
    {
        return MessageLoop::runUntil (condition, timeout);
    }

    void settle (std::chrono::milliseconds time)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) time.count());
    }

    void runPostedWork()
    {
        // The message queue runs in order: once a marker posted now has run, so has all before it.
        auto ran = std::make_shared<std::atomic<bool>> (false);
        // The callback holds its own share of the flag, so the flag still exists if the marker
        // runs after the wait has timed out and this function has returned.
        juce::MessageManager::callAsync ([ran] { *ran = true; });
        eventually ([&] { return ran->load(); });
    }

    void startHubLink (GrovikControlAudioProcessor& processor)
    {
        juce::MemoryBlock ignored;
        processor.getStateInformation (ignored);
    }

    void restoreStateNaming (GrovikControlAudioProcessor& processor, const std::string& unit, std::optional<float> threshold)
    {
        // copyState returns a separate tree, so a new threshold goes into the blob while the live
        // parameter keeps its value until the restore.
        auto tree = processor.getParameterState().copyState();
        if (threshold)
            tree.getChildWithProperty ("id", "21").setProperty ("value", *threshold, nullptr);
        juce::MemoryBlock block;
        juce::MemoryOutputStream stream (block, false);
        StateBlob::write (stream, tree, unit, false, "");
        // Flushing trims the block to the bytes written; before that its size may include spare
        // room.
        stream.flush();
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    float plainValue (GrovikControlAudioProcessor& processor, const juce::String& id)
    {
        // The ID must belong to an existing parameter, since the pointer is used without a check.
        auto* parameter = processor.getParameterState().getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    void setPlainValue (GrovikControlAudioProcessor& processor, const juce::String& id, float value)
    {
        auto* parameter = processor.getParameterState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
} // namespace ProcessorTestSupport
