// Opening a log file of the program's own format into the log list.
#pragma once
#include <windows.h>

#include "ui/main_window_data.h"

// The "Open ..." command: with `path` null asks for a file. Stops capture, asks
// whether the current rows are to be saved first (only when there are rows), then
// replaces the rows with the file's entries and names the file in the title.
// Failures and a cut file are reported in message boxes. True when rows were loaded.
bool OpenLogFile(HWND window, TMainWindowData* data, const wchar_t* path);

// The file named by "/open:FILE" on the command line, or null.
const wchar_t* FindOpenSwitch();
