#include "KeyMap.h"

#include "Cp1252.h"
#include "Keys.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace velkopad {

namespace {

// A name from the document as it may appear in a message: escaped, and bounded so that a
// 60 KB name makes no 60 KB line.
std::string shown(std::string_view name)
{
    return printable(name, 24);
}

// ---- A small JSON reader that remembers the line of every value, for the map's messages.

struct Json
{
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    std::size_t line = 1;
    std::string text; // String, UTF-8
    // Object members as two lists: a list may hold the type being defined, a pair may not.
    std::vector<std::string> names;
    std::vector<Json> values;
    std::vector<Json> items;
};

class JsonReader
{
public:
    explicit JsonReader(std::string_view s) : m_s(s)
    {
        if (m_s.substr(0, 3) == "\xEF\xBB\xBF")
            m_pos = 3; // a byte order mark some editors write
    }

    std::optional<Json> read()
    {
        Json root;
        skipSpace();
        if (!value(root, 0))
            return std::nullopt;
        skipSpace();
        if (m_pos != m_s.size()) {
            fail("texto depois do fim do documento");
            return std::nullopt;
        }
        return root;
    }
    std::size_t errorLine() const { return m_errorLine; }
    const std::string &error() const { return m_error; }

private:
    static constexpr int MaxDepth = 16;

    bool fail(std::string what)
    {
        if (m_error.empty()) {
            m_error = std::move(what);
            m_errorLine = m_line;
        }
        return false;
    }
    bool atEnd() const { return m_pos >= m_s.size(); }
    char peek() const { return atEnd() ? '\0' : m_s[m_pos]; }

    void skipSpace()
    {
        while (!atEnd()) {
            const char c = m_s[m_pos];
            if (c == '\n')
                ++m_line;
            else if (c != ' ' && c != '\t' && c != '\r')
                return;
            ++m_pos;
        }
    }

    bool literal(std::string_view word)
    {
        if (m_s.substr(m_pos, word.size()) != word)
            return fail("valor inválido");
        m_pos += word.size();
        return true;
    }

    bool value(Json &out, int depth)
    {
        if (depth > MaxDepth)
            return fail("aninhamento profundo demais");
        out.line = m_line;
        const char c = peek();
        if (c == '{') {
            out.type = Json::Type::Object;
            return object(out, depth);
        }
        if (c == '[') {
            out.type = Json::Type::Array;
            return array(out, depth);
        }
        if (c == '"') {
            out.type = Json::Type::String;
            return string(out.text);
        }
        if (c == 't' || c == 'f') {
            out.type = Json::Type::Bool;
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n')
            return literal("null");
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            out.type = Json::Type::Number;
            return number();
        }
        return fail(atEnd() ? "o documento acaba antes da hora" : "valor inválido");
    }

    bool number()
    {
        const std::size_t start = m_pos;
        if (peek() == '-')
            ++m_pos;
        auto digits = [&] {
            const std::size_t from = m_pos;
            while (std::isdigit(static_cast<unsigned char>(peek())))
                ++m_pos;
            return m_pos > from;
        };
        bool good = digits();
        if (good && peek() == '.') {
            ++m_pos;
            good = digits();
        }
        if (good && (peek() == 'e' || peek() == 'E')) {
            ++m_pos;
            if (peek() == '+' || peek() == '-')
                ++m_pos;
            good = digits();
        }
        return good || fail("número inválido: " + std::string(m_s.substr(start, m_pos - start)));
    }

    bool object(Json &out, int depth)
    {
        ++m_pos; // {
        skipSpace();
        if (peek() == '}') {
            ++m_pos;
            return true;
        }
        while (true) {
            skipSpace();
            if (peek() != '"')
                return fail("esperava o nome de um membro entre aspas");
            Json member;
            const std::size_t nameLine = m_line;
            std::string name;
            if (!string(name))
                return false;
            skipSpace();
            if (peek() != ':')
                return fail("esperava \":\" depois de \"" + shown(name) + "\"");
            ++m_pos;
            skipSpace();
            if (!value(member, depth + 1))
                return false;
            member.line = nameLine; // messages name the line where the key is
            out.names.push_back(std::move(name));
            out.values.push_back(std::move(member));
            skipSpace();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == '}') {
                ++m_pos;
                return true;
            }
            return fail("esperava \",\" ou \"}\"");
        }
    }

