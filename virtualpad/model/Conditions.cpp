#include "Conditions.h"

#include "StateFields.h"
#include "Utf8.h"

#include <algorithm>

namespace velkopad {

namespace {

// The device matches a test's expression at each of its changes: GNU's library can match in
// time polynomial in the text's length (no back-references then), so no expression can hold
// the device up.
#ifdef __GLIBCXX__
constexpr auto RegexSyntax = std::regex::ECMAScript | std::regex_constants::__polynomial;
#else
constexpr auto RegexSyntax = std::regex::ECMAScript;
#endif

// A count ({m,n}) or back-reference (\N) of more than nine digits: the regular expression
// library would overflow reading it. No pattern needs one.
bool hasHugeCount(std::string_view pattern)
{
    bool inCount = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '{')
            inCount = true;
        else if (c == '}')
            inCount = false;
        const bool number = (inCount && c >= '0' && c <= '9') ||
                            (c == '\\' && i + 1 < pattern.size() && pattern[i + 1] >= '0' &&
                             pattern[i + 1] <= '9');
        if (!number)
            continue;
        std::size_t digits = 0, k = c == '\\' ? i + 1 : i;
        while (k < pattern.size() && pattern[k] >= '0' && pattern[k] <= '9')
            ++digits, ++k;
        if (digits > 9)
            return true;
        i = k - 1;
    }
    return false;
}

// A state value as conditions see it: the display's lines as UTF-8 without their trailing
// blanks; anything else as the state carries it.
std::string comparable(StateKind kind, std::string_view value)
{
    if (kind != StateKind::Display)
        return std::string(value);
    std::string text = velko::cp1252ToUtf8(value);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

} // namespace

const std::vector<std::string_view> &eventTypes()
{
    static const std::vector<std::string_view> types = {
        "connect", "disconnect", "display", "switch", "beep",  "key",
        "card",    "badread",    "unplug",  "plug",   "reset", "coverage", "refused"};
    return types;
}

std::optional<Condition> parseCondition(std::string_view word, std::string *why)
{
    const std::size_t at = word.find_first_of("=~");
    if (at == std::string_view::npos || at == 0) {
        *why = "condição sem CAMPO=VALOR, CAMPO~EXPRESSÃO ou event=TIPO";
        return std::nullopt;
    }
    const std::string_view name = word.substr(0, at);
    const std::string_view value = word.substr(at + 1);
    Condition condition;
    if (name == "event") {
        if (word[at] != '=') {
            *why = "event aceita só event=TIPO";
            return std::nullopt;
        }
        if (std::find(eventTypes().begin(), eventTypes().end(), value) == eventTypes().end()) {
            std::string names;
            for (const auto type : eventTypes())
                names += (names.empty() ? "" : ", ") + std::string(type);
            *why = "tipo de evento desconhecido \"" + velko::printable(value, 32) +
                   "\" (tipos: " + names + ")";
            return std::nullopt;
        }
        condition.kind = Condition::Kind::Event;
        condition.value = value;
        return condition;
    }
    const StateField *field = stateField(name);
    if (!field) {
        std::string names;
        for (const StateField &f : StateFields)
            names += (names.empty() ? "" : ", ") + std::string(f.name);
        *why = "campo desconhecido \"" + velko::printable(name, 32) + "\" (campos: " + names +
               ", event)";
        return std::nullopt;
    }
    condition.field = std::size_t(field - StateFields.data());
    if (word[at] == '~') {
        condition.kind = Condition::Kind::Matches;
        if (hasHugeCount(value)) {
            *why = "expressão regular com número de repetição ou referência grande demais \"" +
                   velko::printable(value, 64) + "\"";
            return std::nullopt;
        }
        try {
            condition.pattern = std::regex(std::string(value), RegexSyntax);
        } catch (const std::regex_error &) {
            *why = "expressão regular inválida \"" + velko::printable(value, 64) + "\"";
            return std::nullopt;
        }
        return condition;
    }
    condition.kind = Condition::Kind::Equals;
    condition.value = value;
    if (field->kind == StateKind::Flag) {
        if (value == "true" || value == "on")
            condition.value = "1";
        else if (value == "false" || value == "off")
            condition.value = "0";
        else if (value != "1" && value != "0") {
            *why = std::string(name) + " é 1 ou 0 (true/false, on/off)";
            return std::nullopt;
        }
    }
    return condition;
}

bool stateHolds(const Condition &condition, const std::vector<std::string> &state)
{
    if (condition.kind == Condition::Kind::Event || condition.field >= state.size())
        return false;
    const StateField &field = StateFields[condition.field];
    const std::string &entry = state[condition.field];
    if (entry.size() <= field.name.size() || entry.compare(0, field.name.size(), field.name) != 0)
        return false;
    const std::string value =
        comparable(field.kind, std::string_view(entry).substr(field.name.size() + 1));
    if (condition.kind == Condition::Kind::Equals)
        return value == condition.value;
    return std::regex_search(value, condition.pattern);
}

} // namespace velkopad
