#pragma once

#include "hub/Commands.h"
#include "hub/VnxCommunicationMessageHandler.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace HubTest
{
    // Each test gets its own loopback addresses, so that CTest can run the cases in parallel:
    // 127.0.0.(2 + n) and, for a second hub, 127.0.0.(66 + n), where n is the test's place among
    // all tests of this binary. Addresses above 127.0.0.128 are left to other test binaries.
    std::string testAddress();
    std::string secondTestAddress();

    // Readable text for a command, e.g. "AHWL(GRVK000001,255)", for comparing in tables.
    std::string describe (const ICommand& command);

    // Polls a condition that has no signal of its own (a flag of the link) every millisecond.
    bool eventually (const std::function<bool()>& condition, std::chrono::milliseconds timeout);

    // Records what the link hands to the processor, and lets a test wait for it.
    class RecordingHandler : public VnxCommunicationMessageHandler
    {
    public:
        void handleCommands (std::vector<std::shared_ptr<ICommand>>& commands) override;
        void connectionStateChanged (const VnxConnectionState& state) override;

        bool waitForStateCount (VnxConnectionState state, size_t count, std::chrono::milliseconds timeout = 5s);
        bool waitForCommand (const std::string& text, std::chrono::milliseconds timeout = 5s);
        bool waitForCommandCount (size_t count, std::chrono::milliseconds timeout = 5s);

        size_t stateCount (VnxConnectionState state) const;
        std::vector<VnxConnectionState> states() const;
        std::vector<std::string> commandTexts() const; // every command delivered, described
        std::vector<size_t> deliverySizes() const;     // the size of each delivered list

        // The next handleCommands call throws a Poco::Exception after recording.
        void throwOnNextCommands();

    private:
        // The condition runs with the lock held: it reads the logs directly.
        bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout);

        mutable std::mutex lock;
        std::condition_variable changed;
        std::vector<VnxConnectionState> stateLog;
        std::vector<std::string> commandLog;
        std::vector<size_t> deliveries;
        bool throwNext = false;
    };
} // namespace HubTest
