// velkopad-ctl's scripts: one step a line (a command of velkopad-ctl, expect, sleep), read
// whole and checked before any step runs. A recording (velkopad-ctl record) is a script with a
// header line and a closing line that carries its line count and digest, so that a recording
// cut short or edited by hand is refused before anything of it is played.
#pragma once

#include "CtlCommand.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ctl {

// Bounds on what a script may hold.
inline constexpr std::size_t MaxScriptBytes = 8 * 1024 * 1024;
inline constexpr std::size_t MaxScriptLineBytes = 4096;
inline constexpr std::size_t MaxScriptSteps = 200000;
inline constexpr long MaxScriptMs = 3600000;             // sleep, within
inline constexpr long MaxRecordedMs = 7L * 24 * 3600000; // at
inline constexpr std::size_t MaxCaseNameBytes = 200;     // expect --name

struct ScriptStep
{
    enum class Kind { Command, Expect, Sleep };
    Kind kind = Kind::Command;
    std::size_t line = 0;
    std::string text;         // the line as written, printable and bounded, for reports
    std::optional<long> atMs; // "at MS": when the step ran in a recording
    const Command *command = nullptr;
    Args args;                    // Command: its arguments; Expect: its conditions
    long ms = 0;                  // Sleep: how long; Expect: within (0: holds now)
    bool eventConditions = false; // Expect: event=TYPE among its conditions
    // Its case's name in a report: an expect's --name, or its conditions; another step's
    // words. Neither its line nor its comment, so that a script edited elsewhere keeps it.
    std::string name;
};

struct Script
{
    std::string name; // as reports name it: the file's name, or "-"
    std::vector<ScriptStep> steps;
    bool recording = false;
    bool cardsShown = false; // a recording made with --show-card
    std::size_t expects = 0;
    bool eventConditions = false;
};

// The script's text read whole: its steps, or a Failure (exit 2) naming the line and column
// of the first fault and nothing run.
std::variant<Script, Failure> readScript(std::string_view name, std::string_view text);

// A script line's words: split at blanks, with '…' and "…" quoting (\" and \\ within "…") and
// \ escaping the next character outside quotes; # starts a comment at a word's start. Each
// word's column counts characters from 1. nullopt with *why and *column at a fault.
struct ScriptWord
{
    std::string text;
    std::size_t column = 0;
};
std::optional<std::vector<ScriptWord>> splitScriptLine(std::string_view line, std::string *why,
                                                       std::size_t *column);
// A word written so that splitScriptLine gives it back.
std::string quoteScriptWord(std::string_view word);

// A recording's first and last lines.
inline constexpr std::string_view RecordingMark = "# velkopad-ctl gravação";
std::string recordingHeader(bool cardsShown);
std::string recordingEnd(std::size_t lines, std::uint64_t digest);
// FNV-1a (64 bits) of a recording's lines, from its header, each with its newline: it catches
// a cut and an edit made by hand; it is no signature.
std::uint64_t recordingDigest(std::uint64_t digest, std::string_view line);
inline constexpr std::uint64_t RecordingDigestStart = 0xcbf29ce484222325ULL;

} // namespace ctl
