// The main window's commands that open the tool dialogs and start the file-testing tool.
#pragma once
#include <windows.h>

// Runs `command` of the main window `window` when it is one of them; false for any
// other command. The window may be gone when it returns (closed while a dialog was up).
bool RunToolCommand(HWND window, UINT command);
