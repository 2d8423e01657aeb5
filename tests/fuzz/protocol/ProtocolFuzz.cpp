// Fuzzes the line protocol as both ends read it: arbitrary bytes through the line buffer and
// the parser, every accepted message through a format/parse round trip, and the messages that
// carry data through what the receiver does with them (display writes, card checks and
// encodings, the card texts cut for a 400-byte buffer).
#include "CardEncoder.h"
#include "Display.h"
#include "VelkoProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void exercise(const velko::Message &m, velkopad::Display &display)
{
    // What is accepted must survive being written out and read back.
    const std::string line = velko::formatMessage(m.verb, m.args);
    check(line.size() <= velko::MaxLineLength * 3);
    const auto again = velko::parseMessage(std::string_view(line).substr(0, line.size() - 1));
    check(again && again->verb == m.verb && again->args == m.args);

    using velko::Verb;
    if (m.verb == Verb::Str) {
        display.write(m.args[0]);
    } else if (m.verb == Verb::Ch) {
        display.put(static_cast<unsigned char>(m.intArg(0)));
    } else if (m.verb == Verb::GoTo) {
        display.goTo(m.intArg(0), m.intArg(1));
    } else if (m.verb == Verb::Swipe) {
        const velkopad::Card card{m.args[0], m.args[1], m.args[2]};
        if (!velkopad::checkCard(card)) {
            const auto read = velkopad::readCard(card);
            check(read.coded.size() <= velko::MaxCardText);
            check(read.uncoded.size() <= velko::MaxCardText);
        }
    } else if (m.verb == Verb::Mcr) {
        char buffer[400];
        for (const auto &text : m.args) {
            const std::string kept = text.substr(0, text.find('\0'));
            const std::size_t n = std::min(kept.size(), velko::MaxCardText);
            std::memcpy(buffer, kept.data(), n);
            buffer[n] = '\0';
            check(std::strlen(buffer) == n);
        }
    }
    check(display.row() >= 0 && display.row() < velkopad::Display::Lines);
    check(display.column() >= 0 && display.column() < display.width());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The first byte picks where the stream is cut, so lines also arrive in two reads.
    const std::string_view all(reinterpret_cast<const char *>(data), size);
    const std::size_t cut = size ? std::min<std::size_t>(data[0] * 17u, size) : 0;
    velko::LineBuffer buffer;
    velkopad::Display display(size && (data[0] & 1) ? 20 : 40);
    display.setScrolls(size && (data[0] & 2));
    for (const auto part : {all.substr(0, cut), all.substr(cut)}) {
        for (const auto &line : buffer.feed(part)) {
            check(line.size() < velko::MaxLineLength);
            if (const auto m = velko::parseMessage(line))
                exercise(*m, display);
        }
    }
    return 0;
}
