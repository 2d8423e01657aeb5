/*
 * Turns a typed word into a Condition and later tests that condition against the device's state.
 * parseCondition splits the word, resolves the field and, for an expression, passes it through
 * linearSyntax before RE2 compiles it; each refusal returns nullopt with its reason in why.
 * stateHolds then picks the state entry by the stored index, brings its value to the compared form
 * and does an equality test or a search. The costly checks are all made while parsing, so testing
 * a condition reports no errors.
 */
#include "Conditions.h"

#include "StateFields.h"
#include "Utf8.h"

#include <re2/re2.h>

#include <algorithm>

namespace velkopad {

namespace {

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string hexEscape(unsigned code)
{
    static const char digits[] = "0123456789abcdef";
    std::string text = "\\x{";
    std::string number;
    // Digits come out lowest first and are put in front; the do loop still writes one digit for 0.
    // 26 gives \x{1a}.
    do {
        number.insert(number.begin(), digits[code % 16]);
        code /= 16;
    } while (code != 0);
    return text + number + "}";
}

// A count {n}, {n,} or {n,m} above what the matcher takes: one of more digits than it reads
// would otherwise be taken as the text it is written with.
bool repeatTooLarge(std::string_view from)
{
    // from starts at the brace, so reading begins after it. The first pass reads the minimum and
    // the second, reached only past a comma, the maximum: {2,1001} is too large because of its
    // second number.
    std::size_t i = 1;
    bool large = false;
    for (int part = 0; part < 2; ++part) {
        const std::size_t start = i;
        while (i < from.size() && from[i] >= '0' && from[i] <= '9')
            ++i;
        const std::string_view digits = from.substr(start, i - start);
        // Leading zeros don't count, so {0001000} is still 1000. The length test comes before stoi
        // and keeps it to four digits at most, so it cannot overflow.
        const std::size_t lead = digits.find_first_not_of('0');
        if (lead != std::string_view::npos &&
            (digits.size() - lead > 4 || std::stoi(std::string(digits.substr(lead))) > 1000))
            large = true;
        if (part == 0 && (digits.empty() || i >= from.size() || from[i] != ','))
            break;
        if (part == 0)
            ++i;
    }
    // Without the closing brace this is no count but plain text, which may hold large numbers.
    return large && i < from.size() && from[i] == '}';
}

// An expression as users write it (ECMAScript) in the matcher's own syntax: the escapes it
// spells differently are rewritten; what it cannot run in linear time is refused, saying what.
std::optional<std::string> linearSyntax(std::string_view p, std::string *why)
{
    std::string out;
    out.reserve(p.size());
    bool inClass = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        // An escape is consumed together with the character after it, so \[ opens no class and \(
        // or \{ never reaches the checks further down.
        if (c == '\\') {
            if (i + 1 >= p.size()) {
                out += c; // the matcher refuses a trailing backslash
                continue;
            }
            const char n = p[i + 1];
            if (n >= '1' && n <= '9' && !inClass) {
                *why = "referência a um grupo (\\" + std::string(1, n) +
                       ") não é aceita: a expressão tem de correr em tempo linear";
                return std::nullopt;
            }
            // A \0 followed by another digit is left as written, since the digit may belong to the
            // same escape.
            if (n == '0' && !(i + 2 < p.size() && p[i + 2] >= '0' && p[i + 2] <= '9')) {
                out += "\\x00";
                ++i;
            } else if (n == 'c' && i + 2 < p.size() &&
                       ((p[i + 2] >= 'a' && p[i + 2] <= 'z') ||
                        (p[i + 2] >= 'A' && p[i + 2] <= 'Z'))) {
                // The remainder by 32 is the same for both cases of a letter: J is 74 and j is
                // 106, and both give 10, the line feed.
                out += hexEscape(unsigned(p[i + 2]) % 32);
                i += 2;
            } else if (n == 'u' && i + 5 < p.size() && isHex(p[i + 2]) && isHex(p[i + 3]) &&
                       isHex(p[i + 4]) && isHex(p[i + 5])) {
                out += "\\x{" + std::string(p.substr(i + 2, 4)) + "}";
                i += 5;
            } else if (n == 'b' && inClass) {
                out += "\\x08"; // in a class, \b is the backspace
                ++i;
            } else {
                // Other escapes such as \d go through unchanged, and the matcher refuses those it
                // does not know.
                out += c;
                out += n;
                ++i;
            }
            continue;
        }
        if (inClass) {
            // A name such as [:alpha:] is copied whole, because the ] that ends it would otherwise
            // be taken as the end of the class. Without a closing :] the bracket is an ordinary
            // member.
            if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
                const std::size_t close = p.find(":]", i + 2);
                if (close != std::string_view::npos) {
                    out += p.substr(i, close + 2 - i);
                    i = close + 1;
                    continue;
                }
            }
            out += c;
            inClass = c != ']';
            continue;
        }
        if (c == '[') {
            // ECMAScript's [] matches nothing and [^] any character; a class that starts with ]
            // means the bracket itself to the matcher.
            const bool negated = i + 1 < p.size() && p[i + 1] == '^';
            // first is the position after [ or [^, where a ] would make the class empty.
            const std::size_t first = i + (negated ? 2 : 1);
            if (first < p.size() && p[first] == ']') {
                out += negated ? "(?s:.)" : "[^\\x00-\\x{10FFFF}]";
                i = first;
                continue;
            }
            out += p.substr(i, first - i);
            // The loop's own step then lands on first, the first member of the class.
            i = first - 1;
            inClass = true;
            continue;
        }
        if (c == '{' && repeatTooLarge(p.substr(i))) {
            *why = "repetição grande demais (no máximo {1000})";
            return std::nullopt;
        }
        // Only the four look-around openings are refused; (?: and a named group's (?< followed by
        // a letter are copied for the matcher to judge. The tests for braces and parentheses come
        // after the class branch, since inside a class both are plain characters.
        if (c == '(' && (p.substr(i, 3) == "(?=" || p.substr(i, 3) == "(?!" ||
                         p.substr(i, 4) == "(?<=" || p.substr(i, 4) == "(?<!")) {
            *why = "asserção de contexto (" + std::string(p.substr(i, p[i + 2] == '<' ? 4 : 3)) +
                   "…) não é aceita: a expressão tem de correr em tempo linear";
            return std::nullopt;
        }
        out += c;
    }
    return out;
}

