/*
 * Runs one command of a command-line client for the hub: it parses and checks the arguments, then
 * answers from tables and local files or talks to the hub. A Client holds the state of that one
 * run; openSession connects and registers, and the later steps share its session. The order
 * matters: values are checked before connecting, a unit has to be granted before values are sent,
 * and its memory is read before the send but written only after the hub has reported nothing
 * against the values. Results go to out, problems to err, and the return value is the exit code.
 */
#include "tools/grovik-hub/GrovikHubCli.h"

#include "hub/HostResolver.h"
#include "hub/HubAddress.h"
#include "hub/HubProtocol.h"
#include "hub/WireFormat.h"
#include "plugin/PanelMarkings.h"
#include "plugin/ParameterTable.h"
#include "plugin/TypedValue.h"
#include "recall/EarlierSettingsFolder.h"
#include "recall/RecallFileNames.h"
#include "recall/UnitMemoryStore.h"
#include "settings/PresetFileValues.h"
#include "settings/SettingsFileValues.h"
#include "settings/Utf8Path.h"
#include "tools/grovik-hub/ExitCodes.h"
#include "tools/grovik-hub/HubSession.h"
#include "tools/grovik-hub/OutputText.h"
#include "tools/grovik-hub/UserFolders.h"

#include <Poco/UUIDGenerator.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <variant>

namespace
{
    using Clock = HubSession::Clock;
    using State = AvailableHardwareCommand::AvailableHardwareState;
    using namespace std::chrono_literals;

    // Starts the messages on err and is also part of the cause that keepEarlierSetting hands over
    // with the old values, so a change here reaches more than the screen.
    const char* const ProgramName = "grovik-hub";

    // What a successful send cannot know; the README's table of exit codes says the same.
    const char* const NoReceipt = "the protocol has no receipt: whether the hub read the values is not known";

    //==========================================================================
    const char* const GeneralHelp =
        "usage: grovik-hub [--hub HOST] [--timeout SECONDS] COMMAND [ARGUMENTS]\n"
        "\n"
        "Talks to the hub that serves the Grovik Control plug-in, as a client of its own.\n"
        "\n"
        "commands:\n"
        "  units                      the units the hub offers and their state\n"
        "  send UNIT PRESET.vpf       puts a preset's 22 values into a unit\n"
        "  set UNIT NAME=VALUE...     sets single controls of a unit\n"
        "  watch [UNIT]               prints what the hub reports until interrupted\n"
        "  params                     the 22 controls: IDs, names, ranges, panel markings\n"
        "  show UNIT                  a unit's settings as last seen on this computer\n"
        "\n"
        "options:\n"
        "  --hub HOST           the hub's IPv4 address or host name (default: the address in the\n"
        "                       plug-in's settings, else 127.0.0.1)\n"
        "  --timeout SECONDS    the longest any one wait may take (default 5)\n"
        "  --quiet-time MS      the hub sends no end of its unit list: it counts as complete after\n"
        "                       this long without news (default 200)\n"
        "  --help               this text; 'grovik-hub COMMAND --help' for a command\n"
        "\n"
        "exit codes: 0 done, 2 bad arguments, 3 bad preset file, 4 hub unreachable,\n"
        "            5 unit unknown, 6 unit refused (held by another client, or refused by the hub),\n"
        "            7 connection lost or no answer in time, 8 unit lost or removed after it was granted,\n"
        "            130 interrupted\n";

    // The keys double as the list of commands: checkCommandArguments calls a command without an
    // entry unknown. A new command needs an entry here, its rules there and a branch in
    // Client::run.
    const std::map<std::string, const char*> CommandHelp {
        { "units",
          "usage: grovik-hub [--hub HOST] units [--known] [--json]\n"
          "\n"
          "Lists the units the hub reports: available, held by another client, or removed. The hub\n"
          "lists only the units it has now: a unit that dropped out is not among them.\n"
          "  --known   adds the units this computer has a memory of that the hub does not list now\n"
          "            (state \"unlisted\"), and when each unit was last seen here\n"
          "  --json    one JSON array of {\"unit\": ID, \"state\": \"available\"|\"held\"|\"removed\"\n"
          "            (or \"unlisted\")}, with \"lastSeen\" (UTC) for units known here when --known\n" },
        { "params",
          "usage: grovik-hub params [--json]\n"
          "\n"
          "Lists the 22 controls: ID, name as the host shows it, range of steps, default, and what the\n"
          "front panel prints for each step. Needs no hub.\n"
          "  --json    one JSON array of {\"id\", \"name\", \"minimum\", \"maximum\", \"default\", \"markings\"}\n" },
        { "show",
          "usage: grovik-hub show UNIT [--json]\n"
          "\n"
          "Prints UNIT's settings as last seen on this computer (the memory the plug-in keeps in\n"
          "\"Grovik Control Units\" beside its settings file): when, and the 22 values with their\n"
          "panel markings. Needs no hub; exit code 5 when this computer has no memory of UNIT.\n"
          "  --json    one JSON object {\"unit\", \"lastSeen\" (UTC), \"lastSeenMs\", \"values\": [{\"id\",\n"
          "            \"name\", \"value\", \"marking\"}]}\n" },
        { "send",
          "usage: grovik-hub [--hub HOST] send UNIT PRESET.vpf [--take] [--dry-run]\n"
          "\n"
          "Asks the hub for UNIT and sends the preset's 22 values as one batch once granted, then\n"
          "reads until the hub closes the connection and prints what it sent. Exit code 0 says that\n"
          "the hub granted UNIT and, until it closed the connection (or the timeout passed, with a\n"
          "warning), neither reset it nor reported UNIT lost, refused or removed; the protocol has no\n"
          "receipt: whether the hub read the values is not known. The preset is read as\n"
          "the plug-in reads it: a regular file of at most 64 kB holding a <Parameters> element whose\n"
          "children give their \"id\" (0 to 21) and the integer part of their \"value\". A control\n"
          "the preset lacks gets its default; a value outside its range is held at the nearest end\n"
          "(both are noted on stderr).\n"
          "Once done, this computer's memory of UNIT's settings (kept by the plug-in in \"Grovik\n"
          "Control Units\" beside its settings file) holds them, dated when they were sent, as when a\n"
          "plug-in instance sends them; the values it held before are kept as an earlier setting in\n"
          "the preset folder.\n"
          "  --take       take the unit over even when another client holds it\n"
          "  --dry-run    print what would be sent, without connecting\n" },
        { "set",
          "usage: grovik-hub [--hub HOST] set UNIT NAME=VALUE... [--take] [--dry-run]\n"
          "\n"
          "Sets single controls of UNIT. NAME is the parameter's ID (0 to 21) or its name as the host\n"
          "shows it, in any case (\"Threshold=128\", \"21=128\", \"bandpass gain=6\"). VALUE is a step\n"
          "within the parameter's range (a bare number is always a step), or what the front panel\n"
          "prints, with its unit: \"Release=30ms\", \"Threshold=-8.5dB\" (a comma may stand for the\n"
          "point), \"Hard Bypass=On\", \"Saturation 2nd=Low\"; a marking between two steps goes to the\n"
          "nearer one, a tie to the lower. Every value is checked before anything is sent.\n"
          "Once done, they are applied to this computer's memory of UNIT's settings (kept by the\n"
          "plug-in in \"Grovik Control Units\" beside its settings file), and the values it held\n"
          "before are kept as an earlier setting in the preset folder. Without such a memory nothing\n"
          "is written: the values of the other controls are not known here.\n"
          "  --take       take the unit over even when another client holds it\n"
          "  --dry-run    print what would be sent, without connecting\n" },
        { "watch",
          "usage: grovik-hub [--hub HOST] watch [UNIT] [--take] [--json]\n"
          "\n"
          "Prints one line per event until interrupted (Ctrl-C), each after the local time it arrived\n"
          "(with milliseconds): the availability of every unit (of UNIT only, when given). The hub\n"
          "sends a unit's control changes and meter readings to its holder only: with --take, watch\n"
          "asks for UNIT (taking it over if held) and prints them too, with their panel markings, and\n"
          "keeps this computer's memory of UNIT's settings in step as a plug-in instance holding it\n"
          "does (a memory that exists; without one nothing is written). It never sends values.\n"
          "  --take    ask for UNIT; needs UNIT\n"
          "  --json    one JSON object per line, with \"time\" (ISO 8601, UTC)\n" },
    };

