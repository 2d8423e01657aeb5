// The device library's C interface: the 22 functions the program imports by name. Every
// switch argument is 0 for off and -1 for on. The program looks at a result only to tell a
// call the device did not take (a negative result, -1 in our build) in its status line. A card
// buffer is 400 bytes and receives NUL-terminated single-byte (Windows-1252) text.
#pragma once

#include <stdint.h>

#define VELKO_CARD_BUFFER_SIZE 400

// The registered window message (RegisterWindowMessageA) the library posts to every top-level
// window of the program when a card has been read; GetMCRBuf and GetMCRBufnc then give its
// text.
#define VELKO_MCR_MESSAGE "VELKO - MCR Message"

// The registered window message the library posts, the same way, when its link to the device
// changes: wParam VELKO_LINK_LOST when a device that had accepted the program went away (the
// cable pulled, the device ended), VELKO_LINK_BACK when a device accepts the program again
// after that. lParam is 0. A library that never posts it leaves the program as it was; a
// program that does not register it never sees it.
#define VELKO_LINK_MESSAGE "VELKO - Link Message"
#define VELKO_LINK_LOST 0
#define VELKO_LINK_BACK 1

#if defined(_WIN32)
#define VELKOWIN_API __declspec(dllimport)
#else
#define VELKOWIN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

VELKOWIN_API int32_t OpenVelko(void);
VELKOWIN_API int32_t CloseVelko(void);
VELKOWIN_API int32_t Reset(void);
VELKOWIN_API int32_t BeepOn(int32_t on);
VELKOWIN_API int32_t BeepKeyOn(int32_t on);
VELKOWIN_API int32_t SetCard(int32_t on);
VELKOWIN_API int32_t SetPIN(int32_t on);
VELKOWIN_API int32_t SetEcho(int32_t on, int32_t mode);
VELKOWIN_API int32_t SetEcho_INT(int32_t on);
VELKOWIN_API int32_t EnableKbd(void);
VELKOWIN_API int32_t DisableKbd(void);
VELKOWIN_API int32_t NumLock(void);
VELKOWIN_API int32_t CapsLock(void);
VELKOWIN_API int32_t DispCh(int32_t code);
VELKOWIN_API int32_t DispStr(const char *text);
// The cursor to line `first` (1 or 2), column `second` (from 1): the line comes first,
// whatever the name says. The main window's caption "X=10, Y=2" is GoToXY(2, 10).
VELKOWIN_API int32_t GoToXY(int32_t first, int32_t second);
VELKOWIN_API int32_t FormFeed(void);
VELKOWIN_API int32_t BackSpace(void);
VELKOWIN_API int32_t LineFeed(void);
VELKOWIN_API int32_t CarRet(void);
VELKOWIN_API int32_t GetMCRBuf(char *buffer);
VELKOWIN_API int32_t GetMCRBufnc(char *buffer);

#ifdef __cplusplus
}
#endif
