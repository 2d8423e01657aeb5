// What velkopad-ctl's commands share: how a command fails (exit status, one line, a stable
// code for scripts), the command line helpers, and the connection to the device as the
// commands see it. Each command is a function of the connection and its arguments.
#pragma once

#include "VelkoPadControl.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct option;

namespace ctl {

// Exit statuses.
inline constexpr int Refused = 1;  // the device said no, did not answer, or answered nonsense,
                                   // or this user may not reach it
inline constexpr int Usage = 2;    // the command line is wrong
inline constexpr int NoDevice = 3; // nothing listens on the socket
inline constexpr int Busy = 4;     // the device has no room for another connection now
inline constexpr int TimedOut = 5; // a wait ended with its conditions unmet
inline constexpr int Unmet = 6;    // a script's expect did not hold
inline constexpr int Lost = 7;     // a wait from an event the device no longer keeps

struct Failure
{
    int status;
    std::string message;
    // A stable word for scripts (--json); empty for the one the status implies.
    std::string code = {};
    // For --json: members added to the error object (a wait's last state).
    std::string extraJson = {};
};

// The stable code of a failure: its own, or the one its status implies.
std::string failureCode(const Failure &failure);

using Args = std::vector<std::string>;

// Words from the command line or the device, as they are quoted in a message.
inline constexpr std::size_t QuotedChars = 64;
std::string inQuotes(std::string_view word);
std::optional<Failure> usage(const std::string &what);

// The option getopt_long has just found fault with, as the user wrote it.
std::string optionWord(char *const *argv);

// A command's own options, read with getopt_long from its arguments; the rest, after them
// (and after a "--"), in operands.
std::optional<Failure> readOptions(std::string_view command, const Args &args,
                                   const option *options,
                                   const std::function<void(int, const char *)> &take,
                                   Args *operands);

// The device as the commands reach it: a control connection made on first use (so a wrong
// command line is told without one).
class Connection
{
public:
    virtual ~Connection() = default;
    virtual std::variant<VelkoPadControl *, Failure> control() = 0;
};

// Writes text to stdout; a Failure when it cannot (the reader went away).
std::optional<Failure> output(std::string_view text, bool flush = false);

// The instrument's commands (EventCommands.cpp, Snapshot.cpp).
std::optional<Failure> events(Connection &connection, const Args &args);
std::optional<Failure> wait(Connection &connection, const Args &args);
std::optional<Failure> seq(Connection &connection, const Args &args);
std::optional<Failure> snapshot(Connection &connection, const Args &args);
// keys-to (KeysTo.cpp).
std::optional<Failure> keysTo(Connection &connection, const Args &args);

class Device;

// Scripts and recordings (RunCommand.cpp, RecordCommand.cpp).
std::optional<Failure> runScript(Device &device, const Args &args);
std::optional<Failure> record(Device &device, const Args &args);
// velkopad-ctl --json: a script's steps that print print JSON.
void scriptJson(bool json);

// The commands, by name: the command line's and a script's steps' one table
// (DeviceCommands.cpp). A command a script may not hold (run, record) is not scriptable.
struct Command
{
    std::string_view name;
    std::optional<Failure> (*run)(Device &, const Args &);
    bool scriptable = true;
};
const std::vector<Command> &commands();
const Command *findCommand(std::string_view name);

// Whether a command prints JSON with these arguments (--json among its options).
bool printsJson(std::string_view command, const Args &args);
// A command's arguments with --json first when json is asked for all (velkopad-ctl --json) and
// the command prints.
Args withJson(std::string_view command, const Args &given, bool json);

// Writes a failure as its one line on stderr (or one JSON object, json) and returns its status.
int fail(const Failure &failure, bool json);
// A command's end: its status, unless its output could not be written (a full disk, a closed
// pipe), which a script must not take for success.
int finish(int status, bool json);

} // namespace ctl
