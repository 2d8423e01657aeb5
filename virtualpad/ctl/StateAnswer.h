// The device's STATE answer in velkopad-ctl, checked field by field against what this
// protocol's STATE holds, and printed as key=value lines or one JSON object.
#pragma once

#include "CtlCommand.h"
#include "JsonText.h"
#include "StateFields.h"
#include "Utf8.h"
#include "VelkoProtocol.h"

#include <optional>
#include <string>
#include <variant>

namespace ctl {

using velkopad::StateField;
using velkopad::StateFields;
using velkopad::StateKind;

class State
{
public:
    // The device's STATE answer, or a Failure naming the first thing wrong with it.
    static std::variant<State, Failure> read(const velko::Message &answer)
    {
        State state;
        for (const std::string &field : answer.args) {
            const auto eq = field.find('=');
            const std::string key = field.substr(0, eq);
            const StateField *spec = velkopad::stateField(key);
            if (eq == std::string::npos || !spec)
                return invalid("campo desconhecido " + inQuotes(field));
            std::string value = field.substr(eq + 1);
            std::optional<std::string> &slot =
                state.m_values[std::size_t(spec - StateFields.data())];
            if (slot)
                return invalid("campo repetido " + inQuotes(key));
            if (!velkopad::validStateValue(spec->kind, value))
                return invalid(inQuotes(field));
            slot = std::move(value);
        }
        for (std::size_t i = 0; i < StateFields.size(); ++i) {
            if (!state.m_values[i])
                return invalid("falta o campo " + inQuotes(StateFields[i].name));
        }
        return state;
    }

    const std::string &operator[](std::string_view name) const
    {
        const StateField *field = velkopad::stateField(name);
        static const std::string none;
        return field ? *m_values[std::size_t(field - StateFields.data())] : none;
    }

    // key=value lines, one per field whatever the values hold.
    std::string lines() const
    {
        std::string out;
        for (std::size_t i = 0; i < StateFields.size(); ++i)
            out += std::string(StateFields[i].name) + "=" +
                   velko::printable(utf8(StateFields[i].kind, *m_values[i])) + "\n";
        return out;
    }

    // One JSON object, valid UTF-8: numbers as numbers, flags as booleans, the uncovered
    // keys as an array of names.
    std::string json() const
    {
        std::string out = "{";
        for (std::size_t i = 0; i < StateFields.size(); ++i) {
            const StateKind kind = StateFields[i].kind;
            const std::string &value = *m_values[i];
            out += (i ? ", " : "") + jsonString(StateFields[i].name) + ": ";
            if (kind == StateKind::Number) {
                out += value;
            } else if (kind == StateKind::Flag) {
                out += value == "1" ? "true" : "false";
            } else if (kind == StateKind::KeyList) {
                std::string list = "[";
                for (const std::string &key : velkopad::keyListNames(value))
                    list += (list.size() > 1 ? ", " : "") + jsonString(key);
                out += list + "]";
            } else {
                out += jsonString(utf8(kind, value));
            }
        }
        return out + "}";
    }

private:
    static Failure invalid(const std::string &what)
    {
        return Failure{Refused, "o aparelho respondeu um estado inválido: " + what,
                       "invalid_answer"};
    }

    // The display's lines are Windows-1252; a file's name is bytes, shown as UTF-8 where it is.
    static std::string utf8(StateKind kind, const std::string &value)
    {
        return kind == StateKind::Display ? velko::cp1252ToUtf8(value) : value;
    }

    static std::string jsonString(std::string_view bytes) { return velkopad::jsonString(bytes); }

    std::optional<std::string> m_values[StateFields.size()];
};

// show --json and coverage --json: one JSON object on stdout.
std::optional<Failure> showJson(const State &s);
std::optional<Failure> coverageJson(const State &s);

} // namespace ctl
