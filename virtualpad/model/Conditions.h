// The conditions velkopad-ctl wait ends on, checked by the device at each of its changes:
// FIELD=VALUE and FIELD~REGEX on a field of its state, and event=TYPE on its events. The
// display's lines are compared as UTF-8 without their trailing blanks; a switch takes 1, 0,
// true, false, on or off; a regular expression (ECMAScript) matches anywhere in the value
// unless anchored.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace velkopad {

struct Condition
{
    enum class Kind { Equals, Matches, Event };
    Kind kind = Kind::Equals;
    std::size_t field = 0; // Equals, Matches: its index in StateFields
    std::string value;     // Equals: the value sought, as the state carries it; Event: the type
    std::regex pattern;    // Matches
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
