// A small JSON reader for the key map file that remembers the line of every value, so that a
// message about the file can name the line a technician has to fix. Object members keep their
// order and every name as written (duplicates included): what counts as the same key, and
// whether that is a fault, is the reader's caller's to decide.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkopad {

struct Json
{
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    // An object member's line is its name's, where a technician looks for the key.
    std::size_t line = 1;
    std::string text; // String, UTF-8
    // Object members as two lists: a list may hold the type being defined, a pair may not.
    std::vector<std::string> names;
    std::vector<Json> values;
    std::vector<Json> items;
};

// How many characters of a member name a message shows, so that a 60 KB name makes no 60 KB
// line: the reader's messages and its callers' about the same names keep to it.
inline constexpr std::size_t JsonShownNameChars = 24;

struct JsonError
{
    std::size_t line = 0;
    std::string what; // Portuguese, with names from the document escaped and bounded
};

// The document's value, or nullopt with *error (when given) saying what is wrong and where.
// A byte order mark before it is skipped; nesting deeper than 16 is refused.
std::optional<Json> readJson(std::string_view document, JsonError *error = nullptr);

} // namespace velkopad
