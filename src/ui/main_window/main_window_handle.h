// The main window's handle, shared with the threads that post to it.
#pragma once
#include <windows.h>

// Null while there is no main window.
extern HWND volatile MainWindowHandle;

// Posts a message to the main window when one exists.
inline void PostToMainWindow(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    HWND window = MainWindowHandle;
    if (window)
        PostMessageW(window, message, wParam, lParam);
}
