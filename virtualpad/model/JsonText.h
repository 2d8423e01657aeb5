// Small JSON writing helpers for what the device and velkopad-ctl print for machines: an
// object's members written one by one, always valid UTF-8 whatever the bytes given.
#pragma once

#include <string>
#include <string_view>

namespace velkopad {

// A JSON string of bytes taken as UTF-8 (bytes that are not become U+FFFD); control
// characters are escaped.
std::string jsonString(std::string_view utf8);

// The members of one object, in the order added; object() gives it with its braces.
class JsonMembers
{
public:
    JsonMembers &number(std::string_view name, long long value);
    JsonMembers &flag(std::string_view name, bool value);
    JsonMembers &text(std::string_view name, std::string_view utf8);
    // Windows-1252 bytes (the display's, the keys'), written as UTF-8.
    JsonMembers &cp1252(std::string_view name, std::string_view bytes);
    // A value already written as JSON (an array, an object).
    JsonMembers &raw(std::string_view name, std::string_view json);

    const std::string &members() const { return m_out; }
    std::string object() const { return "{" + m_out + "}"; }
    bool empty() const { return m_out.empty(); }

private:
    JsonMembers &key(std::string_view name);

    std::string m_out;
};

} // namespace velkopad
