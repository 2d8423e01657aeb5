#include "VelkoProtocol.h"

#include <algorithm>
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
    std::string_view verb;
    std::size_t minFields;
    std::size_t maxFields;
    // Kinds of the fields in order; a verb with more fields than listed repeats the last.
    std::vector<Field> fields;
};

constexpr Field Bool{Kind::Int, 0, 1};
constexpr Field Byte{Kind::Int, 0, 255};
constexpr Field Int32{Kind::Int, INT32_MIN, INT32_MAX};
constexpr Field Word{Kind::Text, 0, 32};

const std::vector<Spec> &specs()
{
    static const std::vector<Spec> table = {
        // Both ways.
        {"HELLO", 2, 2, {{Kind::Int, 1, 999}, Word}},
        // Library to device.
        {"RESET", 0, 0, {}},
        {"BEEP", 1, 1, {Bool}},
        {"KEYBEEP", 1, 1, {Bool}},
        {"READER", 1, 1, {Bool}},
        {"PIN", 1, 1, {Bool}},
        {"ECHO", 2, 2, {Bool, Bool}},
        {"ECHOINT", 1, 1, {Bool}},
        {"KBD", 1, 1, {Bool}},
        {"NUMLOCK", 0, 0, {}},
        {"CAPSLOCK", 0, 0, {}},
        {"CH", 1, 1, {Byte}},
        {"STR", 1, 1, {{Kind::Text, 0, MaxDisplayText}}},
        {"GOTO", 2, 2, {Int32, Int32}},
        {"FF", 0, 0, {}},
        {"BS", 0, 0, {}},
        {"LF", 0, 0, {}},
        {"CR", 0, 0, {}},
        // Device to library.
        {"KEY", 2, 2, {Byte, Byte}},
        {"MCR", 2, 2, {{Kind::Text, 0, MaxCardText}, {Kind::Text, 0, MaxCardText}}},
        // Control connections.
        {"PRESS", 1, 1, {Word}},
        {"SWIPE", 3, 3, {{Kind::Text, 0, 107}}},
        {"BADREAD", 0, 0, {}},
        {"UNPLUG", 0, 0, {}},
        {"PLUG", 0, 0, {}},
        {"WIDTH", 1, 1, {{Kind::Int, 20, 40}}},
        {"SCROLL", 1, 1, {Bool}},
        {"CLEARCOVERAGE", 0, 0, {}},
        {"STATE", 0, 40, {{Kind::Text, 0, 256}}},
        {"OK", 0, 0, {}},
        {"ERR", 1, 1, {{Kind::Text, 0, 256}}},
    };
    return table;
}

bool isPlain(unsigned char c)
{
    return c >= 0x21 && c <= 0x7e && c != '%';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<long long> parseNumber(std::string_view field)
{
    // Plain decimal only: no sign but '-', no leading '+', no spaces.
    if (field.empty() || field.size() > 11)
        return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

} // namespace

std::vector<std::string> LineBuffer::feed(std::string_view data)
{
    std::vector<std::string> lines;
    while (!data.empty()) {
        const std::size_t nl = data.find('\n');
        const std::string_view chunk = data.substr(0, nl);
        if (!m_discarding) {
            // MaxLineLength counts the newline, so a line holds one byte less.
            if (m_pending.size() + chunk.size() >= MaxLineLength) {
                m_pending.clear();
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
            lines.push_back(std::move(m_pending));
        }
        m_pending.clear();
        m_discarding = false;
        data.remove_prefix(nl + 1);
    }
    return lines;
}

std::string escapeField(std::string_view raw)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(raw.size());
    for (const char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        if (isPlain(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xf]);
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
            if (i + 2 >= field.size())
                return std::nullopt;
            const int hi = hexValue(field[i + 1]);
            const int lo = hexValue(field[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (isPlain(c)) {
            out.push_back(static_cast<char>(c));
        } else {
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
    const auto &table = specs();
    const auto spec = std::find_if(table.begin(), table.end(),
                                   [&](const Spec &s) { return s.verb == fields.front(); });
    if (spec == table.end())
        return std::nullopt;
    const std::size_t count = fields.size() - 1;
    if (count < spec->minFields || count > spec->maxFields)
        return std::nullopt;
    Message message{std::string(spec->verb), {}};
    message.args.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Field &kind = spec->fields[std::min(i, spec->fields.size() - 1)];
        if (kind.kind == Kind::Int) {
            const auto value = parseNumber(fields[i + 1]);
            if (!value || *value < kind.min || *value > kind.max)
                return std::nullopt;
            message.args.emplace_back(fields[i + 1]);
        } else {
            auto text = unescapeField(fields[i + 1]);
            if (!text || text->size() > static_cast<std::size_t>(kind.max))
                return std::nullopt;
            message.args.push_back(std::move(*text));
        }
    }
    return message;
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

char16_t cp1252ToUnicode(unsigned char byte)
{
    static constexpr char16_t high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    if (byte >= 0x80 && byte < 0xa0)
        return high[byte - 0x80];
    return byte;
}

} // namespace velko