    //==========================================================================
    struct Options
    {
        // Empty when no command was given; run then prints the general help and reports bad
        // arguments, unless help was asked for.
        std::string command;
        // What follows the command: the unit ID first, for the commands that take one, then the
        // preset file or the assignments.
        std::vector<std::string> operands;
        // Unset means that openSession looks for a stored address and then falls back to the local
        // machine. A text given here, even an empty one, is checked as an address instead.
        std::optional<std::string> hub;
        // Limits one wait, not the whole run: deadline() starts it afresh for the lookup, the
        // connection, the registration and the waits after them.
        std::chrono::milliseconds timeout { 5000 };
        // The silence after which collectUnits takes the unit list as complete. The timeout still
        // caps that wait, so a quiet time longer than the timeout has no further effect.
        std::chrono::milliseconds quietTime { 200 };
        bool json = false;
        bool take = false;
        bool dryRun = false;
        bool known = false;
        bool help = false;
    };

    // A type of its own, so that it can stand beside a proper result in a std::variant and
    // std::get_if tells the two apart.
    struct UsageError
    {
        std::string message;
    };

    // The whole text has to be a number: std::from_chars stops at the first character it cannot
    // use, so "5s" leaves rest before end and is refused, as is an empty text. It takes "inf" and
    // "nan", which the isfinite test turns away. The locale plays no part, so the decimal sign is
    // a point.
    std::optional<double> parseNumber (const std::string& text)
    {
        double value = 0;
        const auto* end = text.data() + text.size();
        const auto [rest, error] = std::from_chars (text.data(), end, value);

        if (error != std::errc() || rest != end || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    // Walks the arguments once. The first word that is no option becomes the command and later
    // ones its operands, so options may stand before, between or after them. The first bad option
    // ends the walk. Whether an option suits the command is left to checkCommandArguments, since
    // the command may come after the option.
    std::variant<Options, UsageError> parseArguments (const std::vector<std::string>& arguments)
    {
        Options options;
        // Set by "--". From then on an argument with a leading dash counts as a word, which lets a
        // unit ID or a file name start with one.
        bool optionsEnded = false;

        for (size_t i = 0; i < arguments.size(); ++i)
        {
            auto argument = arguments[i];
            std::optional<std::string> attached;

            // Splits "--timeout=2" into "--timeout" and "2" at the first equals sign. An operand
            // such as "Threshold=128" has no leading dashes and keeps its text whole.
            if (! optionsEnded && argument.rfind ("--", 0) == 0)
            {
                if (const auto equals = argument.find ('='); equals != std::string::npos)
                {
                    attached = argument.substr (equals + 1);
                    argument.resize (equals);
                }
            }

            // Gives the attached text if there is one, else the next argument, and moves i past it
            // so that the loop does not read it again as a word. It may therefore be called only
            // once per option. In "--hub units" the word "units" becomes the address.
            const auto value = [&]() -> std::optional<std::string> {
                if (attached)
                    return attached;
                if (i + 1 < arguments.size())
                    return arguments[++i];
                return std::nullopt;
            };

            // An empty argument and a lone "-" count as words, not as options.
            if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-")
            {
                if (options.command.empty())
                    options.command = argument;
                else
                    options.operands.push_back (argument);
            }
            else if (argument == "--")
                optionsEnded = true;
            else if (argument == "--help" || argument == "-h")
                options.help = true;
            else if (argument == "--json")
                options.json = true;
            else if (argument == "--take")
                options.take = true;
            else if (argument == "--dry-run")
                options.dryRun = true;
            else if (argument == "--known")
                options.known = true;
            else if (argument == "--hub")
            {
                options.hub = value();

                if (! options.hub)
                    return UsageError { "--hub needs an address" };
            }
            else if (argument == "--timeout")
            {
                const auto text = value();
                const auto seconds = text ? parseNumber (*text) : std::nullopt;

                if (! seconds || *seconds <= 0 || *seconds > 3600)
                    return UsageError { "--timeout needs a number of seconds above 0 and up to 3600" };

                // Rounded to whole milliseconds: 2.5 becomes 2500. The lower bound of 1 is for
                // values such as 0.0004, which pass the test above but would round to 0 and leave
                // no time to wait.
                options.timeout = std::chrono::milliseconds (std::max<int64_t> (1, std::llround (*seconds * 1000)));
            }
            else if (argument == "--quiet-time")
            {
                const auto text = value();
                const auto ms = text ? parseNumber (*text) : std::nullopt;

                if (! ms || *ms < 1 || *ms > 60000)
                    return UsageError { "--quiet-time needs a number of milliseconds from 1 to 60000" };

                // The value is at least 1 here, so rounding cannot bring it to 0; 1.5 becomes 2.
                options.quietTime = std::chrono::milliseconds (std::llround (*ms));
            }
            else
                return UsageError { "unknown option " + argument };
        }

        return options;
    }

    // Returns the first complaint, or nothing when the command can run. Client relies on it: it
    // reads the operands by index without looking at their number, so a count changed here has to
    // be changed there too. The test for an unknown command comes first, so that the later
    // messages speak of a command that exists.
    std::optional<std::string> checkCommandArguments (const Options& o)
    {
        const auto& c = o.command;
        const auto n = o.operands.size();

        if (CommandHelp.count (c) == 0)
            return "unknown command '" + c + "'";
        if (o.json && c != "units" && c != "watch" && c != "params" && c != "show")
            return "--json is for units, params, show and watch";
        if (o.take && c != "send" && c != "set" && c != "watch")
            return "--take is for send, set and watch";
        if (o.known && c != "units")
            return "--known is for units";
        if (c == "params" && n != 0)
            return "params takes no arguments";
        if (c == "show" && n != 1)
            return "show needs one unit";
        if (o.dryRun && c != "send" && c != "set")
            return "--dry-run is for send and set";
        if (c == "units" && n != 0)
            return "units takes no arguments";
        if (c == "send" && n != 2)
            return "send needs a unit and a preset file";
        if (c == "set" && n < 2)
            return "set needs a unit and at least one NAME=VALUE";
        if (c == "watch" && n > 1)
            return "watch takes at most one unit";
        // watch uses its pointer to the unit without a test when --take is set, so this
        // combination must not get through.
        if (c == "watch" && o.take && n == 0)
            return "watch --take needs a unit";
        // By now units and params have been turned away if they had operands, and in the other
        // commands the first operand is the unit. The length counts bytes, not characters of a
        // multi-byte encoding.
        if (n > 0 && (o.operands[0].empty() || o.operands[0].size() > HubProtocol::MaxHardwareIdLength))
            return "a unit ID has 1 to " + std::to_string (HubProtocol::MaxHardwareIdLength) + " characters";

        return std::nullopt;
    }

    //==========================================================================
    using OutputText::jsonString;
    using OutputText::printable;

    // These words go into the JSON and into the lines of watch as well, so scripts may depend on
    // them. A value that is none of the three falls out of the switch and is shown by its number.
    std::string stateText (State state)
    {
        switch (state)
        {
            case State::Available: return "available";
            case State::Claimed: return "held";
            case State::Removed: return "removed";
        }

        return "state " + std::to_string (static_cast<int> (state));
    }

    // An ID past the end of the table gets the meter's name instead of an access out of bounds.
    const char* parameterName (size_t id)
    {
        return id < GrovikParameters::Table.size() ? GrovikParameters::Table[id].name : "Gain Meter";
    }

    // Works byte by byte, for comparing names without regard to case. The lambda takes an unsigned
    // char because std::tolower is undefined for negative values other than EOF, which a plain
    // char may hold.
    std::string lower (std::string text)
    {
        std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
        return text;
    }

    //==========================================================================
    using Values = std::vector<WireFormat::ControlValue>;

    // One control's line in a table of values: ID, name, step and the panel's marking.
    std::string valueLine (size_t id, unsigned value)
    {
        // Only the columns of known width go through the buffer, and snprintf cuts what does not
        // fit. The marking is added as a string, so its length does not matter. For control 21 at
        // step 128 the line starts with the ID padded to four places and the name padded to 24.
        char line[80];
        std::snprintf (line, sizeof (line), "%4zu  %-24s %5u  ", id, parameterName (id), value);
        return line + PanelMarkings::marking (static_cast<int> (id), static_cast<int> (value)) + "\n";
    }

    // Serves the dry run and the real send alike, so both list the values in the same form under
    // different headings.
    void printValues (std::ostream& out, const std::string& heading, const Values& values)
    {
        out << heading << "\n";

        for (const auto& v : values)
            out << valueLine (v.controlId, v.value);
    }

    // A preset file's values, read once; refused with the reason unless it is a preset: a
    // <Parameters> document with at least one control the plug-in knows. Any other XML file (the
    // settings file, say) would otherwise send 22 defaults.
    PresetFileValues::Result readPreset (const std::string& path)
    {
        auto result = PresetFileValues::read (path);
        if (result.outcome != PresetFileValues::Outcome::Read)
            return result;

        if (result.rootName != "Parameters")
            return { PresetFileValues::Outcome::Malformed, {}, "not a preset: its root element is <" + result.rootName + ">, not <Parameters>" };

        // Compares texts, so "7" is a known ID while "07" is not. presetValues looks the IDs up in
        // the same way, so a preset that passes here gives it at least one value.
        const auto known = [] (const auto& v) {
            for (size_t id = 0; id < GrovikParameters::Table.size(); ++id)
                if (v.first == std::to_string (id))
                    return true;
            return false;
        };

        if (std::none_of (result.values.begin(), result.values.end(), known))
            return { PresetFileValues::Outcome::Malformed, {}, "not a preset: no element gives a control ID from 0 to 21" };

        return result;
    }

    // The preset's values by the plug-in's rules: every control gets one, in ID order.
    std::variant<Values, int> presetValues (const std::string& path, std::ostream& err)
    {
        // The result is either the values or an exit code. The reason for a failure is printed
        // here, so the caller only has to pass the code on.
        const auto file = readPreset (path);

        if (file.outcome != PresetFileValues::Outcome::Read)
        {
            err << ProgramName << ": cannot use preset '" << path << "': " << file.problem << "\n";
            return ExitCodes::BadFile;
        }

        Values values;
        std::string missing;

        for (size_t id = 0; id < GrovikParameters::Table.size(); ++id)
        {
            const auto& parameter = GrovikParameters::Table[id];
            // Should the list hold an ID twice, the first entry counts.
            const auto found = std::find_if (file.values.begin(), file.values.end(), [&] (const auto& v) { return v.first == std::to_string (id); });
            int value = parameter.defaultValue;

            if (found == file.values.end())
                missing += (missing.empty() ? "" : ", ") + std::to_string (id);
            else if (found->second < 0 || found->second > parameter.maximum)
            {
                // With a maximum of 255, a 300 in the file is sent as 255 and a -4 as 0. The note
                // names both numbers, and the preset is still used.
                value = std::clamp (found->second, 0, parameter.maximum);
                err << path << ": " << found->second << " for " << id << " (" << parameter.name << ") is outside 0.." << parameter.maximum
                    << "; " << value << " is sent\n";
            }
            else
                value = found->second;

            values.push_back ({ static_cast<uint8_t> (id), static_cast<uint16_t> (value) });
        }

        if (! missing.empty())
            err << path << ": no value for " << missing << "; their defaults are sent\n";

        return values;
    }

    // Turns texts such as "Threshold=128" into control values, in the order given. The first bad
    // text ends it with a message; as sendValues calls it before opening the session, nothing has
    // reached the hub by then.
    std::variant<Values, UsageError> assignments (const std::vector<std::string>& texts)
    {
        Values values;

        for (const auto& text : texts)
        {
            // The first equals sign separates name and value. An empty name is refused here, while
            // an empty value is left for TypedValue::read to judge.
            const auto equals = text.find ('=');

            if (equals == std::string::npos || equals == 0)
                return UsageError { "expected NAME=VALUE, not '" + text + "'" };

            const auto name = text.substr (0, equals);
            const auto valueText = text.substr (equals + 1);
            std::optional<size_t> id;

            // A name made of digits alone is read as an ID and is not compared with the names in
            // the table.
            if (std::all_of (name.begin(), name.end(), [] (unsigned char c) { return std::isdigit (c) != 0; }))
            {
                // The length is tested first, because std::stoul throws when a number is too large
                // for its type. Up to three digits are taken, so "021" means 21 while "0021" is
                // refused.
                if (name.size() <= 3 && std::stoul (name) < GrovikParameters::Table.size())
                    id = std::stoul (name);
            }
            else
            {
                for (size_t i = 0; i < GrovikParameters::Table.size(); ++i)
                    if (lower (GrovikParameters::Table[i].name) == lower (name))
                        id = i;
            }

            if (! id)
                return UsageError { "no parameter '" + name + "' (IDs 0 to 21, or names as the host shows them)" };

            const auto& parameter = GrovikParameters::Table[*id];
            // A number without a unit is taken as a step, not as a marking that happens to look
            // like a number. So "Release=30" asks for step 30, and "Release=30ms" for the step
            // marked that way.
            const auto step = TypedValue::read (static_cast<int> (*id), valueText, TypedValue::BareNumber::Step);

            if (! step)
                return UsageError { std::string (parameter.name) + ": '" + valueText + "' is not a step from 0 to " + std::to_string (parameter.maximum) +
                                    " nor a marking such as '" + PanelMarkings::marking (static_cast<int> (*id), parameter.maximum) + "'" };
            const auto value = *step;

            // Compares IDs rather than the names as typed, so "21=5" together with "threshold=6"
            // counts as the same control given twice.
            if (std::any_of (values.begin(), values.end(), [&] (const auto& v) { return v.controlId == *id; }))
                return UsageError { std::string (parameter.name) + " is given twice" };

            values.push_back ({ static_cast<uint8_t> (*id), static_cast<uint16_t> (value) });
        }

        return values;
    }

    //==========================================================================
    // One invocation against the hub.
    class Client
    {
    public:
        // Options, home folder, streams and flag are kept as references and have to outlive the
        // client. The session gets the address of the same flag, so an interrupt is seen in its
        // waits as well as in those of lookUp.
        Client (const Options& o, const std::string& homeFolder, std::ostream& output, std::ostream& errors, const std::atomic<bool>& interruptFlag,
                HostResolver::Lookup lookup)
            : options (o)
            , home (homeFolder)
            , out (output)
            , err (errors)
            , interrupted (interruptFlag)
            , session (newInstanceName(), &interruptFlag)
            , hostLookup (std::move (lookup))
        {
        }

        // send and set open the session themselves, once their values have been checked; params
        // and show work without a hub. What is left runs as units or, failing that, as watch, so a
        // new command needs its branch before the last line.
        int run()
        {
            if (options.command == "send" || options.command == "set")
                return sendValues();

            if (options.command == "params")
                return listParameters();

            if (options.command == "show")
                return showUnit();

            if (const auto result = openSession(); result != ExitCodes::Done)
                return result;

            return options.command == "units" ? listUnits() : watch();
        }

    private:
        // A random UUID without its dashes, 32 hexadecimal digits, so that two runs do not
        // register under the same name. It is static because the constructor calls it while the
        // members are still being set up.
        static std::string newInstanceName()
        {
            auto text = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
            text.erase (std::remove (text.begin(), text.end(), '-'), text.end());
            return text;
        }

        // Counts from the moment of the call, so each wait gets the full timeout. A loop has to
        // take it once beforehand; asked again on each pass, the end would keep moving away.
        Clock::time_point deadline() const { return Clock::now() + options.timeout; }

        // For messages: 5000 ms gives "5 s" and 2500 ms gives "2.5 s".
        std::string seconds() const
        {
            std::ostringstream text;
            text << static_cast<double> (options.timeout.count()) / 1000.0 << " s";
            return text.str();
        }

        // Returns the code it was given, so that a caller can report a problem and leave in one
        // statement.
        int fail (int code, const std::string& message)
        {
            err << ProgramName << ": " << message << "\n";
            return code;
        }

        // Why a wait ended without what it waited for.
        int waitEnded (const std::string& waitingFor)
        {
            // An interrupt and a lost link also end a wait early, so they are asked about first.
            // Only when neither happened was it the time that ran out.
            if (session.wasInterrupted())
                return fail (ExitCodes::Interrupted, "interrupted");
            if (session.isLost())
                return fail (ExitCodes::LinkLost, "the hub closed the connection");
            return fail (ExitCodes::LinkLost, "no " + waitingFor + " from the hub within " + seconds());
        }

        // Finds the address, connects and registers, each with a deadline of its own, so the whole
        // can last longer than one timeout. The address comes from --hub, else from a stored text
        // that is not empty, else it is the default below. A failure here counts as an unreachable
        // hub, even when the hub closes the connection during the registration; only an interrupt
        // has its own code.
        int openSession()
        {
            std::string hub = "127.0.0.1";

            if (options.hub)
                hub = *options.hub;
            else if (auto stored = SettingsFileValues::read (SettingsFileValues::settingsFilePath (home), "MasterIpAddress"); stored && ! stored->empty())
                hub = *stored;

            // How later messages name the hub. When a host name had to be looked up, the address
            // found is added in brackets below.
            hubText = hub;
            Poco::Net::IPAddress ip;

            // Numeric text is taken as the plug-in's link takes it; a name is looked up.
            if (Poco::Net::IPAddress::tryParse (hub, ip))
            {
                // tryParse takes IPv6 text as well. Such an address is refused here instead of
                // being looked up as a name.
                if (ip.family() != Poco::Net::IPAddress::IPv4)
                    return fail (ExitCodes::HubUnreachable, "not an IPv4 address: " + hub);
            }
            else
            {
                // run checks only the address given with --hub, so a stored one is examined here
                // for the first time, before it goes to the name service.
                if (! HubAddress::isValidHostName (hub))
                    return fail (ExitCodes::HubUnreachable, "Cannot find host '" + printable (hub) + "'");

                const auto answer = lookUp (hub);

                // Asked before the status: a lookup cut short by an interrupt may still be pending
                // and would otherwise be reported as a silent name service.
                if (interrupted)
                    return fail (ExitCodes::Interrupted, "interrupted");
                if (answer.status == HostResolver::Status::Pending)
                    return fail (ExitCodes::HubUnreachable, "Cannot find host '" + hub + "': no answer from the name service within " + seconds());
                if (answer.status != HostResolver::Status::Resolved)
                    return fail (ExitCodes::HubUnreachable, "Cannot find host '" + hub + "'");

                ip = answer.address;
                hubText = hub + " (" + ip.toString() + ")";
            }

            std::string problem;

            if (! session.connect (ip, HubProtocol::Port, deadline(), problem))
            {
                // A connection attempt can also fail because of an interrupt, which gets its own
                // exit code in place of the problem text.
                if (interrupted)
                    return fail (ExitCodes::Interrupted, "interrupted");

                return fail (ExitCodes::HubUnreachable, "cannot reach the hub at " + hubText + ", port " + std::to_string (HubProtocol::Port) + ": " + problem);
            }

            // An open connection is not enough: units and values are exchanged only once the hub
            // has answered the registration.
            if (! session.registerClient (deadline()))
            {
                if (session.wasInterrupted())
                    return fail (ExitCodes::Interrupted, "interrupted");

                return fail (ExitCodes::HubUnreachable, "the hub at " + hubText + (session.isLost() ? " closed the connection" : " did not answer within " + seconds()));
            }

            return ExitCodes::Done;
        }

        // A lookup cannot be cancelled: it is waited for in short slices, so that Ctrl-C ends the
        // wait at once and the lookup is left to finish on its own.
        HostResolver::Answer lookUp (const std::string& hostName)
        {
            HostResolver resolver (hostLookup);
            const auto end = deadline();
            HostResolver::Answer answer;

            // The loop is entered only if a fresh Answer counts as pending. It ends with an
            // answer, an interrupt or the deadline, and in the last two cases the caller still
            // sees the pending status.
            while (! interrupted && answer.status == HostResolver::Status::Pending && Clock::now() < end)
            {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now());
                // With 250 ms left the slices are 100, 100 and about 50 ms, so an interrupt is
                // noticed within about 100 ms. The lower bound is for a rest that rounds down to 0
                // or has run out since the test above.
                answer = resolver.resolve (hostName, std::clamp<std::chrono::milliseconds> (left, 1ms, 100ms));
            }

            return answer;
        }

        // Keeps one entry per unit with its latest state. A unit reported as available and later
        // as removed stays in the list as removed, which requestUnit depends on.
        void noteAvailability (const AvailableHardwareCommand& command)
        {
            const auto found = std::find_if (units.begin(), units.end(), [&] (const auto& u) { return u.first == command.hardwareId; });

            if (found == units.end())
                units.emplace_back (command.hardwareId, command.state);
            else
                found->second = command.state;
        }

        // Reads what the hub reports until it has been quiet for the quiet time (or the unit is
        // reported, when one is given), within the timeout.
        void collectUnits (const std::string* unit)
        {
            // Two limits work together: end is fixed, while quietEnd moves on with each
            // availability report but not past end. With the default times, a hub that reports a
            // unit every 100 ms is read for 5 s, and one that sends its list at once for about 200
            // ms after the last entry.
            const auto end = deadline();
            auto quietEnd = std::min (end, Clock::now() + options.quietTime);

            // next gives null when the time is up, the link is lost or the user interrupts. The
            // callers ask the session afterwards which of these it was.
            while (auto command = session.next (quietEnd))
            {
                // Commands of other kinds are not news about units and leave quietEnd as it is.
                // The type tested here is also what makes the cast below valid.
                if (command->commandType() != CommandType::AvailableHardware)
                    continue;

                const auto& available = static_cast<const AvailableHardwareCommand&> (*command);
                noteAvailability (available);

                // The state has been noted by now, so requestUnit finds the unit in the list after
                // this early return.
                if (unit != nullptr && available.hardwareId == *unit)
                    return;

                quietEnd = std::min (end, Clock::now() + options.quietTime);
            }
        }

        int listUnits()
        {
            collectUnits (nullptr);

            // A quiet end is the normal one. After an interrupt or a lost link the list could be
            // incomplete, so nothing is printed. A hub that offers no units still counts as
            // success.
            if (session.wasInterrupted() || session.isLost())
                return waitEnded ("unit list");

            // The hub lists only what it has now; this computer remembers what it has seen.
            struct Row
            {
                std::string id;
                std::string state; // as the JSON words it
                std::string text;  // as the table words it
                // Unset for a unit without a memory here, and for all units when --known is not
                // given, since the memories are not read then.
                std::optional<std::int64_t> lastSeenMs;
            };

            const auto memories = options.known ? knownUnits() : std::vector<std::pair<std::string, UnitSnapshot>> {};
            const auto lastSeen = [&] (const std::string& id) -> std::optional<std::int64_t> {
                for (const auto& [known, snapshot] : memories)
                    if (known == id)
                        return snapshot.timeMs;
                return std::nullopt;
            };

            std::vector<Row> rows;

            // Units of the hub come first, in the order it reported them. The table and the JSON
            // differ in one word only: a claimed unit is "held" for scripts and "held by another
            // client" for readers.
            for (const auto& [id, state] : units)
                rows.push_back ({ id, stateText (state), state == State::Claimed ? "held by another client" : stateText (state), lastSeen (id) });

            // Then come the units that are only remembered. One that the hub reported as removed
            // is in its list already and is not added a second time.
            for (const auto& [id, snapshot] : memories)
                if (std::none_of (units.begin(), units.end(), [&] (const auto& u) { return u.first == id; }))
                    rows.push_back ({ id, "unlisted", "not listed by the hub", snapshot.timeMs });

            if (options.json)
            {
                // Each row brings its separator in front of it, so no comma is left over at the
                // end; without rows the output is just "[]".
                out << "[";

                for (size_t i = 0; i < rows.size(); ++i)
                {
                    out << (i == 0 ? "\n" : ",\n") << "  {\"unit\": " << jsonString (rows[i].id) << ", \"state\": " << jsonString (rows[i].state);
                    if (rows[i].lastSeenMs)
                        out << ", \"lastSeen\": " << jsonString (utcText (*rows[i].lastSeenMs));
                    out << "}";
                }

                out << (rows.empty() ? "]\n" : "\n]\n");
            }
            else
            {
                out << "UNIT        STATE\n";

                for (const auto& row : rows)
                {
                    auto name = printable (row.id);
                    // Pads the ID to 10 places for the table. The larger of the two sizes is taken
                    // because resize would cut a longer ID short.
                    name.resize (std::max<size_t> (name.size(), 10), ' ');
                    out << name << "  " << row.text;
                    // The state is padded to 22 places, the length of "held by another client", so
                    // that the last column lines up. Rows without a time get no trailing blanks.
                    if (row.lastSeenMs)
                        out << (row.text.size() < 22 ? std::string (22 - row.text.size(), ' ') : std::string()) << "  last seen here " << localText (*row.lastSeenMs);
                    out << "\n";
                }
            }

            // The list has been written by now, and the exit code does not depend on how this
            // ends.
            session.drain (deadline());
            return ExitCodes::Done;
        }

        // The units this computer has a memory of, in the order of their IDs.
        std::vector<std::pair<std::string, UnitSnapshot>> knownUnits() const
        {
            const auto store = unitMemory();
            std::vector<std::pair<std::string, UnitSnapshot>> found;
            std::error_code error;

            // The forms with an error code are used throughout, because the plain constructor and
            // the ++ operator throw. A missing folder simply gives no units, and an error on the
            // way ends the loop with those found so far.
            for (std::filesystem::directory_iterator entry (store.getFolder(), error), end; ! error && entry != end; entry.increment (error))
            {
                const auto path = entry->path();
                std::string id;

                // The unit ID is recovered from the file name. Files with another extension, or a
                // name that does not decode, are passed over.
                if (path.extension() != UnitMemoryStore::FileExtension || ! RecallFileNames::decodeUnitId (Utf8Path::toUtf8 (path.stem()), id))
                    continue;

                // Read as the plug-in reads it: anything that is not a memory file is not known.
                if (const auto snapshot = store.read (id))
                    found.emplace_back (id, *snapshot);
            }

            // A directory is listed in no fixed order, so sorting makes the output repeatable. IDs
            // are compared as text, which puts "10" before "9".
            std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
            return found;
        }

        static std::string timeText (std::int64_t timeMs, bool utc)
        {
            // The division drops the milliseconds: 1999 ms counts as 1 s.
            const auto seconds = static_cast<std::time_t> (timeMs / 1000);
            std::tm parts {};

            // The _r functions fill parts instead of a buffer shared by the whole process. They
            // return null for a time whose year std::tm cannot hold, and then the bare number is
            // given.
            if (utc ? ::gmtime_r (&seconds, &parts) == nullptr : ::localtime_r (&seconds, &parts) == nullptr)
                return std::to_string (timeMs);

            char text[40];
            std::strftime (text, sizeof (text), utc ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S", &parts);
            return text;
        }

        static std::string utcText (std::int64_t timeMs) { return timeText (timeMs, true); }
        static std::string localText (std::int64_t timeMs) { return timeText (timeMs, false); }

        //======================================================================
        // Every step's marking, as the panel prints them; the threshold's 256 by its ends in the table.
        int listParameters()
        {
            if (options.json)
                out << "[";
            else
                out << "  ID  NAME                      RANGE   DEFAULT  MARKINGS\n";

            for (size_t id = 0; id < GrovikParameters::Table.size(); ++id)
            {
                const auto& parameter = GrovikParameters::Table[id];
                std::vector<std::string> markings;

                // The maximum is itself a step, so a maximum of 255 gives 256 markings.
                for (int step = 0; step <= parameter.maximum; ++step)
                    markings.push_back (PanelMarkings::marking (static_cast<int> (id), step));

                if (options.json)
                {
                    out << (id == 0 ? "\n" : ",\n") << "  {\"id\": " << id << ", \"name\": " << jsonString (parameter.name) << ", \"minimum\": 0, \"maximum\": " << parameter.maximum
                        << ", \"default\": " << parameter.defaultValue << ", \"markings\": [";
                    for (size_t i = 0; i < markings.size(); ++i)
                        out << (i == 0 ? "" : ", ") << jsonString (markings[i]);
                    out << "]}";
                    continue;
                }

                std::string shown;
                // Lists of more than 16 markings are shortened to the first, the last and the
                // count. This concerns the table only; the JSON above has them all.
                if (markings.size() > 16)
                    shown = markings.front() + " .. " + markings.back() + " (" + std::to_string (markings.size()) + " steps)";
                else
                    for (const auto& marking : markings)
                        shown += (shown.empty() ? "" : ", ") + marking;

                char line[120];
                // The widths match the heading printed above, so both have to be changed together.
                // The markings can be longer than the buffer and are therefore written separately.
                std::snprintf (line, sizeof (line), "%4zu  %-24s  0..%-3d  %7d  ", id, parameter.name, parameter.maximum, parameter.defaultValue);
                out << line << shown << "\n";
            }

            if (options.json)
                out << "\n]\n";

            return ExitCodes::Done;
        }

        // Works from the memory file alone, without a session. The exit code for an unknown unit
        // therefore says that no memory could be read here, whatever the hub offers.
        int showUnit()
        {
            const auto& unit = options.operands[0];
            const auto memory = unitMemory().read (unit);

            if (! memory)
                return fail (ExitCodes::UnitUnknown, "this computer has no memory of unit " + printable (unit));

            if (options.json)
            {
                out << "{\"unit\": " << jsonString (unit) << ", \"lastSeen\": " << jsonString (utcText (memory->timeMs)) << ", \"lastSeenMs\": " << memory->timeMs << ", \"values\": [";

                for (size_t id = 0; id < memory->values.size(); ++id)
                    out << (id == 0 ? "\n" : ",\n") << "  {\"id\": " << id << ", \"name\": " << jsonString (parameterName (id)) << ", \"value\": " << memory->values[id]
                        << ", \"marking\": " << jsonString (PanelMarkings::marking (static_cast<int> (id), memory->values[id])) << "}";

                out << "\n]}\n";
                return ExitCodes::Done;
            }

            out << printable (unit) << " as last seen on this computer, " << localText (memory->timeMs) << ":\n";

            for (size_t id = 0; id < memory->values.size(); ++id)
                out << valueLine (id, memory->values[id]);

            return ExitCodes::Done;
        }

        // Waits until the hub names the unit or its list has gone quiet, then asks for the unit
        // and waits for the answer about it, with a new deadline. Done means that the hub has
        // granted it.
        int requestUnit (const std::string& unit)
        {
            collectUnits (&unit);

            // Has to come before the search: after a broken read, a unit missing from the list
            // does not mean that the hub does not offer it.
            if (session.wasInterrupted() || session.isLost())
                return waitEnded ("unit list");

            const auto found = std::find_if (units.begin(), units.end(), [&] (const auto& u) { return u.first == unit; });

            // A removed unit is treated like one that was not listed, so --take makes no
            // difference to it.
            if (found == units.end() || found->second == State::Removed)
                return fail (ExitCodes::UnitUnknown, "the hub at " + hubText + " does not offer unit " + printable (unit));

            // A state other than available needs --take, including one that has no name here.
            if (found->second != State::Available && ! options.take)
                return fail (ExitCodes::UnitRefused, "unit " + printable (unit) + " is held by another client; --take takes it over");

            // This request can take the unit from another client, so the tests above have to be
            // passed first.
            if (! session.send (WireFormat::encodeHardwareTarget (unit)))
                return waitEnded ("answer");

            const auto end = deadline();

            while (auto command = session.next (end))
            {
                // Other commands are read and dropped. Availability reports among them are not
                // noted, so the list of units stands still during this wait.
                if (command->commandType() != CommandType::HardwareTarget)
                    continue;

                const auto& answer = static_cast<const HardwareTargetCommand&> (*command);

                // An answer about another unit says nothing about ours, so the wait goes on until
                // the same deadline.
                if (answer.hardwareId != unit)
                    continue;

                if (! answer.success)
                    return fail (ExitCodes::UnitRefused, "the hub refused unit " + printable (unit));

                return ExitCodes::Done;
            }

            return waitEnded ("answer to the request for " + printable (unit));
        }

        // The common path of send and set: gather the values, stop there for a dry run, connect,
        // claim the unit, keep what it held, send, and wait for objections. A failed step ends the
        // method with its code, so the unit's memory is updated only when all of them went well,
        // while the earlier setting is kept before the outcome is known.
        int sendValues()
        {
            const auto& unit = options.operands[0];
            Values values;

            if (options.command == "send")
            {
                auto preset = presetValues (options.operands[1], err);

                if (const auto* code = std::get_if<int> (&preset))
                    return *code;

                values = std::get<Values> (preset);
            }
            else
            {
                // Leaves out the first operand, which is the unit. checkCommandArguments has made
                // sure that at least one assignment follows.
                auto parsed = assignments ({ options.operands.begin() + 1, options.operands.end() });

                if (const auto* error = std::get_if<UsageError> (&parsed))
                    return fail (ExitCodes::BadArguments, error->message);

                values = std::get<Values> (parsed);
            }

            // Placed after the values have been checked and before the connection: a dry run
            // reports a bad preset or assignment with the same exit code as a real run, yet needs
            // no hub.
            if (options.dryRun)
            {
                printValues (out, "would send " + std::to_string (values.size()) + " value(s) to " + printable (unit) + ":", values);
                return ExitCodes::Done;
            }

            if (const auto result = openSession(); result != ExitCodes::Done)
                return result;

            if (const auto result = requestUnit (unit); result != ExitCodes::Done)
                return result;

            // What the unit is known to hold is kept before it is replaced, in case the values
            // land: afterwards it is too late to know.
            const auto store = unitMemory();
            // Handed on to remember after the send, where it supplies the controls that a set
            // command does not name.
            const auto known = store.read (unit);

            if (known)
                keepEarlierSetting (unit, known->values, values);

            // A hub that has closed its side already would never read them.
            session.readWaiting();
            // The time of the send, not of its confirmation, which may come a whole timeout later.
            // If someone else stores values for the unit in between, theirs are newer and ours do
            // not replace them.
            const auto sentMs = nowMs();

            // isLost is asked first, so nothing is sent on a link that the read above found
            // closed. The values go out together in one batch.
            if (session.isLost() || ! session.send (WireFormat::encodeControlBatch (values)))
                return fail (ExitCodes::LinkLost, "the hub closed the connection before the values were sent");

            if (const auto result = awaitTheHubsClose (unit); result != ExitCodes::Done)
                return result;

            // Printed only now, because a loss or refusal reported while waiting would make the
            // word "sent" misleading.
            printValues (out, "sent " + std::to_string (values.size()) + " value(s) to " + printable (unit) + ":", values);
            remember (store, unit, known, values, sentMs);
            return ExitCodes::Done;
        }

        // The protocol has no receipt: once the values are out, the connection is read until the
        // hub closes it, which it does after reading everything we sent. A reset, or the unit
        // lost, refused or removed in the meantime, means the values may not have reached it. An
        // orderly close, or a hub silent until the deadline (with a warning), is success: neither
        // tells that the hub read the values, only that it reported nothing against them.
        int awaitTheHubsClose (const std::string& unit)
        {
            // Ends our own direction only, as the loop below goes on reading. It has to follow the
            // last send, since nothing more can be sent on this session afterwards.
            session.closeSending();
            const auto end = deadline();

            // Reports about other units are read and ignored. The loop ends when next gives null,
            // and the three tests after it sort out why.
            while (auto command = session.next (end))
            {
                if (command->commandType() == CommandType::ConnectionToHardwareLost)
                {
                    const auto& lost = static_cast<const ConnectionToHardwareLostCommand&> (*command);

                    if (lost.hardwareId == unit)
                        return fail (ExitCodes::UnitLost, "the hub reported unit " + printable (unit) + " lost (" + (lost.reason == ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason::Reclaimed ? "taken over" : "disconnected") + ") after granting it: the values may not have reached it");
                }
                else if (command->commandType() == CommandType::AvailableHardware)
                {
                    const auto& available = static_cast<const AvailableHardwareCommand&> (*command);

                    // Only a removal counts against the values. A report that the unit is
                    // available or held does not end the wait.
                    if (available.hardwareId == unit && available.state == State::Removed)
                        return fail (ExitCodes::UnitLost, "the hub reported unit " + printable (unit) + " removed after granting it: the values may not have reached it");
                }
                else if (command->commandType() == CommandType::HardwareTarget)
                {
                    const auto& answer = static_cast<const HardwareTargetCommand&> (*command);

                    if (answer.hardwareId == unit && ! answer.success)
                        return fail (ExitCodes::UnitRefused, "the hub refused unit " + printable (unit) + " after granting it: the values may not have reached it");
                }
            }

            if (session.wasInterrupted())
                return fail (ExitCodes::Interrupted, "interrupted");

            // Told apart from an orderly close: that one also makes isLost true, but leaves
            // wasReset false and counts as success.
            if (session.wasReset())
                return fail (ExitCodes::LinkLost, "the connection to the hub was lost before it had read the values");

            // Here the deadline has passed with the link still up. That earns a warning, but the
            // exit code stays Done.
            if (! session.isLost())
                err << ProgramName << ": warning: " << NoReceipt << "; the hub did not close the connection within " << seconds() << " after the values were sent\n";

            return ExitCodes::Done;
        }

        // The unit's memory on this computer, where the plug-in keeps it: beside its settings file.
        UnitMemoryStore unitMemory() const
        {
            // Takes the folder that holds the settings file and adds the store's own folder name,
            // so a different home folder moves settings and memories together.
            return UnitMemoryStore (Utf8Path::fromUtf8 (SettingsFileValues::settingsFilePath (home)).parent_path() / UnitMemoryStore::FolderName);
        }

        static std::int64_t nowMs()
        {
            // Wall-clock time since the epoch, because the number is stored in files and read
            // again by later runs. Clock is used only for deadlines and intervals within one run.
            return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::system_clock::now().time_since_epoch()).count();
        }

        // A preset file's text as the plug-in writes one.
        static std::string presetText (const UnitSnapshot::Values& values)
        {
            // GROVIK_VERSION has to be a string literal, since it is joined with its neighbours at
            // compile time. The position in values is the ID, and a step of 128 is written as
            // "128.0".
            std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Parameters version=\"" GROVIK_VERSION "\">\r\n";

            for (size_t id = 0; id < values.size(); ++id)
                text += "  <PARAM id=\"" + std::to_string (id) + "\" value=\"" + std::to_string (values[id]) + ".0\"/>\r\n";

            return text + "</Parameters>\r\n";
        }

        // The values the unit held, kept as an instance keeps them before it replaces them: an
        // earlier setting in the preset folder, caused by this command. Nothing is kept when
        // nothing changes. The send goes ahead when this fails, with a warning, as when the
        // memory cannot be written.
        void keepEarlierSetting (const std::string& unit, const UnitSnapshot::Values& held, const Values& values)
        {
            // Lays the new values over a copy of the held ones to see whether the send changes
            // anything. If the unit holds 128 for a control, setting it to 128 leaves both equal,
            // and setting it to 100 does not.
            auto replaced = held;

            // An ID outside the held values is skipped, which keeps the index in bounds.
            for (const auto& v : values)
                if (v.controlId < replaced.size())
                    replaced[v.controlId] = v.value;

            if (replaced == held)
                return;

            const EarlierSettingsFolder folder (UserFolders::presets (home) / EarlierSettingsFolder::FolderName);
            // The cause reads "grovik-hub send" or "grovik-hub set". The text handed over holds
            // the old values, not those about to be sent.
            const auto result = folder.keep (unit, std::string (ProgramName) + " " + options.command, nowMs(), held, presetText (held));

            if (result.outcome == EarlierSettingsFolder::Outcome::Failed)
                err << ProgramName << ": warning: the values unit " << printable (unit) << " held could not be kept as an earlier setting in '"
                    << printable (Utf8Path::toUtf8 (folder.unitFolder (unit))) << "'\n";
        }

        // Values that have reached the unit we were granted, kept as a plug-in instance keeps
        // them. send knows all 22; set knows only its own, so it updates a memory that exists and
        // writes none otherwise. The values are in the unit already: a memory that cannot be
        // written is a warning, not a failure.
        void remember (const UnitMemoryStore& store, const std::string& unit, const std::optional<UnitSnapshot>& known, const Values& values, std::int64_t sentMs)
        {
            // For send the snapshot starts fresh, which is enough because presetValues gives a
            // value for each control in the table. For set it starts from the memory that was read
            // before the send, and only the named controls change.
            UnitSnapshot snapshot;

            if (options.command == "set")
            {
                if (! known)
                    return;

                snapshot = *known;
            }

            for (const auto& v : values)
                if (v.controlId < snapshot.values.size())
                    snapshot.values[v.controlId] = v.value;

            // The store needs the time of the send to tell whether the memory on disk is newer
            // than these values.
            snapshot.timeMs = sentMs;
            writeMemory (store, unit, snapshot);
        }

        // Returns nothing, so a memory that cannot be written does not change the exit code; the
        // user gets a warning at most.
        void writeMemory (const UnitMemoryStore& store, const std::string& unit, const UnitSnapshot& snapshot)
        {
            switch (store.write (unit, snapshot))
            {
                case UnitMemoryStore::WriteResult::Written:
                // Someone sent the unit values after ours: the memory tells the truth already.
                case UnitMemoryStore::WriteResult::Older: break;
                case UnitMemoryStore::WriteResult::Refused:
                    err << ProgramName << ": warning: the memory of unit " << printable (unit) << " was not updated: '" << printable (Utf8Path::toUtf8 (store.fileFor (unit)))
                        << "' is not a memory file and is left alone\n";
                    break;
                case UnitMemoryStore::WriteResult::Failed:
                    err << ProgramName << ": warning: the memory of unit " << printable (unit) << " could not be written to '"
                        << printable (Utf8Path::toUtf8 (store.fileFor (unit))) << "'\n";
                    break;
            }
        }

        //======================================================================
        // One line per event, stamped with the time it arrived.
        void event (const std::string& text, const std::string& json)
        {
            // The argument json holds the members of an object without its braces, and the time is
            // put in front of them. std::endl flushes after each event, so that a program reading
            // through a pipe sees it at once and not when a buffer is full.
            const auto now = nowMs();
            if (options.json)
                out << "{\"time\": " << jsonString (OutputText::isoTimeWithMs (now)) << ", " << json << "}" << std::endl;
            else
                out << OutputText::localTimeWithMs (now) << "  " << text << std::endl;
        }

        // While watch holds the unit, the unit memory follows the knobs as an instance's does:
        // an existing memory is updated, at most once a second and once more at the end. Without
        // one nothing is written, since the values of the other controls are not known here.
        struct WatchedMemory
        {
            // Read at the first control change and kept from then on. As long as there is no
            // memory file, each further change tries to read it again.
            std::optional<UnitSnapshot> snapshot;
            // True while a change has come in since the last attempt to write. watch then wakes in
            // time to store it, even if no further command arrives.
            bool unwritten = false;
            // Starts at the clock's epoch, so the first change is normally written without delay.
            Clock::time_point lastWrite {};
        };

        // Updates the copy held by the client; the file follows at its own pace. The copy is not
        // read again for each change, so it stays the basis of all writes of this run.
        void rememberControl (const std::string& unit, uint8_t controlId, uint16_t value)
        {
            if (! watched.snapshot)
                watched.snapshot = unitMemory().read (unit);
            // Without a memory, or for an ID it has no place for, nothing is kept. The second test
            // also guards the index below.
            if (! watched.snapshot || controlId >= watched.snapshot->values.size())
                return;

            watched.snapshot->values[controlId] = value;
            watched.snapshot->timeMs = nowMs();
            watched.unwritten = true;
            // A change less than a second after the last write stays pending here, and watch
            // writes it when its wait runs out.
            writeWatchedMemory (unit, false);
        }

        // With a write at 0 s, changes at 0.2 s and 0.7 s are held back and stored together at
        // about 1 s. The argument now skips that spacing but not the test for something unwritten.
        // That flag is set only when there is a snapshot, which makes the access to it valid.
        void writeWatchedMemory (const std::string& unit, bool now)
        {
            if (! watched.unwritten || (! now && Clock::now() - watched.lastWrite < 1s))
                return;

            writeMemory (unitMemory(), unit, *watched.snapshot);
            // Cleared whatever came of the write: a failure has been reported by then, and the
            // next change tries again.
            watched.unwritten = false;
            watched.lastWrite = Clock::now();
        }

        // Prints events until the user interrupts, which is its normal end and gives Done, or
        // until the hub closes the connection, which gives LinkLost. With --take the request goes
        // out directly and not through requestUnit, so the grant or refusal appears as an event
        // and a refusal does not end the watch.
        int watch()
        {
            const std::string* unit = options.operands.empty() ? nullptr : &options.operands[0];

            if (options.take && ! session.send (WireFormat::encodeHardwareTarget (*unit)))
                return waitEnded ("answer");

            const auto unitJson = [] (const std::string& id) { return "\"unit\": " + jsonString (id); };
            // Without a unit there is nothing to store, since control changes are followed only
            // for a unit that was asked for.
            const auto flushMemory = [&] {
                if (unit != nullptr)
                    writeWatchedMemory (*unit, true);
            };

            for (;;)
            {
                // With a change pending, the wait lasts no longer than until the next write is
                // due. Otherwise a day stands for having nothing to do: waking then writes nothing
                // and the loop goes round again. Commands, interrupts and a lost link end the wait
                // earlier.
                const auto wake = watched.unwritten ? watched.lastWrite + 1s : Clock::now() + 24h;
                auto command = session.next (wake);

                if (command == nullptr)
                {
                    if (session.wasInterrupted())
                    {
                        // Written before the drain, so the last knob positions are stored before
                        // any more time is spent on the connection.
                        flushMemory();
                        // Takes the shorter of the timeout and one second, so that the program
                        // ends soon after Ctrl-C even with a long timeout.
                        session.drain (std::min (deadline(), Clock::now() + 1s));
                        return ExitCodes::Done;
                    }

                    if (session.isLost())
                    {
                        flushMemory();
                        return fail (ExitCodes::LinkLost, "the hub closed the connection");
                    }

                    // Reached only when the wait has run out: a pending change is now due and is
                    // written.
                    flushMemory();
                    continue;
                }

                switch (command->commandType())
                {
                    case CommandType::AvailableHardware:
                    {
                        const auto& c = static_cast<const AvailableHardwareCommand&> (*command);

                        if (unit == nullptr || c.hardwareId == *unit)
                            event (stateText (c.state) + " " + printable (c.hardwareId),
                                   "\"event\": \"availability\", " + unitJson (c.hardwareId) + ", \"state\": " + jsonString (stateText (c.state)));
                        break;
                    }

                    case CommandType::HardwareTarget:
                    {
                        const auto& c = static_cast<const HardwareTargetCommand&> (*command);

                        if (unit != nullptr && c.hardwareId == *unit)
                        {
                            // Control changes are shown and remembered from the grant on. A later
                            // refusal for the same unit stops that again.
                            holding = c.success;
                            event ((c.success ? "granted " : "refused ") + printable (c.hardwareId),
                                   "\"event\": \"target\", " + unitJson (c.hardwareId) + ", \"granted\": " + (c.success ? "true" : "false"));
                        }
                        break;
                    }

                    case CommandType::ConnectionToHardwareLost:
                    {
                        const auto& c = static_cast<const ConnectionToHardwareLostCommand&> (*command);

                        if (unit != nullptr && c.hardwareId == *unit)
                        {
                            // From here on control changes are ignored until a new grant. What
                            // came in before the loss is still written, ahead of the line that
                            // reports it.
                            holding = false;
                            flushMemory();
                            const std::string reason = c.reason == ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason::Reclaimed ? "reclaimed" : "disconnected";
                            event ("lost " + printable (c.hardwareId) + " " + reason,
                                   "\"event\": \"lost\", " + unitJson (c.hardwareId) + ", \"reason\": " + jsonString (reason));
                        }
                        break;
                    }

                    case CommandType::ControlChanged:
                    {
                        const auto& c = static_cast<const ControlChangedCommand&> (*command);

                        // The lines below are printed under the name of the unit asked for, which
                        // is right only while the hub has granted it.
                        if (unit == nullptr || ! holding)
                            break;

                        // The meter arrives as the same kind of command as a knob but is not a
                        // setting, so it gets an event of its own and stays out of the memory.
                        if (c.controlId == HubProtocol::GainMeterControlId)
                        {
                            event ("meter " + printable (*unit) + " " + std::to_string (c.value),
                                   "\"event\": \"meter\", " + unitJson (*unit) + ", \"value\": " + std::to_string (c.value));
                            break;
                        }

                        const auto id = std::to_string (c.controlId);
                        const auto step = std::to_string (c.value);
                        const auto marking = PanelMarkings::marking (c.controlId, c.value);
                        event ("control " + printable (*unit) + " " + id + " " + parameterName (c.controlId) + " " + step + " (" + marking + ")",
                               "\"event\": \"control\", " + unitJson (*unit) + ", \"id\": " + id + ", \"name\": " + jsonString (parameterName (c.controlId)) +
                                   ", \"value\": " + step + ", \"marking\": " + jsonString (marking));
                        rememberControl (*unit, c.controlId, c.value);
                        break;
                    }

                    // Named one by one instead of with a default, so that a compiler that checks
                    // switches over enumerations can point here when a command type is added.
                    case CommandType::PluginRegistration:
                    case CommandType::HardwareRegistration:
                        break;
                }
            }
        }

        const Options& options;
        const std::string& home;
        std::ostream& out;
        std::ostream& err;
        // Read directly by lookUp and openSession; the session watches the same flag in its own
        // waits.
        const std::atomic<bool>& interrupted;
        HubSession session;
        HostResolver::Lookup hostLookup; // empty: the system's resolver
        // Set by openSession and empty before it, so only messages of later steps may use it.
        std::string hubText;
        std::vector<std::pair<std::string, State>> units; // in the order first reported
        // Used by watch alone. A grant obtained through requestUnit does not set it.
        bool holding = false;
        WatchedMemory watched;
    };
} // namespace

namespace GrovikHubCli
{
    // Help is answered before the arguments are checked, so "send --help" works without a unit or
    // a file. Only when all checks have passed is a Client made, and it serves this one call.
    int run (const std::vector<std::string>& arguments, const std::string& home, std::ostream& out, std::ostream& err,
             const std::atomic<bool>& interrupted, HostResolver::Lookup lookup)
    {
        auto parsed = parseArguments (arguments);

        if (const auto* error = std::get_if<UsageError> (&parsed))
        {
            // Parsing stopped part of the way, so the command may not be known yet and the general
            // help is shown.
            err << ProgramName << ": " << error->message << "\n"
                << GeneralHelp;
            return ExitCodes::BadArguments;
        }

        auto& options = std::get<Options> (parsed);

        // Turns "help send" into "send --help", so that both take the branch below. Further words
        // after the command are dropped.
        if (options.command == "help")
        {
            options.help = true;
            options.command = options.operands.empty() ? std::string() : options.operands[0];
            options.operands.clear();
        }

        if (options.help)
        {
            const auto found = CommandHelp.find (options.command);
            out << (found != CommandHelp.end() ? found->second : GeneralHelp);
            // Help without a command or for a known one is Done. For an unknown one, as in "help
            // foo", the general help is printed as well, but the exit code reports bad arguments.
            return options.command.empty() || found != CommandHelp.end() ? ExitCodes::Done : ExitCodes::BadArguments;
        }

        // Nobody asked for help here, so the text goes to err and the call counts as a mistake.
        if (options.command.empty())
        {
            err << GeneralHelp;
            return ExitCodes::BadArguments;
        }

        if (const auto problem = checkCommandArguments (options))
        {
            const auto found = CommandHelp.find (options.command);
            err << ProgramName << ": " << *problem << "\n"
                << (found != CommandHelp.end() ? found->second : GeneralHelp);
            return ExitCodes::BadArguments;
        }

        // Applies to each command, even to those that need no hub. An address stored in the
        // settings is not covered and is examined in openSession.
        if (options.hub && ! HubAddress::isValid (*options.hub))
        {
            err << ProgramName << ": '" << printable (*options.hub) << "' is not a hub address (an IPv4 address such as 192.168.1.20, or a host name)\n";
            return ExitCodes::BadArguments;
        }

        // The client is a temporary that lives until run returns. The options it refers to are
        // inside parsed, which is still alive at that point.
        return Client (options, home, out, err, interrupted, std::move (lookup)).run();
    }
} // namespace GrovikHubCli
