// hub-emulator: a stand-in for the hub process, for trying the plug-in without hardware.
// Serves plug-in connections, simulates hardware units and takes typed commands (see "help").

#include "tools/hub-emulator/HubEmulator.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace
{
    const char* const usage =
        "usage: hub-emulator [--address A] [--port P] [--units ID1,ID2,...] [--meter UNIT:RATE] [--quiet]\n"
        "  --address  IPv4 address to listen on (default 127.0.0.1)\n"
        "  --port     TCP port (default 33017)\n"
        "  --units    simulated hardware units, 10-character IDs (default GRVK000001,GRVK000002)\n"
        "  --meter    send gain-meter values for UNIT at RATE values per second to its holder\n"
        "  --quiet    do not log received packets\n";

    const char* const help =
        "commands:\n"
        "  help                          this text\n"
        "  status                        clients and units\n"
        "  values UNIT                   the 22 control values stored for a unit\n"
        "  knob UNIT CONTROL VALUE       turn a front-panel control: CTRL to the unit's holder\n"
        "  assign UNIT [CLIENT]          give the unit to a client unasked (default: the last one)\n"
        "  meter UNIT RATE | meter UNIT off   gain-meter values (control 22) to the holder\n"
        "  add UNIT                      a new unit (AHWL 1)\n"
        "  drop UNIT                     the unit drops out (CTHL 0 to its holder)\n"
        "  restore UNIT                  a dropped unit comes back (AHWL 1)\n"
        "  remove UNIT                   the unit is removed (AHWL 255)\n"
        "  kick CLIENT                   close a client's connection\n"
        "  send CLIENT HEX...            send raw bytes to a client\n"
        "  plug echo|none|wrong-code|wrong-name   how to answer registrations\n"
        "  hatg grant|refuse|none        how to answer hardware target requests\n"
        "  reading on|off                stop or resume reading from clients\n"
        "  quit                          stop the emulator\n";

    // Set by the signal thread and polled by the loop in main(), so it has to be atomic.
    std::atomic<bool> quitRequested { false };

    // Empty items are dropped: "A,,B" gives A and B, and an empty text gives no items at all.
    std::vector<std::string> splitList (const std::string& text)
    {
        std::vector<std::string> items;
        std::stringstream stream (text);

        for (std::string item; std::getline (stream, item, ',');)
            if (! item.empty())
                items.push_back (item);

        return items;
    }

    // Works on copies the emulator hands out, one call at a time, so clients and units may change
    // between the two lists. A connection that has not sent a "PLUG" has no name and shows as
    // unregistered.
    void printStatus (const HubEmulator& hub)
    {
        std::cout << "clients:";
        for (auto id : hub.connectedClients())
            std::cout << " " << id << " (" << hub.clientName (id).value_or ("unregistered") << ")";
        std::cout << "\nunits:\n";

        for (const auto& unit : hub.units())
        {
            std::cout << "  " << unit.id << (unit.online ? " online" : " offline");
            if (unit.holder)
                std::cout << ", held by client " << *unit.holder;
            std::cout << "\n";
        }
    }

    // Returns false only for quit and exit, which ends the loop in main(). Most branches read
    // their arguments inside the condition, so a command with a missing argument fails its own
    // test, falls through the remaining comparisons and ends at the final message. knob, kick and
    // send match on the name alone and read their arguments inside the branch.
    bool runCommand (HubEmulator& hub, const std::string& line)
    {
        std::istringstream in (line);
        std::string command, unit, argument;
        in >> command;

        if (command.empty())
            return true;

        if (command == "help")
            std::cout << help;
        else if (command == "quit" || command == "exit")
            return false;
        else if (command == "status")
            printStatus (hub);
        else if (command == "values" && in >> unit)
        {
            if (auto info = hub.unit (unit))
            {
                // The index printed is the position in the unit's value array. The last value is
                // followed by the line break instead of a space.
                for (size_t i = 0; i < info->values.size(); ++i)
                    std::cout << i << "=" << info->values[i] << (i + 1 < info->values.size() ? " " : "\n");
            }
            else
                std::cout << "no unit " << unit << "\n";
        }
        else if (command == "knob")
        {
            unsigned control = 0, value = 0;
            // The ranges are checked before the casts, which would otherwise wrap: control 256
            // would turn into 0 and value 65536 into 0 as well.
            if (in >> unit >> control >> value && control < 256 && value < 65536)
                std::cout << (hub.turnKnob (unit, static_cast<uint8_t> (control), static_cast<uint16_t> (value)) ? "ok\n" : "no such unit\n");
            else
                std::cout << "usage: knob UNIT CONTROL VALUE\n";
        }
        else if (command == "assign" && in >> unit)
        {
            // Left empty when no number follows the unit, which makes assignUnit() pick the last
            // registered client to connect. "assign GRVK000001 2" names client 2 instead.
            std::optional<HubEmulator::ClientId> client;
            if (int id = 0; in >> id)
                client = id;
            std::cout << (hub.assignUnit (unit, client) ? "ok\n" : "no such online unit or registered client\n");
        }
        else if (command == "meter" && in >> unit >> argument)
        {
            // "off" has to be tested before the conversion, because atof() turns text that is not
            // a number into 0.
            if (argument == "off")
                hub.stopMeter (unit);
            else if (! hub.startMeter (unit, std::atof (argument.c_str())))
                std::cout << "usage: meter UNIT RATE|off\n";
        }
        else if (command == "add" && in >> unit)
            std::cout << (hub.addUnit (unit) ? "ok\n" : "unit exists\n");
        else if (command == "drop" && in >> unit)
            std::cout << (hub.dropUnit (unit) ? "ok\n" : "no such unit\n");
        else if (command == "restore" && in >> unit)
            std::cout << (hub.restoreUnit (unit) ? "ok\n" : "no such unit\n");
        else if (command == "remove" && in >> unit)
            std::cout << (hub.removeUnit (unit) ? "ok\n" : "no such unit\n");
        else if (command == "kick")
        {
            int client = 0;
            if (in >> client)
                hub.closeClient (client);
        }
        else if (command == "send")
        {
            int client = 0;
            std::vector<uint8_t> bytes;
            in >> client;
            // Each word is one byte in hexadecimal without needing a prefix: "send 1 50 4c" sends
            // the two bytes 0x50 and 0x4C to client 1.
            for (std::string hex; in >> hex;)
                bytes.push_back (static_cast<uint8_t> (std::strtoul (hex.c_str(), nullptr, 16)));
            std::cout << (hub.sendTo (client, bytes) ? "sent\n" : "not sent\n");
        }
        else if (command == "plug" && in >> argument)
        {
            if (argument == "echo")
                hub.setRegistrationAnswer (HubEmulator::RegistrationAnswer::Echo);
            else if (argument == "none")
                hub.setRegistrationAnswer (HubEmulator::RegistrationAnswer::None);
            else if (argument == "wrong-code")
                hub.setRegistrationAnswer (HubEmulator::RegistrationAnswer::WrongCode);
            else if (argument == "wrong-name")
                hub.setRegistrationAnswer (HubEmulator::RegistrationAnswer::WrongName);
            else
                std::cout << "usage: plug echo|none|wrong-code|wrong-name\n";
        }
        else if (command == "hatg" && in >> argument)
        {
            if (argument == "grant")
                hub.setTargetAnswer (HubEmulator::TargetAnswer::Grant);
            else if (argument == "refuse")
                hub.setTargetAnswer (HubEmulator::TargetAnswer::Refuse);
            else if (argument == "none")
                hub.setTargetAnswer (HubEmulator::TargetAnswer::None);
            else
                std::cout << "usage: hatg grant|refuse|none\n";
        }
        else if (command == "reading" && in >> argument)
            hub.setReading (argument != "off");
        else
            std::cout << "unknown command or missing arguments; try help\n";

        return true;
    }

    // Ctrl-C and SIGTERM end the emulator cleanly; the signals are taken by one thread so that
    // the others are never interrupted.
    void startSignalWatcher()
    {
        sigset_t signals;
        sigemptyset (&signals);
        sigaddset (&signals, SIGINT);
        sigaddset (&signals, SIGTERM);
        // sigwait() needs the signals blocked, and a new thread inherits the mask of the thread
        // that creates it. This therefore has to run before any other thread starts; a thread
        // created earlier would still take the signal with its default action and end the process
        // at once.
        pthread_sigmask (SIG_BLOCK, &signals, nullptr);

        // The set is captured by copy because this function returns while the thread is still
        // waiting. The thread is detached since nothing wakes it when the emulator ends through
        // "quit"; process exit ends it then.
        std::thread ([signals] {
            int received = 0;
            sigwait (&signals, &received);
            quitRequested = true;
        }).detach();
    }
} // namespace

