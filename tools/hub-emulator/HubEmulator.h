#pragma once

#include "hub/HubProtocol.h"
#include "hub/NetworkUse.h"
#include "hub/WireFormat.h"
#include "tools/hub-emulator/HubMessages.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

// A stand-in for the hub process: serves any number of plug-in connections on one address and
// simulates hardware units. Used by the hub-emulator console program and, in process, by tests.
//
// Lifecycle: start() listens (false if the address cannot be bound), stop() closes every
// connection; it can be started again, and what it recorded stays inspectable after stop().
//
// Protocol behaviour: a "PLUG" is answered with the same name and code, followed in the same
// packet by one "AHWL" per online unit (1 free, 0 held by another client). A granted "HATG" makes
// the client the unit's holder: the previous holder gets "CTHL" reason 1, every other registered
// client "AHWL" 0, and a unit the client held before is offered again ("AHWL" 1). "CTRL" messages
// from a holder are stored as the unit's control values. When a client goes, its unit is offered
// again; a client that closes its sending side is gone, and its connection is closed from here
// too. "PING" is accepted silently.
//
// Test API, all thread-safe:
//  - inspection: connectedClients(), connectionCount(), registrationCount(), clientName(),
//    packetsFrom() (raw bytes, size, receive time, read number and decoded messages, in order),
//    messagesFrom() (decoded messages, optionally of one type), units() and unit();
//  - waiting: waitUntil (condition, timeout) re-evaluates the condition each time the emulator
//    records something and returns whether it held within the timeout;
//  - driving: sendTo() any bytes or packet, closeClient(), setReading (false) to stop reading
//    (the plug-in's sends then back up), setRegistrationAnswer() and setTargetAnswer() to leave
//    requests unanswered or answer them wrongly, and the unit operations below;
//  - setPacketObserver() sees every packet as it arrives, on the client's reader thread.
class HubEmulator
{
public:
    using Clock = std::chrono::steady_clock;
    using ClientId = int;

    enum class RegistrationAnswer
    {
        Echo,      // name and code as received, then the unit list
        None,      // no answer
        WrongCode, // the name, with another code
        WrongName  // another name, with the code
    };

    enum class TargetAnswer
    {
        Grant,  // the unit, if it exists and is online
        Refuse, // result 0
        None    // no answer
    };

    struct Options
    {
        std::string address = "127.0.0.1";
        uint16_t port = HubProtocol::Port;
        std::vector<std::string> units { "GRVK000001", "GRVK000002" };
        bool logPackets = false; // every packet received, decoded and timestamped, to stdout
        bool keepHistory = true; // record received packets for packetsFrom() and messagesFrom()
    };

    struct ReceivedPacket
    {
        Clock::time_point time;
        size_t size = 0;       // bytes, header included
        size_t readNumber = 0; // the client's socket read (from 1) that completed this packet
        std::vector<uint8_t> bytes;
        std::vector<HubMessage> messages;
    };

    struct UnitInfo
    {
        std::string id;
        bool online = true;
        std::optional<ClientId> holder;
        std::array<uint16_t, HubProtocol::ParameterCount> values {};
    };

    using PacketObserver = std::function<void (ClientId, const ReceivedPacket&)>;

    HubEmulator();
    explicit HubEmulator (Options options);
    ~HubEmulator();

    HubEmulator (const HubEmulator&) = delete;
    HubEmulator& operator= (const HubEmulator&) = delete;

    bool start();
    bool start (const std::string& address, uint16_t port = HubProtocol::Port);
    void stop();
    bool isRunning() const;

    // Inspection.
    std::vector<ClientId> connectedClients() const;
    size_t connectionCount() const;                                // connections accepted since construction
    size_t registrationCount() const;                              // "PLUG" messages received since construction
    std::optional<std::string> clientName (ClientId client) const; // from its last "PLUG"
    std::vector<ReceivedPacket> packetsFrom (ClientId client) const;
    std::vector<HubMessage> messagesFrom (ClientId client, const std::string& type = {}) const;
    std::vector<UnitInfo> units() const;
    std::optional<UnitInfo> unit (const std::string& id) const;

    bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;

    // Behaviour switches.
    void setRegistrationAnswer (RegistrationAnswer answer);
    void setTargetAnswer (TargetAnswer answer);
    void setReading (bool shouldRead);
    void setPacketObserver (PacketObserver observer);

    // Driving clients. Sends return false when the client is not connected or the send failed.
    bool sendTo (ClientId client, std::span<const uint8_t> bytes);
    bool sendTo (ClientId client, const EncodedPacket& packet) { return sendTo (client, packet.view()); }
    void closeClient (ClientId client);

    // Simulated units. Each returns false for an unknown unit (or, for addUnit, a known one).
    bool addUnit (const std::string& id);                                     // "AHWL" 1 to every registered client
    bool removeUnit (const std::string& id);                                  // "AHWL" 255 to every registered client
    bool dropUnit (const std::string& id);                                    // offline; "CTHL" 0 to its holder
    bool restoreUnit (const std::string& id);                                 // online again; "AHWL" 1 to all
    bool turnKnob (const std::string& id, uint8_t controlId, uint16_t value); // "CTRL" to the holder

    // The hub hands a unit to a client that did not ask for it: a granted "HATG" as if it had,
    // with the same notices to the others. Without a client, the last registered one to connect.
    // False when the unit is unknown or offline, or the client is not connected and registered.
    bool assignUnit (const std::string& id, std::optional<ClientId> client = {});
    bool startMeter (const std::string& id, double valuesPerSecond); // control 22 to the holder
    void stopMeter (const std::string& id);

    void log (const std::string& text) const;

private:
    struct Client;
    struct Unit;
    struct Delivery
    {
        std::shared_ptr<Client> client;
        EncodedPacket packet;
    };

    void acceptLoop();
    void readLoop (std::shared_ptr<Client> client);
    void meterLoop();
    void handlePacket (Client& client, std::span<const uint8_t> bytes, size_t readNumber);
    void handleMessage (Client& client, const HubMessage& message, std::vector<Delivery>& out);
    void answerRegistration (Client& client, const HubMessage& message, std::vector<Delivery>& out);
    void answerTarget (Client& client, const HubMessage& message, std::vector<Delivery>& out);
    void makeHolder (Client& client, Unit& unit, std::vector<Delivery>& out);
    void releaseUnitsOf (ClientId client, std::vector<Delivery>& out);
    void toAllRegistered (const std::function<bool (PacketWriter&, const Client&)>& build, std::vector<Delivery>& out);
    void clientGone (Client& client);
    void deliver (std::vector<Delivery>& deliveries);
    static bool sendBytes (Client& client, std::span<const uint8_t> bytes);

    std::shared_ptr<Client> findClient (ClientId id) const; // with lock held
    Unit* findUnit (const std::string& id);                 // with lock held
    void changed();                                         // with lock held

    NetworkUse network;
    Options options;

    mutable std::mutex lock;
    mutable std::condition_variable changes;
    uint64_t changeCount = 0;

    bool running = false;
    bool stopping = false;
    bool reading = true;
    RegistrationAnswer registrationAnswer = RegistrationAnswer::Echo;
    TargetAnswer targetAnswer = TargetAnswer::Grant;
    PacketObserver packetObserver;

    std::vector<std::shared_ptr<Client>> clients; // every client since construction
    std::vector<std::unique_ptr<Unit>> unitList;
    ClientId nextClientId = 1;
    size_t registrations = 0;

    struct Listener;
    std::unique_ptr<Listener> listener;
    std::thread acceptThread;
    std::thread meterThread;
    mutable std::mutex logLock;
};
