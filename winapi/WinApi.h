// The Windows calls the program and the device library make, for systems that are not
// Windows. Each keeps the Windows name, argument list and meaning; a device library built
// elsewhere links this library and delivers its card message with PostMessageA, as it would
// on Windows. Everything here may be called from any thread unless it says otherwise.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#error "On Windows these calls come from the system"
#endif

#define WINAPI_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef void *HWND;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef uint32_t LCID;
typedef uint16_t WORD;
typedef int32_t BOOL;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef uintptr_t ULONG_PTR;
typedef void *HINSTANCE;
typedef uint16_t WCHAR; // a UTF-16 code unit

// A top-level widget of the program (QWidget*) serves as a window handle. HWND_BROADCAST
// addresses every top-level window of the program.
#define HWND_BROADCAST ((HWND)(uintptr_t)0xffff)

// MultiByteToWideChar and WideCharToMultiByte for code page 1252 (Windows-1252, the text of
// the device library), the only code page here: any other, a null source, or flags other than
// 0 fail with 0. A length of -1 means the source runs to its NUL, which is converted too. With
// a destination size of 0 the size needed is returned and nothing is written; a destination
// too small fails with 0. Every byte is one UTF-16 unit: the five bytes the code page leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+0081 and so on, and come back as the same
// bytes. A character the code page cannot hold becomes lpDefaultChar's first byte ('?' when
// null), one byte for a surrogate pair; *lpUsedDefaultChar says whether that happened.
#define CP_WINDOWS_1252 1252 // ours: Windows code passes the number
WINAPI_EXPORT int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, const char *lpMultiByteStr,
                                      int cbMultiByte, WCHAR *lpWideCharStr, int cchWideChar);
WINAPI_EXPORT int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, const WCHAR *lpWideCharStr,
                                      int cchWideChar, char *lpMultiByteStr, int cbMultiByte,
                                      const char *lpDefaultChar, BOOL *lpUsedDefaultChar);

// GetSystemMetrics: the primary screen's width and height in pixels (the GUI thread only).
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
WINAPI_EXPORT int GetSystemMetrics(int nIndex);

typedef struct SYSTEMTIME
{
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME;

WINAPI_EXPORT void GetLocalTime(SYSTEMTIME *lpSystemTime);

// GetTimeFormatA: the time formatted in Windows-1252. With lpFormat null, the user's default
// time format (the locale's, hours, minutes and seconds, no time zone). cchTime 0 returns the
// size needed; otherwise returns the characters written including the NUL, or 0 when the
// buffer is too small (nothing but a NUL is written then).
#define LOCALE_USER_DEFAULT 0x0400
WINAPI_EXPORT int GetTimeFormatA(LCID Locale, DWORD dwFlags, const SYSTEMTIME *lpTime,
                                 const char *lpFormat, char *lpTimeStr, int cchTime);

// RegisterWindowMessageA: the same name (case-insensitive) always yields the same identifier,
// in the range 0xC000 to 0xFFFF; 0 for a null or empty name or when the range is used up.
WINAPI_EXPORT UINT RegisterWindowMessageA(const char *lpString);

// PostMessageA: queues the message for the window (or, with HWND_BROADCAST, for every
// top-level window of the program) and returns at once. The window procedure of a form sees
// it on the GUI thread as a WinMessageEvent (WinMessage.h). Returns 0 when no application runs;
// a message for a handle that is none of the program's windows is dropped on the GUI thread.
WINAPI_EXPORT BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// WinApiPostMessageNotify: PostMessageA that also says when the message has been taken:
// taken(context) is called once, when every window it was queued for has had it in its window
// procedure or was destroyed first (at once, from the calling thread, when it reached no
// window). It runs on whichever thread that happens: keep it short and make no Windows call
// from it. Not called when the result is 0. Lets a device library keep one message of a kind
// in the program's queue however fast its events come.
WINAPI_EXPORT BOOL WinApiPostMessageNotify(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam,
                                           void (*taken)(void *context), void *context);

// Keyboard input: a key press and its release delivered to the program's focused window as
// the system's own keyboard would deliver it (shortcuts, mnemonics and Tab navigation
// included). virtualKey is a Windows virtual-key code (VK_RETURN, VK_TAB, VK_BACK, VK_ESCAPE
// or 0); character is the UTF-16 character the key types, 0 for none. Returns at once: 1 when
// the key was queued for the GUI thread, 0 when it was dropped. A program with no window to
// take it (no application object, or a QCoreApplication) drops it at once, one with no
// focused or active window when it is delivered. At most WINAPI_MAX_PENDING_KEYS keys wait
// for the GUI thread; while it does not take them, the keys beyond are dropped and counted
// (WinApiDroppedKeys).
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define WINAPI_MAX_PENDING_KEYS 4096
WINAPI_EXPORT BOOL WinApiSendKey(WORD virtualKey, WORD character);
// The keys WinApiSendKey dropped because WINAPI_MAX_PENDING_KEYS were waiting, since the
// program started.
WINAPI_EXPORT unsigned long WinApiDroppedKeys(void);

// WinHelpA with HELP_CONTENTS: shows the help file's contents in the program's own help window
// (its links followable; web addresses go to ShellExecuteA). Only help files are served: a
// name "name.hlp" is shown from "name.html", and a name "name.html" as it is, looked up by its
// name (a path part is ignored) in the help folders: help/ beside the program, then
// ../share/tstvelkowin/help, then the installed help folder. A missing file, or one that
// cannot be shown, is reported in a message box naming it. Call it on the GUI thread.
#define HELP_CONTENTS 0x0003
WINAPI_EXPORT BOOL WinHelpA(HWND hWndMain, const char *lpszHelp, UINT uCommand, ULONG_PTR dwData);

// ShellExecuteA with the "open" verb on an http or https address with a host: opened with the
// desktop's default browser, with no shell in between. Returns a value above 32 on success; a
// failure is reported, the address as plain text, in a message box owned by hwnd.
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
WINAPI_EXPORT HINSTANCE ShellExecuteA(HWND hwnd, const char *lpOperation, const char *lpFile,
                                      const char *lpParameters, const char *lpDirectory,
                                      int nShowCmd);

#ifdef __cplusplus
}
#endif