    bool array(Json &out, int depth)
    {
        ++m_pos; // [
        skipSpace();
        if (peek() == ']') {
            ++m_pos;
            return true;
        }
        while (true) {
            skipSpace();
            Json item;
            if (!value(item, depth + 1))
                return false;
            out.items.push_back(std::move(item));
            skipSpace();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == ']') {
                ++m_pos;
                return true;
            }
            return fail("esperava \",\" ou \"]\"");
        }
    }

    static void appendUtf8(std::string &out, char32_t cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool hex4(char32_t &out)
    {
        if (m_s.size() - m_pos < 4)
            return fail("escape \\u incompleto");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_s[m_pos++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= char32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= char32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= char32_t(c - 'A' + 10);
            else
                return fail("escape \\u inválido");
        }
        return true;
    }

    bool string(std::string &out)
    {
        ++m_pos; // "
        while (true) {
            if (atEnd())
                return fail("texto sem as aspas de fecho");
            const char c = m_s[m_pos++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return fail(c == '\n' ? "texto sem as aspas de fecho"
                                      : "caractere de controle cru num texto");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEnd())
                return fail("texto sem as aspas de fecho");
            const char e = m_s[m_pos++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                char32_t cp;
                if (!hex4(cp))
                    return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    char32_t low;
                    if (m_s.substr(m_pos, 2) != "\\u")
                        return fail("par substituto incompleto em \\u");
                    m_pos += 2;
                    if (!hex4(low))
                        return false;
                    if (low < 0xDC00 || low > 0xDFFF)
                        return fail("par substituto inválido em \\u");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return fail("par substituto inválido em \\u");
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                return fail("escape inválido \\" + printable(std::string_view(&e, 1)));
            }
        }
    }

    std::string_view m_s;
    std::size_t m_pos = 0;
    std::size_t m_line = 1;
    std::string m_error;
    std::size_t m_errorLine = 0;
};

// ---- Characters.

// The next code point of UTF-8 text, or nullopt for a bad sequence.
std::optional<char32_t> nextCodePoint(std::string_view s, std::size_t &pos)
{
    const auto b0 = static_cast<unsigned char>(s[pos]);
    int extra;
    char32_t cp;
    if (b0 < 0x80) {
        ++pos;
        return b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        return std::nullopt;
    }
    if (s.size() - pos <= std::size_t(extra))
        return std::nullopt;
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + std::size_t(i)]);
        if ((b & 0xC0) != 0x80)
            return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    pos += std::size_t(extra) + 1;
    return cp;
}

// The Windows-1252 byte for a code point, or nullopt when there is none.
std::optional<unsigned char> toCp1252(char32_t cp)
{
    const int byte = velko::unicodeToCp1252(cp);
    if (byte < 0)
        return std::nullopt;
    return static_cast<unsigned char>(byte);
}

void appendCp1252AsUtf8(std::string &out, unsigned char b)
{
    char32_t cp = velko::cp1252ToUnicode(b);
    if (cp >= 0x80 && cp < 0xA0)
        cp = 0xFFFD; // the five bytes Windows-1252 leaves unassigned (decoded as C1 controls)
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

unsigned char upperCp1252(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<unsigned char>(c - 0x20);
    switch (c) {
    case 0x9A: // š
    case 0x9C: // œ
    case 0x9E: // ž
        return static_cast<unsigned char>(c - 0x10);
    case 0xFF: // ÿ
        return 0x9F;
    default:
        return c;
    }
}

void appendHex(std::string &out, char c)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto b = static_cast<unsigned char>(c);
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 0xF];
}

