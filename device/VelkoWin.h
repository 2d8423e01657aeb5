// The device library's C interface: the 22 functions the program imports by name. Every
// switch argument is 0 for off and -1 for on; no result is examined by the program. A card
// buffer is 400 bytes and receives NUL-terminated single-byte (Windows-1252) text.
#pragma once

#include <stdint.h>

#define VELKO_CARD_BUFFER_SIZE 400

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
