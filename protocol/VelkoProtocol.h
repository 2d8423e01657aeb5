// The line protocol between the device library and the virtual VELKOPAD (PROTOCOL.md).
// Plain C++ with no Qt, so the library, the device, the tests and the fuzzer share one
// parser. Nothing here allocates without a bound: a line is at most MaxLineLength bytes and
// every field has its own limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velko {

inline constexpr int ProtocolVersion = 1;
// Bytes in one line, the newline included.
inline constexpr std::size_t MaxLineLength = 4096;
// Card texts, as the library's 400-byte buffers hold them with their NUL.
inline constexpr std::size_t MaxCardText = 399;
// Text of one STR message; the library cuts longer text into several.
inline constexpr std::size_t MaxDisplayText = 1024;
// The most characters a card track holds on the stripe, sentinels and LRC included; a
// SWIPE's track data (without sentinels) is held to the largest.
inline constexpr std::size_t Track1Capacity = 79;
inline constexpr std::size_t Track2Capacity = 40;
inline constexpr std::size_t Track3Capacity = 107;
inline constexpr std::size_t MaxTrackData = Track3Capacity;
// One event as the device describes it (a JSON object, UTF-8) in an EVENT line.
inline constexpr std::size_t MaxEventText = 1200;
// One condition of a WAIT (FIELD=VALUE, FIELD~REGEX, event=TYPE).
inline constexpr std::size_t MaxConditionText = 256;
// The longest short text a message carries (an ERR's reason, a STATE field).
inline constexpr std::size_t MaxShortText = 256;
// Bytes of a picture carried by one DATA line.
inline constexpr std::size_t MaxDataChunk = 1024;

// Every message either end may send. Handlers switch over it, so the compiler names a verb a
// handler forgot; verbName gives the word on the wire.
enum class Verb {
    // Both ways.
    Hello,
    // Library to device.
    Reset,
    Beep,
    KeyBeep,
    Reader,
    Pin,
    Echo,
    EchoInt,
    Kbd,
    NumLock,
    CapsLock,
    Ch,
    Str,
    GoTo,
    FormFeed,
    BackSpace,
    LineFeed,
    CarRet,
    // Device to library.
    Key,
    Mcr,
    // Control connections and their answers.
    Press,
    Type,
    Swipe,
    BadRead,
    Unplug,
    Plug,
    Width,
    Scroll,
    ClearCoverage,
    State,
    // Where the keys go: to the programs that use the device library, or to the desktop.
    KeysTo,
    // The device as a test instrument (control connections): its numbered events, waits on
    // conditions, and a picture of its display.
    Events,
    Wait,
    Snapshot,
    // The first kept and the last event numbers (asked with no field, told with both).
    Seq,
    Event,
    Data,
    Ok,
    Err,
};

std::string_view verbName(Verb verb);

// Collects bytes from a stream and hands back whole lines. A line longer than MaxLineLength
// is dropped whole, up to and including its newline, and the stream goes on after it. The
// part of a line not yet complete is kept in one buffer that is wiped between lines.
class LineBuffer
{
public:
    LineBuffer() = default;
    LineBuffer(const LineBuffer &) = default;
    LineBuffer(LineBuffer &&) = default;
    LineBuffer &operator=(const LineBuffer &) = default;
    LineBuffer &operator=(LineBuffer &&) = default;
    ~LineBuffer() { wipePending(); }

    // Forgets a line begun, as a new connection starts.
    void reset()
    {
        wipePending();
        m_discarding = false;
    }
    // Appends data and returns the lines completed by it, without their newline (and
    // without a carriage return before it).
    std::vector<std::string> feed(std::string_view data);
    // Lines dropped for their length since the buffer was made.
    std::size_t droppedLines() const { return m_dropped; }

private:
    void wipePending();

    std::string m_pending;
    bool m_discarding = false;
    std::size_t m_dropped = 0;
};

// A field travels with every byte outside '!'..'~', and '%' itself, written as %XX.
std::string escapeField(std::string_view raw);
// nullopt for a malformed field (a bad escape, a raw byte outside '!'..'~').
std::optional<std::string> unescapeField(std::string_view field);

struct Message
{
    Verb verb;
    std::vector<std::string> args; // unescaped

    int intArg(std::size_t i) const; // only for arguments the verb declares as numbers
};

// Splits and checks one line against the table of known messages: the verb, the number of
// fields, each number's range and each text's length. nullopt for anything else; the
// receiver drops such a line and reads on.
std::optional<Message> parseMessage(std::string_view line);

// One line, newline included. The arguments are escaped here.
std::string formatMessage(Verb verb, const std::vector<std::string> &args = {});
// The same for any word, so a test can also send what no end would.
std::string formatMessage(std::string_view verb, const std::vector<std::string> &args = {});

} // namespace velko
