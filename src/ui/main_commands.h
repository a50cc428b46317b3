// The main window's commands: every menu item and accelerator arrives here.
#pragma once
#include <windows.h>

// Runs the command `command` of the main window `window`.
void DispatchCommand(HWND window, UINT command);

// False for the commands whose windows and actions this program does not have yet:
// they stay greyed and do nothing.
bool IsCommandBuilt(UINT command);
// Greys every such command in `menu` and its pop-ups.
void GreyUnbuiltCommands(HMENU menu);