bool sameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

struct Special
{
    std::string_view fileName; // in map files
    std::string_view shown;    // for people, as the device's legends say it
    unsigned char out;
};
constexpr Special specials[] = {
    {"Enter", "Entra", OutEnter},
    {"Backspace", "Corrige", OutBackspace},
    {"Escape", "Anula", OutEscape},
    {"Tab", "Tab", OutTab},
};

} // namespace

Keystroke keystrokeFor(unsigned char out, bool capsLock)
{
    switch (out) {
    case OutBackspace:
        return {0x08, OutBackspace};
    case OutTab:
        return {0x09, OutTab};
    case OutEnter:
        return {0x0D, OutEnter};
    case OutEscape:
        return {0x1B, OutEscape};
    default:
        break;
    }
    const unsigned char ch = capsLock ? upperCp1252(out) : out;
    if (ch >= 'a' && ch <= 'z')
        return {static_cast<std::uint8_t>(ch - 0x20), ch};
    if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' ')
        return {ch, ch};
    // The US keyboard's punctuation keys, unshifted.
    static constexpr std::pair<char, std::uint8_t> oem[] = {
        {';', 0xBA}, {'=', 0xBB}, {',', 0xBC},  {'-', 0xBD}, {'.', 0xBE}, {'/', 0xBF},
        {'`', 0xC0}, {'[', 0xDB}, {'\\', 0xDC}, {']', 0xDD}, {'\'', 0xDE}};
    for (const auto &[c, vk] : oem) {
        if (ch == static_cast<unsigned char>(c))
            return {vk, ch};
    }
    return {0, ch};
}

KeyMap::KeyMap()
{
    const auto &keys = keyDefs();
    m_outputs.resize(keys.size());
    // Letters on the grey function keys in reading order, then a space and a comma; the
    // coloured key closing each row is an editing key.
    static constexpr unsigned char coloured[] = {OutEscape, OutBackspace, OutTab, OutEnter};
    char letter = 'a';
    for (int i = 0; i < FunctionKeyCount; ++i) {
        std::string &out = m_outputs[std::size_t(i)];
        if (i % 8 == 7)
            out = std::string(1, static_cast<char>(coloured[i / 8]));
        else if (letter <= 'z')
            out = std::string(1, letter++);
    }
    m_outputs[std::size_t(keyIndex("F30"))] = " ";
    m_outputs[std::size_t(keyIndex("F31"))] = ",";
    for (std::size_t i = FunctionKeyCount; i < keys.size(); ++i) {
        const std::string_view name = keys[i].name;
        if (name == "ENT" || name == "PINENTER")
            m_outputs[i] = std::string(1, static_cast<char>(OutEnter));
        else if (name == "PINCLEAR")
            m_outputs[i] = std::string(1, static_cast<char>(OutBackspace));
        else
            m_outputs[i] = std::string(keys[i].legend); // the digits and "00"
    }
}

const std::string &KeyMap::output(int index) const
{
    return m_outputs.at(static_cast<std::size_t>(index));
}

void KeyMap::setOutput(int index, std::string output)
{
    if (index >= 0 && index < KeyboardKeyCount)
        m_outputs[std::size_t(index)] = std::move(output);
}

std::string describeOutput(std::string_view out)
{
    std::string text;
    bool inText = false;
    for (const char c : out) {
        const auto b = static_cast<unsigned char>(c);
        const Special *special = nullptr;
        for (const Special &s : specials)
            special = s.out == b ? &s : special;
        if (special || b == ' ') {
            if (!text.empty())
                text += ' ';
            text += special ? special->shown : "Espaço";
            inText = false;
            continue;
        }
        if (!inText && !text.empty())
            text += ' ';
        appendCp1252AsUtf8(text, b);
        inText = true;
    }
    return text;
}