std::string compileFailure(int code)
{
    // repeatTooLarge catches single large counts earlier with the same wording; the repeat case
    // here reports what the matcher itself refuses.
    switch (code) {
    case re2::RE2::ErrorPatternTooLarge:
        return "expressão regular grande demais (mais de " +
               std::to_string(MaxExpressionMemory / 1024) + " KiB para a executar)";
    case re2::RE2::ErrorRepeatSize:
        return "repetição grande demais (no máximo {1000})";
    case re2::RE2::ErrorBadUTF8:
        return "expressão regular com UTF-8 inválido";
    case re2::RE2::ErrorMissingParen:
    case re2::RE2::ErrorUnexpectedParen:
        return "expressão regular com parênteses que não fecham";
    case re2::RE2::ErrorMissingBracket:
        return "expressão regular com [ sem ]";
    case re2::RE2::ErrorBadEscape:
        return "expressão regular com sequência de escape desconhecida";
    default:
        return "expressão regular inválida";
    }
}

// A state value as conditions see it: the display's lines as UTF-8 without their trailing
// blanks; anything else as the state carries it.
std::string comparable(StateKind kind, std::string_view value)
{
    if (kind != StateKind::Display)
        return std::string(value);
    std::string text = velko::cp1252ToUtf8(value);
    // For a line of blanks the search returns npos, and npos + 1 wraps to 0, so the whole text is
    // erased and the value is empty.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

} // namespace

