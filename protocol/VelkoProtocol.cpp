#include "VelkoProtocol.h"

#include "Ascii.h"
#include "Wipe.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>

namespace velko {

namespace {

enum class Kind { Int, Text };

struct Field
{
    Kind kind;
    long long min; // numbers: range; texts: 0
    long long max; // numbers: range; texts: longest unescaped length
};

struct Spec
{
    Verb verb;
    std::string_view name;
    std::size_t minFields;
    std::size_t maxFields;
    // Kinds of the first three fields; any later field is of the third's kind.
    std::array<Field, 3> fields;
};

constexpr Field None{Kind::Int, 0, 0};
constexpr Field Bool{Kind::Int, 0, 1};
constexpr Field Byte{Kind::Int, 0, 255};
constexpr Field Int32{Kind::Int, INT32_MIN, INT32_MAX};
constexpr Field Word{Kind::Text, 0, 32};
constexpr Field CardText{Kind::Text, 0, MaxCardText};
constexpr Field TrackData{Kind::Text, 0, MaxTrackData};
constexpr Field ShortText{Kind::Text, 0, MaxShortText};
constexpr Field Condition{Kind::Text, 0, MaxConditionText};

// One row per verb, in the enum's order.
constexpr std::array specs = {
    Spec{Verb::Hello, "HELLO", 2, 2, {Field{Kind::Int, 1, 999}, Word}},
    Spec{Verb::Reset, "RESET", 0, 0, {None}},
    Spec{Verb::Beep, "BEEP", 1, 1, {Bool}},
    Spec{Verb::KeyBeep, "KEYBEEP", 1, 1, {Bool}},
    Spec{Verb::Reader, "READER", 1, 1, {Bool}},
    Spec{Verb::Pin, "PIN", 1, 1, {Bool}},
    Spec{Verb::Echo, "ECHO", 2, 2, {Bool, Bool}},
    Spec{Verb::EchoInt, "ECHOINT", 1, 1, {Bool}},
    Spec{Verb::Kbd, "KBD", 1, 1, {Bool}},
    Spec{Verb::NumLock, "NUMLOCK", 0, 0, {None}},
    Spec{Verb::CapsLock, "CAPSLOCK", 0, 0, {None}},
    Spec{Verb::Ch, "CH", 1, 1, {Byte}},
    Spec{Verb::Str, "STR", 1, 1, {Field{Kind::Text, 0, MaxDisplayText}}},
    Spec{Verb::GoTo, "GOTO", 2, 2, {Int32, Int32}},
    Spec{Verb::FormFeed, "FF", 0, 0, {None}},
    Spec{Verb::BackSpace, "BS", 0, 0, {None}},
    Spec{Verb::LineFeed, "LF", 0, 0, {None}},
    Spec{Verb::CarRet, "CR", 0, 0, {None}},
    Spec{Verb::Key, "KEY", 2, 2, {Byte, Byte}},
    Spec{Verb::Mcr, "MCR", 2, 2, {CardText, CardText}},
    Spec{Verb::Press, "PRESS", 1, 1, {Word}},
    Spec{Verb::Type, "TYPE", 1, 1, {Field{Kind::Text, 0, MaxDisplayText}}},
    Spec{Verb::Swipe, "SWIPE", 3, 3, {TrackData, TrackData, TrackData}},
    Spec{Verb::BadRead, "BADREAD", 0, 0, {None}},
    Spec{Verb::Unplug, "UNPLUG", 0, 0, {None}},
    Spec{Verb::Plug, "PLUG", 0, 0, {None}},
    Spec{Verb::Width, "WIDTH", 1, 1, {Field{Kind::Int, 20, 40}}},
    Spec{Verb::Scroll, "SCROLL", 1, 1, {Bool}},
    Spec{Verb::ClearCoverage, "CLEARCOVERAGE", 0, 0, {None}},
    Spec{Verb::State, "STATE", 0, 40, {ShortText, ShortText, ShortText}},
    // KEYSTO program|desktop
    Spec{Verb::KeysTo, "KEYSTO", 1, 1, {Word}},
    // EVENTS since follow showcard
    Spec{Verb::Events, "EVENTS", 3, 3, {Int32, Bool, Bool}},
    // WAIT timeout since condition...
    Spec{Verb::Wait, "WAIT", 3, 34, {Field{Kind::Int, 0, 3600000}, Int32, Condition}},
    // SNAPSHOT scale
    Spec{Verb::Snapshot, "SNAPSHOT", 1, 1, {Field{Kind::Int, 1, 8}}},
    // SEQ, answered SEQ first last (0 0 before any event)
    Spec{Verb::Seq, "SEQ", 0, 2, {Field{Kind::Int, 0, INT32_MAX}, Field{Kind::Int, 0, INT32_MAX}}},
    Spec{Verb::Event, "EVENT", 1, 1, {Field{Kind::Text, 0, MaxEventText}}},
    Spec{Verb::Data, "DATA", 1, 1, {Field{Kind::Text, 0, MaxDataChunk}}},
    Spec{Verb::Ok, "OK", 0, 0, {None}},
    Spec{Verb::Err, "ERR", 1, 1, {ShortText}},
};

constexpr bool tableInEnumOrder()
{
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (static_cast<std::size_t>(specs[i].verb) != i)
            return false;
    }
    return specs.back().verb == Verb::Err;
}
static_assert(tableInEnumOrder(), "one row per verb, in the enum's order");

const Spec &specOf(Verb verb)
{
    return specs[static_cast<std::size_t>(verb)];
}

bool isPlain(unsigned char c)
{
    return c >= 0x21 && c <= 0x7e && c != '%';
}

std::optional<long long> parseNumber(std::string_view field)
{
    // Plain decimal only: no sign but '-', no leading '+', no spaces, and one way to write
    // each number: no leading zero ("0" itself, never "01" or "-0").
    if (field.empty() || field.size() > 11)
        return std::nullopt;
    const std::string_view digits = field.front() == '-' ? field.substr(1) : field;
    if (digits.size() > 1 && digits.front() == '0')
        return std::nullopt;
    if (digits == "0" && digits.size() != field.size())
        return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

} // namespace

void LineBuffer::wipePending()
{
    wipe(m_pending);
}

std::vector<std::string> LineBuffer::feed(std::string_view data)
{
    // One buffer for the line being collected, never grown: a line is copied out and the
    // buffer wiped, so no copy of a line (a card's text) is left behind in freed memory.
    m_pending.reserve(MaxLineLength);
    std::vector<std::string> lines;
    while (!data.empty()) {
        const std::size_t nl = data.find('\n');
        const std::string_view chunk = data.substr(0, nl);
        if (!m_discarding) {
            // MaxLineLength counts the newline, so a line holds one byte less.
            if (m_pending.size() + chunk.size() >= MaxLineLength) {
                wipePending();
                m_discarding = true;
                ++m_dropped;
            } else {
                m_pending.append(chunk);
            }
        }
        if (nl == std::string_view::npos)
            break;
        if (!m_discarding) {
            if (!m_pending.empty() && m_pending.back() == '\r')
                m_pending.pop_back();
            lines.emplace_back(m_pending);
        }
        wipePending();
        m_discarding = false;
        data.remove_prefix(nl + 1);
    }
    return lines;
}

std::string escapeField(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (const char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        if (isPlain(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hexDigit(c >> 4));
            out.push_back(hexDigit(c));
        }
    }
    return out;
}

std::optional<std::string> unescapeField(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c == '%') {
            const int hi = i + 2 < field.size() ? hexValue(field[i + 1]) : -1;
            const int lo = i + 2 < field.size() ? hexValue(field[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                wipe(out);
                return std::nullopt;
            }
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (isPlain(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            wipe(out);
            return std::nullopt;
        }
    }
    return out;
}

int Message::intArg(std::size_t i) const
{
    if (i >= args.size())
        return 0;
    return parseNumber(args[i]).value_or(0);
}

std::optional<Message> parseMessage(std::string_view line)
{
    if (line.empty() || line.size() >= MaxLineLength)
        return std::nullopt;
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t sp = line.find(' ', start);
        fields.push_back(line.substr(start, sp == std::string_view::npos ? sp : sp - start));
        if (sp == std::string_view::npos)
            break;
        start = sp + 1;
    }
    const auto spec = std::find_if(specs.begin(), specs.end(),
                                   [&](const Spec &s) { return s.name == fields.front(); });
    if (spec == specs.end())
        return std::nullopt;
    const std::size_t count = fields.size() - 1;
    if (count < spec->minFields || count > spec->maxFields)
        return std::nullopt;
    Message message{spec->verb, {}};
    message.args.reserve(count);
    // A line refused part way may already hold a card's text: it is wiped, not just freed.
    const auto refuse = [&message] {
        for (auto &arg : message.args)
            wipe(arg);
        return std::nullopt;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const Field &kind = spec->fields[std::min(i, spec->fields.size() - 1)];
        if (kind.kind == Kind::Int) {
            const auto value = parseNumber(fields[i + 1]);
            if (!value || *value < kind.min || *value > kind.max)
                return refuse();
            message.args.emplace_back(fields[i + 1]);
        } else {
            auto text = unescapeField(fields[i + 1]);
            if (!text)
                return refuse();
            if (text->size() > static_cast<std::size_t>(kind.max)) {
                wipe(*text);
                return refuse();
            }
            message.args.push_back(std::move(*text));
        }
    }
    return message;
}

std::string_view verbName(Verb verb)
{
    return specOf(verb).name;
}

std::string formatMessage(Verb verb, const std::vector<std::string> &args)
{
    return formatMessage(verbName(verb), args);
}

std::string formatMessage(std::string_view verb, const std::vector<std::string> &args)
{
    std::string line(verb);
    for (const auto &arg : args) {
        line.push_back(' ');
        line.append(escapeField(arg));
    }
    line.push_back('\n');
    return line;
}

} // namespace velko
