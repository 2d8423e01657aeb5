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

void record(const char *name, std::vector<int> args = {}, std::string text = {})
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
    record("OpenVelko");
    return 1;
}
int32_t CloseVelko()
{
    record("CloseVelko");
    return 1;
}
int32_t Reset()
{
    record("Reset");
    return 1;
}
int32_t BeepOn(int32_t on)
{
    record("BeepOn", {on});
    return 1;
}
int32_t BeepKeyOn(int32_t on)
{
    record("BeepKeyOn", {on});
    return 1;
}
int32_t SetCard(int32_t on)
{
    record("SetCard", {on});
    return 1;
}
int32_t SetPIN(int32_t on)
{
    record("SetPIN", {on});
    return 1;
}
int32_t SetEcho(int32_t on, int32_t mode)
{
    record("SetEcho", {on, mode});
    return 1;
}
int32_t SetEcho_INT(int32_t on)
{
    record("SetEcho_INT", {on});
    return 1;
}
int32_t EnableKbd()
{
    record("EnableKbd");
    return 1;
}
int32_t DisableKbd()
{
    record("DisableKbd");
    return 1;
}
int32_t NumLock()
{
    record("NumLock");
    return 1;
}
int32_t CapsLock()
{
    record("CapsLock");
    return 1;
}
int32_t DispCh(int32_t code)
{
    record("DispCh", {code});
    return 1;
}
int32_t DispStr(const char *text)
{
    record("DispStr", {}, text ? text : "");
    return 1;
}
int32_t GoToXY(int32_t first, int32_t second)
{
    record("GoToXY", {first, second});
    return 1;
}
int32_t FormFeed()
{
    record("FormFeed");
    return 1;
}
int32_t BackSpace()
{
    record("BackSpace");
    return 1;
}
int32_t LineFeed()
{
    record("LineFeed");
    return 1;
}
int32_t CarRet()
{
    record("CarRet");
    return 1;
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
