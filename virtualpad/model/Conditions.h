// The conditions velkopad-ctl wait ends on, checked by the device at each of its changes:
// FIELD=VALUE and FIELD~REGEX on a field of its state, and event=TYPE on its events. The
// display's lines are compared as UTF-8 without their trailing blanks; a switch takes 1, 0,
// true, false, on or off; a regular expression matches anywhere in the value unless anchored.
// Expressions are written as in ECMAScript (\d, \w, \s, \b, (?:…), {m,n}, [[:alpha:]], \xHH,
// \uHHHH, \cX) and run on a matcher made for untrusted patterns: in time linear in the text and
// within MaxExpressionMemory and MaxExpressionInstructions each. What that matcher cannot run in
// linear time (back-references, look-ahead) or within the budget (a repetition count above
// 1000, a pattern too large) is refused when the condition is read, never while the device
// waits.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace velkopad {

// The memory one regular expression may take, compiled and while it matches (its cached
// automaton included): past it the expression is refused, or the matcher falls back to a
// slower, still linear, method.
inline constexpr std::size_t MaxExpressionMemory = 1024 * 1024;
// The size of an expression's compiled program, in the matcher's instructions: matching costs
// up to this much per character of the text, when a value's automaton outgrows its memory.
inline constexpr int MaxExpressionInstructions = 1000;

struct Condition
{
    enum class Kind { Equals, Matches, Event };
    Kind kind = Kind::Equals;
    std::size_t field = 0; // Equals, Matches: its index in StateFields
    std::string value;     // Equals: the value sought, as the state carries it; Event: the type
    std::shared_ptr<const re2::RE2> pattern; // Matches

    // The memory the condition may hold at most while a wait keeps it.
    std::size_t memoryCeiling() const;
};

// The types of event the device tells (PROTOCOL.md, "Events").
const std::vector<std::string_view> &eventTypes();

// One condition as written on velkopad-ctl's command line; nullopt with a Portuguese reason
// in why for a word that is none.
std::optional<Condition> parseCondition(std::string_view word, std::string *why);

// Whether a condition on the state holds for the state's key=value fields (a STATE answer's
// fields, in StateFields' order). An event condition never holds here.
bool stateHolds(const Condition &condition, const std::vector<std::string> &state);

} // namespace velkopad
