// Fuzz target for the key map file: whatever a lab's file holds, reading it either gives a map
// the device can use or an error that names a line of the file. A map it gives sends at most
// 64 characters per key, control bytes only as one of the four keys without a character, leaves
// the PIN pad as it is, and every key's output can be typed back with the keys; an error is one
// short line with the file's names escaped.
#include "KeyMap.h"
#include "Keys.h"
#include "Utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "key map: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view json(reinterpret_cast<const char *>(data), size);
    std::string error;
    const auto map = velkopad::KeyMap::fromJson(json, &error);
    if (!map) {
        if (!error.starts_with("linha "))
            fail("an error that names no line");
        // The error goes to a terminal as it is: one short line of UTF-8 that cannot move it.
        if (error.size() > 512)
            fail("an error line that grows with the file");
        if (velko::validUtf8(error) != error)
            fail("an error that is not UTF-8");
        for (const char c : error) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                fail("a control character in an error");
        }
        const long line = std::strtol(error.c_str() + 6, nullptr, 10);
        long lines = 1;
        for (const char c : json)
            lines += c == '\n' ? 1 : 0;
        if (line < 1 || line > lines)
            fail("an error naming a line the file does not have");
        return 0;
    }
    const velkopad::KeyMap defaults;
    for (int k = 0; k < int(velkopad::keyDefs().size()); ++k) {
        const std::string &out = map->output(k);
        if (k >= velkopad::KeyboardKeyCount) {
            if (out != defaults.output(k))
                fail("the PIN pad changed");
            continue;
        }
        if (out.size() > velkopad::MaxKeyOutput)
            fail("an output longer than a key may send");
        for (const char c : out) {
            const auto b = static_cast<unsigned char>(c);
            if ((b < 0x20 && out.size() != 1) || b == 0x7f ||
                (b < 0x20 && b != 8 && b != 9 && b != 13 && b != 27))
                fail("a control byte that is not a key of its own");
        }
        if (!out.empty() && !map->keysFor(out, false))
            fail("a key's own output cannot be typed");
    }
    return 0;
}
