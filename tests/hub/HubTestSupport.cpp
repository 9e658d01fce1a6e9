/*
 * Gives the hub tests their loopback addresses, a text form for commands and a handler that
 * records what a link delivers. The link calls the handler, which appends to its logs under a
 * mutex and signals a condition variable; the test waits on that variable until a log satisfies
 * its condition. Conditions the handler can't signal are polled instead. Logs are never cleared,
 * so waits and counts cover the handler's whole life.
 */
#include "tests/hub/HubTestSupport.h"

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <utility>

namespace HubTest
{
    namespace
    {
        constexpr int MaxNetworkTests = 62;

        int currentTestIndex()
        {
            const auto* unitTest = ::testing::UnitTest::GetInstance();
            // Null outside a running test, so addresses may be asked for only from a test or its
            // fixture, member initialisers included.
            const auto* current = unitTest->current_test_info();
            int index = 0;

            for (int s = 0; s < unitTest->total_test_suite_count(); ++s)
            {
                const auto* suite = unitTest->GetTestSuite (s);

                // The total counts include disabled and filtered-out tests, so running a single
                // case by filter leaves its index unchanged. The index also advances across
                // suites: after a suite of 3 tests, the next suite's first test has index 3.
                for (int t = 0; t < suite->total_test_count(); ++t, ++index)
                {
                    const auto* info = suite->GetTestInfo (t);

                    if (std::string (info->test_suite_name()) == current->test_suite_name() && std::string (info->name()) == current->name())
                    {
                        return index;
                    }
                }
            }

            return -1;
        }

        std::string loopbackAddress (int base)
        {
            const auto index = currentTestIndex();

            if (index < 0 || index >= MaxNetworkTests)
                throw std::logic_error ("no loopback address left for this test");

            return "127.0.0." + std::to_string (base + index);
        }
    } // namespace

    std::string testAddress() { return loopbackAddress (2); }
    std::string secondTestAddress() { return loopbackAddress (2 + MaxNetworkTests + 2); }

    std::string describe (const ICommand& command)
    {
        // Each cast relies on commandType() naming the command's concrete class. A new command
        // type needs its own case, or it is recorded as "?" and no wait for its text can succeed.
        switch (command.commandType())
        {
            case CommandType::HardwareRegistration:
            {
                const auto& c = static_cast<const HardwareRegistrationCommand&> (command);
                return "REGX(" + c.name + "," + std::to_string (c.value) + ")";
            }
            case CommandType::PluginRegistration:
            {
                const auto& c = static_cast<const PluginRegistrationCommand&> (command);
                return "PLUG(" + c.name + "," + std::to_string (c.registrationCode) + ")";
            }
            case CommandType::ControlChanged:
            {
                const auto& c = static_cast<const ControlChangedCommand&> (command);
                return "CTRL(" + std::to_string (c.controlId) + "," + std::to_string (c.value) + ")";
            }
            case CommandType::AvailableHardware:
            {
                const auto& c = static_cast<const AvailableHardwareCommand&> (command);
                // Enumerators are written as their numbers, so the expected texts in the tests
                // depend on the numeric values of the enum.
                return "AHWL(" + c.hardwareId + "," + std::to_string (static_cast<int> (c.state)) + ")";
            }
            case CommandType::HardwareTarget:
            {
                const auto& c = static_cast<const HardwareTargetCommand&> (command);
                return "HATG(" + c.hardwareId + "," + (c.success ? "true" : "false") + ")";
            }
            case CommandType::ConnectionToHardwareLost:
            {
                const auto& c = static_cast<const ConnectionToHardwareLostCommand&> (command);
                return "CTHL(" + c.hardwareId + "," + std::to_string (static_cast<int> (c.reason)) + ")";
            }
        }

        return "?";
    }

    bool eventually (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        // The condition is tried before the deadline is looked at, so it runs at least once even
        // with a timeout of zero. It runs on the calling thread with no lock held.
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            std::this_thread::sleep_for (1ms);
        }

        return true;
    }

    //==========================================================================
    void RecordingHandler::handleCommands (std::vector<std::shared_ptr<ICommand>>& commands)
    {
        bool shouldThrow = false;

        {
            std::lock_guard guard (lock);

            for (const auto& command : commands)
                commandLog.push_back (describe (*command));

            deliveries.push_back (commands.size());
            // Reading and clearing the flag in one step makes a single delivery fail; the one
            // after it succeeds again.
            shouldThrow = std::exchange (throwNext, false);
        }

        changed.notify_all();

        // Thrown only after the lock is released and the waiters are notified, so a test still
        // sees the commands of the delivery that failed.
        if (shouldThrow)
            throw Poco::IOException ("handler failed");
    }

    void RecordingHandler::connectionStateChanged (const VnxConnectionState& state)
    {
        {
            std::lock_guard guard (lock);
            stateLog.push_back (state);
        }

        changed.notify_all();
    }

    bool RecordingHandler::waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
    {
        // The mutex is not recursive: a condition that called stateCount() or another locking
        // accessor would lock it a second time on the same thread.
        std::unique_lock guard (lock);
        return changed.wait_for (guard, timeout, condition);
    }

    bool RecordingHandler::waitForStateCount (VnxConnectionState state, size_t count, std::chrono::milliseconds timeout)
    {
        // Counts from the handler's creation, so a test waiting for a reconnect asks for 2, not 1.
        return waitUntil ([&] { return static_cast<size_t> (std::count (stateLog.begin(), stateLog.end(), state)) >= count; }, timeout);
    }

    bool RecordingHandler::waitForCommand (const std::string& text, std::chrono::milliseconds timeout)
    {
        // Searches the whole log, so a command delivered before this call satisfies the wait at
        // once. A repeat of the same text can't be told from the first.
        return waitUntil ([&] { return std::find (commandLog.begin(), commandLog.end(), text) != commandLog.end(); }, timeout);
    }

    bool RecordingHandler::waitForCommandCount (size_t count, std::chrono::milliseconds timeout)
    {
        return waitUntil ([&] { return commandLog.size() >= count; }, timeout);
    }

    size_t RecordingHandler::stateCount (VnxConnectionState state) const
    {
        std::lock_guard guard (lock);
        return static_cast<size_t> (std::count (stateLog.begin(), stateLog.end(), state));
    }

    std::vector<VnxConnectionState> RecordingHandler::states() const
    {
        std::lock_guard guard (lock);
        return stateLog;
    }

    std::vector<std::string> RecordingHandler::commandTexts() const
    {
        std::lock_guard guard (lock);
        // Returns a copy made under the lock, so the caller can go through it while the link keeps
        // appending.
        return commandLog;
    }

    std::vector<size_t> RecordingHandler::deliverySizes() const
    {
        std::lock_guard guard (lock);
        return deliveries;
    }

    void RecordingHandler::throwOnNextCommands()
    {
        std::lock_guard guard (lock);
        throwNext = true;
    }
} // namespace HubTest