std::string cp1252ToUtf8(std::string_view text)
{
    std::string out;
    for (const char c : text)
        appendCp1252AsUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::optional<std::string> utf8ToCp1252(std::string_view text, std::size_t *bad)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const auto cp = nextCodePoint(text, pos);
        const auto b = cp ? toCp1252(*cp) : std::nullopt;
        if (!b) {
            if (bad)
                *bad = start;
            return std::nullopt;
        }
        out += static_cast<char>(*b);
    }
    return out;
}

std::string printable(std::string_view bytes, std::size_t maxChars)
{
    std::string out;
    std::size_t pos = 0;
    for (std::size_t chars = 0; pos < bytes.size(); ++chars) {
        if (chars == maxChars) {
            out += "...";
            break;
        }
        const std::size_t start = pos;
        const auto cp = nextCodePoint(bytes, pos);
        if (!cp) {
            appendHex(out, bytes[pos++]);
        } else if (*cp == '\\') {
            out += "\\\\";
        } else if (*cp == '\n') {
            out += "\\n";
        } else if (*cp == '\r') {
            out += "\\r";
        } else if (*cp == '\t') {
            out += "\\t";
        } else if (*cp < 0x20 || (*cp >= 0x7F && *cp < 0xA0)) {
            for (std::size_t i = start; i < pos; ++i)
                appendHex(out, bytes[i]);
        } else {
            out.append(bytes.substr(start, pos - start));
        }
    }
    return out;
}

std::string validUtf8(std::string_view bytes)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        if (nextCodePoint(bytes, pos)) {
            out.append(bytes.substr(start, pos - start));
        } else {
            out += "\xEF\xBF\xBD"; // U+FFFD
            ++pos;
        }
    }
    return out;
}

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!nextCodePoint(text, next))
            next = pos + 1;
        if (next > maxBytes)
            break;
        pos = next;
    }
    return text.substr(0, pos);
}

std::string KeyMap::describe(int index) const
{
    return describeOutput(output(index));
}

std::optional<std::vector<int>> KeyMap::keysFor(std::string_view text, bool capsLock,
                                                std::size_t *bad) const
{
    // What each keyboard key types now.
    std::vector<std::string> typed(KeyboardKeyCount);
    for (int k = 0; k < KeyboardKeyCount; ++k) {
        for (const char c : output(k))
            typed[std::size_t(k)] +=
                static_cast<char>(keystrokeFor(static_cast<unsigned char>(c), capsLock).ch);
    }
    // Fewest presses from each offset to the end, worked out backwards.
    constexpr int None = std::numeric_limits<int>::max();
    const std::size_t n = text.size();
    std::vector<int> presses(n + 1, None);
    std::vector<int> choice(n + 1, -1);
    presses[n] = 0;
    for (std::size_t i = n; i-- > 0;) {
        for (int k = 0; k < KeyboardKeyCount; ++k) {
            const std::string &t = typed[std::size_t(k)];
            if (t.empty() || text.substr(i, t.size()) != t || presses[i + t.size()] == None)
                continue;
            if (presses[i + t.size()] + 1 < presses[i]) {
                presses[i] = presses[i + t.size()] + 1;
                choice[i] = k;
            }
        }
    }
    if (presses[0] == None) {
        if (bad) {
            // The furthest offset that some sequence of keys reaches.
            std::vector<bool> reached(n + 1, false);
            reached[0] = true;
            std::size_t furthest = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (!reached[i])
                    continue;
                furthest = i;
                for (const std::string &t : typed) {
                    if (!t.empty() && text.substr(i, t.size()) == t)
                        reached[i + t.size()] = true;
                }
            }
            *bad = furthest;
        }
        return std::nullopt;
    }
    std::vector<int> keys;
    for (std::size_t i = 0; i < n; i += typed[std::size_t(choice[i])].size())
        keys.push_back(choice[i]);
    return keys;
}

