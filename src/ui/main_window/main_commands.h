// The main window's commands: every menu item and accelerator arrives here.
#pragma once
#include <windows.h>

// Runs the command `command` of the main window `window`.
void DispatchCommand(HWND window, UINT command);
