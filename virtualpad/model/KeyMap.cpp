#include "KeyMap.h"

#include "Cp1252.h"
#include "JsonReader.h"
#include "Keys.h"
#include "UniqueFd.h"
#include "Utf8.h"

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

// A name from the document as it may appear in a message: escaped, and bounded as the reader
// bounds the names in its own messages.
std::string shown(std::string_view name)
{
    return velko::printable(name, JsonShownNameChars);
}

} // namespace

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
    JsonError jsonError;
    const auto root = readJson(json, &jsonError);
    if (!root)
        return failAt(jsonError.line, "JSON inválido: " + jsonError.what);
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
                const auto cp = velko::nextCodePoint(value.text, pos);
                if (!cp)
                    return failAt(value.line, key + ": texto em UTF-8 inválido");
                if (*cp < 0x20 || *cp == 0x7F)
                    return failAt(value.line,
                                  key + ": caractere de controle no texto; para Enter, "
                                        "Backspace, Escape ou Tab use {\"key\": \"Enter\"}");
                const int b = velko::unicodeToCp1252(*cp);
                if (b < 0) {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(*cp));
                    return failAt(value.line,
                                  key + ": o caractere " + hex + " não existe em Windows-1252");
                }
                if (++count > MaxKeyOutput)
                    return failAt(value.line, key + ": texto com mais de " +
                                                  std::to_string(MaxKeyOutput) + " caracteres");
                out += static_cast<char>(b);
            }
        } else if (value.type == Json::Type::Object) {
            const std::string expected = "Enter, Backspace, Escape ou Tab";
            if (value.names.size() != 1 || value.names[0] != "key")
                return failAt(value.line,
                              key + ": o objeto deve ter só o membro \"key\" (" + expected + ")");
            const Json &special = value.values[0];
            const auto found =
                special.type == Json::Type::String ? outputOfKeyNamed(special.text) : std::nullopt;
            if (!found)
                return failAt(special.line, key + ": \"key\" deve ser " + expected);
            out = std::string(1, static_cast<char>(*found));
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
            *error = velko::printable(path) + ": " + why;
        return std::nullopt;
    };
    std::string text(MaxKeyMapFile + 1, '\0');
    std::size_t got = 0;
    {
        // Opened without blocking, so a FIFO with no writer (or a device) cannot hold the
        // device up before it listens; only a regular file is read.
        const velko::UniqueFd fd(
            ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!fd)
            return failWith(std::string("não foi possível abrir (") + std::strerror(errno) + ")");
        struct stat st;
        if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return failWith("não é um arquivo comum");
        while (got < text.size()) {
            const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return failWith("erro de leitura");
            if (n == 0)
                break;
            got += std::size_t(n);
        }
    }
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
