#include "JsonReader.h"

#include "Ascii.h"
#include "Utf8.h"

#include <cctype>

namespace velkopad {

namespace {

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
        // Shown as far as a name is: a number of 60,000 digits makes no 60 KB line.
        return good || fail("número inválido: " +
                            velko::printable(m_s.substr(start, m_pos - start), JsonShownNameChars));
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
                return fail("esperava \":\" depois de \"" +
                            velko::printable(name, JsonShownNameChars) + "\"");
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

    bool hex4(char32_t &out)
    {
        if (m_s.size() - m_pos < 4)
            return fail("escape \\u incompleto");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = velko::hexValue(m_s[m_pos++]);
            if (digit < 0)
                return fail("escape \\u inválido");
            out = (out << 4) | char32_t(digit);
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
                velko::appendUtf8(out, cp);
                break;
            }
            default:
                return fail("escape inválido \\" + velko::printable(std::string_view(&e, 1)));
            }
        }
    }

    std::string_view m_s;
    std::size_t m_pos = 0;
    std::size_t m_line = 1;
    std::string m_error;
    std::size_t m_errorLine = 0;
};

} // namespace

std::optional<Json> readJson(std::string_view document, JsonError *error)
{
    JsonReader reader(document);
    auto value = reader.read();
    if (!value && error)
        *error = {reader.errorLine(), reader.error()};
    return value;
}

} // namespace velkopad
