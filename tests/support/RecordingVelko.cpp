#include "RecordingVelko.h"

#include "VelkoWin.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex mutex;
std::vector<recording::Call> recorded;
std::string codedCard;
std::string uncodedCard;
std::vector<std::string> failing;
bool failingRead = false;

// mutex held.
bool fails(const std::string &name)
{
    if (!failingRead) {
        failingRead = true;
        if (const char *names = std::getenv("VELKO_RECORD_FAIL")) {
            std::string list = names;
            for (std::size_t at = 0; at <= list.size();) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                if (comma > at)
                    failing.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        }
    }
    return std::find(failing.begin(), failing.end(), name) != failing.end() ||
           std::find(failing.begin(), failing.end(), "*") != failing.end();
}

// Records the call; its result: -1 when it is to fail, 1 otherwise.
int32_t record(const char *name, std::vector<int> args = {}, std::string text = {})
{
    recording::Call call{name, std::move(args), std::move(text)};
    std::lock_guard lock(mutex);
    if (const char *path = std::getenv("VELKO_RECORD_FILE")) {
        if (FILE *f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", recording::describe(call).c_str());
            std::fclose(f);
        }
    }
    recorded.push_back(std::move(call));
    return fails(name) ? -1 : 1;
}

int32_t fill(char *buffer, const std::string &card)
{
    if (!buffer)
        return 0;
    std::memset(buffer, 0, VELKO_CARD_BUFFER_SIZE);
    const size_t n = std::min<size_t>(card.size(), VELKO_CARD_BUFFER_SIZE);
    std::memcpy(buffer, card.data(), n);
    return static_cast<int32_t>(n);
}

} // namespace

namespace recording {

std::string describe(const Call &call)
{
    std::string out = call.name + "(";
    if (call.name == "DispStr") {
        out += "\"" + call.text + "\"";
    } else {
        for (size_t i = 0; i < call.args.size(); ++i) {
            if (i)
                out += ", ";
            out += std::to_string(call.args[i]);
        }
    }
    return out + ")";
}

std::vector<Call> calls()
{
    std::lock_guard lock(mutex);
    return recorded;
}

std::vector<std::string> described()
{
    std::vector<std::string> out;
    for (const Call &c : calls())
        out.push_back(describe(c));
    return out;
}

void clear()
{
    std::lock_guard lock(mutex);
    recorded.clear();
}

void setFailing(std::vector<std::string> names)
{
    std::lock_guard lock(mutex);
    failingRead = true;
    failing = std::move(names);
}

void setCard(const std::string &coded, const std::string &uncoded)
{
    std::lock_guard lock(mutex);
    codedCard = coded;
    uncodedCard = uncoded;
}

} // namespace recording

extern "C" {

int32_t OpenVelko()
{
    return record("OpenVelko");
}
int32_t CloseVelko()
{
    return record("CloseVelko");
}
int32_t Reset()
{
    return record("Reset");
}
int32_t BeepOn(int32_t on)
{
    return record("BeepOn", {on});
}
int32_t BeepKeyOn(int32_t on)
{
    return record("BeepKeyOn", {on});
}
int32_t SetCard(int32_t on)
{
    return record("SetCard", {on});
}
int32_t SetPIN(int32_t on)
{
    return record("SetPIN", {on});
}
int32_t SetEcho(int32_t on, int32_t mode)
{
    return record("SetEcho", {on, mode});
}
int32_t SetEcho_INT(int32_t on)
{
    return record("SetEcho_INT", {on});
}
int32_t EnableKbd()
{
    return record("EnableKbd");
}
int32_t DisableKbd()
{
    return record("DisableKbd");
}
int32_t NumLock()
{
    return record("NumLock");
}
int32_t CapsLock()
{
    return record("CapsLock");
}
int32_t DispCh(int32_t code)
{
    return record("DispCh", {code});
}
int32_t DispStr(const char *text)
{
    return record("DispStr", {}, text ? text : "");
}
int32_t GoToXY(int32_t first, int32_t second)
{
    return record("GoToXY", {first, second});
}
int32_t FormFeed()
{
    return record("FormFeed");
}
int32_t BackSpace()
{
    return record("BackSpace");
}
int32_t LineFeed()
{
    return record("LineFeed");
}
int32_t CarRet()
{
    return record("CarRet");
}

int32_t GetMCRBuf(char *buffer)
{
    record("GetMCRBuf");
    std::lock_guard lock(mutex);
    return fill(buffer, codedCard);
}

int32_t GetMCRBufnc(char *buffer)
{
    record("GetMCRBufnc");
    std::lock_guard lock(mutex);
    return fill(buffer, uncodedCard);
}

} // extern "C"