int main (int argc, char* argv[])
{
    HubEmulator::Options options;
    // Logging is off by default in Options but on for the console program, until --quiet turns it
    // off.
    options.logPackets = true;
    // Only collected here, because the hub that runs the meters does not exist until all arguments
    // are read.
    std::vector<std::pair<std::string, double>> meters;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        // An option given last without its value matches none of the branches that need one, so it
        // ends at the usage text with exit code 2.
        const bool hasValue = i + 1 < argc;

        if (argument == "--address" && hasValue)
            options.address = argv[++i];
        else if (argument == "--port" && hasValue)
            options.port = static_cast<uint16_t> (std::atoi (argv[++i]));
        else if (argument == "--units" && hasValue)
            options.units = splitList (argv[++i]);
        else if (argument == "--meter" && hasValue)
        {
            const std::string value = argv[++i];
            const auto colon = value.find (':');
            // "GRVK000001:20" gives that unit and 20 values per second; without a colon the whole
            // text is the unit and the rate is 50. The npos test is needed because npos + 1 wraps
            // to 0 and would convert the unit's name as the rate.
            meters.emplace_back (value.substr (0, colon), colon == std::string::npos ? 50.0 : std::atof (value.c_str() + colon + 1));
        }
        else if (argument == "--quiet")
            options.logPackets = false;
        else
        {
            std::cerr << usage;
            return argument == "--help" ? 0 : 2;
        }
    }

    // Has to come before the hub is started, so that the hub's threads inherit the blocked
    // signals.
    startSignalWatcher();

    HubEmulator hub (options);

    if (! hub.start())
    {
        std::cerr << "hub-emulator: cannot listen on " << options.address << ":" << options.port << "\n";
        return 1;
    }

    for (const auto& [unit, rate] : meters)
        hub.startMeter (unit, rate);

    // endl flushes, so the line also appears at once when the output goes to a pipe or a file.
    std::cout << "hub-emulator on " << options.address << ":" << options.port << "; type help for commands" << std::endl;

    bool inputOpen = true;
    std::string pending;

    while (! quitRequested)
    {
        // At the end of input poll() reports the descriptor as ready every time, so polling on
        // would spin. Sleeping instead keeps the quit flag checked about five times a second.
        if (! inputOpen)
        {
            // Without a console (started in the background) it serves until signalled.
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            continue;
        }

        pollfd input { STDIN_FILENO, POLLIN, 0 };

        // The 200 ms limit lets the loop look at quitRequested again while nobody types. A timeout
        // and an interrupted or failed call are treated alike.
        if (::poll (&input, 1, 200) <= 0)
            continue;

        std::string line;

        if (! std::getline (std::cin, line))
        {
            // End of input does not stop the emulator; from here on it runs until a signal
            // arrives.
            inputOpen = false;
            continue;
        }

        if (! runCommand (hub, line))
            break;
    }

    // Reached after "quit" as well as after a signal, so both ways close the connections before
    // the process ends.
    hub.stop();
    return 0;
}
