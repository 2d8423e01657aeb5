// The library's 22 C functions: each is one call on the process's connection to the device.
#include "VelkoWin.h"

#include "Link.h"
#include "VelkoProtocol.h"

#include <string>

using velkowin::link;

namespace {

std::string flag(int32_t on)
{
    return on ? "1" : "0";
}

} // namespace

extern "C" {

int32_t OpenVelko()
{
    return link().open();
}
int32_t CloseVelko()
{
    return link().close();
}
int32_t Reset()
{
    return link().command(velko::Verb::Reset);
}
int32_t BeepOn(int32_t on)
{
    return link().command(velko::Verb::Beep, {flag(on)});
}
int32_t BeepKeyOn(int32_t on)
{
    return link().command(velko::Verb::KeyBeep, {flag(on)});
}
int32_t SetCard(int32_t on)
{
    return link().command(velko::Verb::Reader, {flag(on)});
}
int32_t SetPIN(int32_t on)
{
    return link().command(velko::Verb::Pin, {flag(on)});
}
int32_t SetEcho(int32_t on, int32_t mode)
{
    return link().command(velko::Verb::Echo, {mode ? "1" : "0", flag(on)});
}
int32_t SetEcho_INT(int32_t on)
{
    return link().command(velko::Verb::EchoInt, {flag(on)});
}
int32_t EnableKbd()
{
    return link().command(velko::Verb::Kbd, {"1"});
}
int32_t DisableKbd()
{
    return link().command(velko::Verb::Kbd, {"0"});
}
int32_t NumLock()
{
    return link().command(velko::Verb::NumLock);
}
int32_t CapsLock()
{
    return link().command(velko::Verb::CapsLock);
}
int32_t DispCh(int32_t code)
{
    return link().command(velko::Verb::Ch, {std::to_string(code & 0xff)});
}

int32_t DispStr(const char *text)
{
    if (!text)
        return -1;
    return link().displayText(text);
}

int32_t GoToXY(int32_t first, int32_t second)
{
    return link().command(velko::Verb::GoTo, {std::to_string(first), std::to_string(second)});
}
int32_t FormFeed()
{
    return link().command(velko::Verb::FormFeed);
}
int32_t BackSpace()
{
    return link().command(velko::Verb::BackSpace);
}
int32_t LineFeed()
{
    return link().command(velko::Verb::LineFeed);
}
int32_t CarRet()
{
    return link().command(velko::Verb::CarRet);
}

int32_t GetMCRBuf(char *buffer)
{
    if (!buffer)
        return -1;
    link().copyCard(true, buffer);
    return 0;
}

int32_t GetMCRBufnc(char *buffer)
{
    if (!buffer)
        return -1;
    link().copyCard(false, buffer);
    return 0;
}

} // extern "C"
