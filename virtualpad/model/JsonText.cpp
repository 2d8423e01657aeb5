#include "JsonText.h"

#include "Utf8.h"

#include <cstdio>

namespace velkopad {

std::string jsonString(std::string_view utf8)
{
    std::string out = "\"";
    for (const char c : velko::validUtf8(utf8)) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

JsonMembers &JsonMembers::key(std::string_view name)
{
    if (!m_out.empty())
        m_out += ',';
    m_out += jsonString(name);
    m_out += ':';
    return *this;
}

JsonMembers &JsonMembers::number(std::string_view name, long long value)
{
    key(name).m_out += std::to_string(value);
    return *this;
}

JsonMembers &JsonMembers::flag(std::string_view name, bool value)
{
    key(name).m_out += value ? "true" : "false";
    return *this;
}

JsonMembers &JsonMembers::text(std::string_view name, std::string_view utf8)
{
    key(name).m_out += jsonString(utf8);
    return *this;
}

JsonMembers &JsonMembers::cp1252(std::string_view name, std::string_view bytes)
{
    return text(name, velko::cp1252ToUtf8(bytes));
}

JsonMembers &JsonMembers::raw(std::string_view name, std::string_view json)
{
    key(name).m_out += json;
    return *this;
}

} // namespace velkopad
