// The program's main window: its class, creation and message loop.
#pragma once
#include <windows.h>

constexpr const wchar_t* MainWindowClassName = L"VantrelGUIWindow";

// 0, also when the class is registered already, or the system's error.
DWORD RegisterMainWindowClass(HINSTANCE instance);
// Creates and shows the main window; null when it could not be created.
HWND CreateMainWindow(HINSTANCE instance);
// Runs the message loop until the main window is gone.
void RunMessageLoop();
