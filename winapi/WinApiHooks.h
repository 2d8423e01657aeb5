// Test seams for the calls that leave the program (the help viewer, the browser): a test puts
// a recorder in place and sees exactly what the program asked for. With no hook set, the real
// behaviour runs.
#pragma once

#include "WinApi.h"

#include <QStringList>

#include <functional>

namespace winapi {

using WinHelpHook = std::function<BOOL(HWND, const char *, UINT, ULONG_PTR)>;
using ShellExecuteHook =
    std::function<HINSTANCE(HWND, const char *, const char *, const char *, const char *, int)>;

WINAPI_EXPORT void setWinHelpHook(WinHelpHook hook);
WINAPI_EXPORT void setShellExecuteHook(ShellExecuteHook hook);

// The folders WinHelpA looks in, in order.
WINAPI_EXPORT QStringList helpSearchPath();

} // namespace winapi
