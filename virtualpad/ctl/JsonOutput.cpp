// show and coverage as one JSON object each, for scripts: the same facts as their text.
#include "Keys.h"
#include "StateAnswer.h"

namespace ctl {

std::optional<Failure> showJson(const State &s)
{
    velkopad::JsonMembers lights;
    for (const StateField *lamp : velkopad::stateLamps())
        lights.flag(lamp->name, s[lamp->name] == "1");
    velkopad::JsonMembers out;
    out.cp1252("line1", s["line1"])
        .cp1252("line2", s["line2"])
        .number("row", std::stoll(s["row"]))
        .number("column", std::stoll(s["column"]))
        .raw("lights", lights.object())
        .flag("plugged", s["plugged"] == "1")
        .number("hosts", std::stoll(s["hosts"]));
    return output(out.object() + "\n");
}

std::optional<Failure> coverageJson(const State &s)
{
    std::string missing;
    for (const std::string &name : velkopad::keyListNames(s["uncovered"]))
        missing += (missing.empty() ? "" : ",") + velkopad::jsonString(name);
    velkopad::JsonMembers out;
    out.number("covered", std::stoll(s["covered"]))
        .number("keys", velkopad::KeyboardKeyCount)
        .raw("uncovered", "[" + missing + "]");
    return output(out.object() + "\n");
}

} // namespace ctl
