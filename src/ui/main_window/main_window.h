// The program's main window: its class, creation, message handling and loop.
#pragma once
#include <windows.h>

constexpr const wchar_t* MainWindowClassName = L"VantrelGUIWindow";

// 0, also when the class is registered already, or the system's error.
DWORD RegisterMainWindowClass(HINSTANCE instance);
// Creates the main window (not yet shown); null when it could not be created or was
// destroyed while it was being created (an incompatible driver).
HWND CreateMainWindow(HINSTANCE instance);
// Shows `window` and runs the thread's messages until it is gone or WM_QUIT comes.
void RunMessageLoop(HWND window);
// The same for the window that CreateMainWindow made last.
void RunMessageLoop();
// Builds the title again from what it shows: the driver, service mode, a full log.
void RefreshMainTitle(HWND window);