const std::vector<std::string_view> &eventTypes()
{
    static const std::vector<std::string_view> types = {
        "connect", "disconnect", "display", "switch", "beep",     "key",     "card",
        "badread", "unplug",     "plug",    "reset",  "coverage", "refused", "keysfault"};
    return types;
}

std::optional<Condition> parseCondition(std::string_view word, std::string *why)
{
    // The first = or ~ decides the kind of condition; later ones belong to the value, so an
    // expression may contain both.
    const std::size_t at = word.find_first_of("=~");
    if (at == std::string_view::npos || at == 0) {
        *why = "condição sem CAMPO=VALOR, CAMPO~EXPRESSÃO ou event=TIPO";
        return std::nullopt;
    }
    const std::string_view name = word.substr(0, at);
    const std::string_view value = word.substr(at + 1);
    Condition condition;
    // event is handled before the field lookup because it is not a state field and has no index.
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
    // stateField's pointer leads into StateFields, so the difference is the index that stateHolds
    // uses for both the table and the state.
    condition.field = std::size_t(field - StateFields.data());
    if (word[at] == '~') {
        condition.kind = Condition::Kind::Matches;
        const auto syntax = linearSyntax(value, why);
        if (!syntax) {
            *why += " \"" + velko::printable(value, 64) + "\"";
            return std::nullopt;
        }
        re2::RE2::Options options;
        // Failures are told through why, so RE2's own logging is off. Captures are off because
        // only a yes or no is wanted, and parentheses then merely group.
        options.set_log_errors(false);
        options.set_never_capture(true);
        options.set_max_mem(std::int64_t(MaxExpressionMemory));
        // Held by shared_ptr, so copies of a condition share one compiled expression.
        auto pattern = std::make_shared<re2::RE2>(*syntax, options);
        if (!pattern->ok()) {
            *why =
                compileFailure(pattern->error_code()) + " \"" + velko::printable(value, 64) + "\"";
            return std::nullopt;
        }
        // The size is asked only of an expression that compiled. This limit is separate from the
        // memory one, since a program that fits in memory can still cost too much per character.
        if (pattern->ProgramSize() > MaxExpressionInstructions) {
            *why = "expressão regular grande demais (" + std::to_string(pattern->ProgramSize()) +
                   " instruções; no máximo " + std::to_string(MaxExpressionInstructions) + ") \"" +
                   velko::printable(value, 64) + "\"";
            return std::nullopt;
        }
        condition.pattern = std::move(pattern);
        return condition;
    }
    condition.kind = Condition::Kind::Equals;
    condition.value = value;
    // stateHolds compares text exactly, so the accepted spellings are reduced to 1 or 0 here: both
    // on and true are stored as "1".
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

std::size_t Condition::memoryCeiling() const
{
    // An expression is charged its full budget, not its present size, because the matcher's cached
    // automaton grows as it is used.
    return sizeof(Condition) + value.size() + (pattern ? MaxExpressionMemory : 0);
}

bool stateHolds(const Condition &condition, const std::vector<std::string> &state)
{
    // A state with fewer entries than the field's index makes the condition false rather than
    // reading past the end.
    if (condition.kind == Condition::Kind::Event || condition.field >= state.size())
        return false;
    const StateField &field = StateFields[condition.field];
    const std::string &entry = state[condition.field];
    // The entry must start with the field's name and be longer than it, which keeps the substr
    // below in range; an entry that ends right after its separator gives an empty value.
    if (entry.size() <= field.name.size() || entry.compare(0, field.name.size(), field.name) != 0)
        return false;
    const std::string value =
        comparable(field.kind, std::string_view(entry).substr(field.name.size() + 1));
    if (condition.kind == Condition::Kind::Equals)
        return value == condition.value;
    // A Matches condition without a compiled expression holds for no value.
    return condition.pattern && re2::RE2::PartialMatch(value, *condition.pattern);
}

} // namespace velkopad