std::optional<KeyMap> KeyMap::fromJson(std::string_view json, std::string *error)
{
    auto failAt = [&](std::size_t line, const std::string &what) -> std::optional<KeyMap> {
        if (error)
            *error = "linha " + std::to_string(line) + ": " + what;
        return std::nullopt;
    };
    JsonReader reader(json);
    const auto root = reader.read();
    if (!root)
        return failAt(reader.errorLine(), "JSON inválido: " + reader.error());
    if (root->type != Json::Type::Object)
        return failAt(root->line, "o mapa deve ser um objeto JSON, como {\"F1\": \"a\", "
                                  "\"F8\": {\"key\": \"Escape\"}}");

    KeyMap map;
    std::map<int, std::size_t> seen; // key index to the line that set it
    for (std::size_t m = 0; m < root->names.size(); ++m) {
        const std::string &name = root->names[m];
        const Json &value = root->values[m];
        const std::string key = "tecla \"" + shown(name) + "\"";
        const int index = keyIndex(name);
        if (index < 0)
            return failAt(value.line, key + " desconhecida (teclas: " + keyNames() + ")");
        if (index >= KeyboardKeyCount)
            return failAt(value.line, key + ": o PIN pad não é programável");
        if (const auto it = seen.find(index); it != seen.end())
            return failAt(value.line, key + " repetida (já definida na linha " +
                                          std::to_string(it->second) + ")");
        seen.emplace(index, value.line);

        std::string out;
        if (value.type == Json::Type::String) {
            std::size_t pos = 0;
            std::size_t count = 0;
            while (pos < value.text.size()) {
                const auto cp = nextCodePoint(value.text, pos);
                if (!cp)
                    return failAt(value.line, key + ": texto em UTF-8 inválido");
                if (*cp < 0x20 || *cp == 0x7F)
                    return failAt(value.line,
                                  key + ": caractere de controle no texto; para Enter, "
                                        "Backspace, Escape ou Tab use {\"key\": \"Enter\"}");
                const auto b = toCp1252(*cp);
                if (!b) {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(*cp));
                    return failAt(value.line,
                                  key + ": o caractere " + hex + " não existe em Windows-1252");
                }
                if (++count > MaxKeyOutput)
                    return failAt(value.line, key + ": texto com mais de " +
                                                  std::to_string(MaxKeyOutput) + " caracteres");
                out += static_cast<char>(*b);
            }
        } else if (value.type == Json::Type::Object) {
            const std::string expected = "Enter, Backspace, Escape ou Tab";
            if (value.names.size() != 1 || value.names[0] != "key")
                return failAt(value.line,
                              key + ": o objeto deve ter só o membro \"key\" (" + expected + ")");
            const Json &special = value.values[0];
            const Special *found = nullptr;
            if (special.type == Json::Type::String) {
                for (const Special &s : specials)
                    found = sameWord(s.fileName, special.text) ? &s : found;
            }
            if (!found)
                return failAt(special.line, key + ": \"key\" deve ser " + expected);
            out = std::string(1, static_cast<char>(found->out));
        } else {
            return failAt(value.line, key + ": esperava um texto (\"a\") ou {\"key\": \"Enter\"}");
        }
        map.setOutput(index, std::move(out));
    }
    return map;
}

std::optional<KeyMap> KeyMap::load(const std::string &path, std::string *error)
{
    const auto failWith = [&](const std::string &why) -> std::optional<KeyMap> {
        if (error)
            *error = printable(path) + ": " + why;
        return std::nullopt;
    };
    // Opened without blocking, so a FIFO with no writer (or a device) cannot hold the device
    // up before it listens; only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return failWith(std::string("não foi possível abrir (") + std::strerror(errno) + ")");
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failWith("não é um arquivo comum");
    }
    std::string text(MaxKeyMapFile + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return failWith("erro de leitura");
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    text.resize(got);
    if (text.size() > MaxKeyMapFile)
        return failWith("arquivo grande demais (no máximo " + std::to_string(MaxKeyMapFile) +
                        " bytes)");
    std::string why;
    auto map = fromJson(text, &why);
    if (!map)
        return failWith(why);
    map->m_source = path;
    return map;
}

} // namespace velkopad
