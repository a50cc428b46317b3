// The commands of display rules, bookmarks and saved configurations: "Display rules
// ...", the context menu's rules from a cell, Ctrl+B / F2 / Shift+F2, and "Save /
// Load configuration ...".
#pragma once
#include <windows.h>

#include "ui/main_window/main_window_data.h"

// Runs one of these commands; false for any other.
bool DispatchRuleCommand(TMainWindowData* data, UINT command);

// After a configuration came in force while the window runs: the columns, their
// order and the rules onto the log list, and the processes window told.
void ShowLoadedConfiguration(TMainWindowData* data);

// Loads a configuration file; on failure says so (naming the refused line) in a box
// owned by `owner`, or, in an unattended run, in its problem file. 0 or the error.
DWORD LoadConfigurationReporting(HWND owner, const wchar_t* path);
