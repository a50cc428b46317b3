// Opening a log file of the program's own format into the log list.
#pragma once
#include <windows.h>

#include "ui/main_window/main_window_data.h"

// The "Open ..." command: with `path` null asks for a file. Stops capture, asks
// whether the current rows are to be saved first (only when there are rows), then
// replaces the rows with the file's entries and names the file in the title.
// Failures and a cut file are reported in message boxes. True when rows were loaded.
bool OpenLogFile(HWND window, TMainWindowData* data, const wchar_t* path);

// True when `path` ends in the log file's extension (".vlog", any case).
bool IsLogFileName(const wchar_t* path);
// Writes every row of `list` and the process table as a log file of the program's
// own format; the target is replaced only when the whole file is written.
DWORD SaveRowsAsLogFile(HWND list, const wchar_t* path);

// The file named by "/open:FILE" on the command line, or by a ".vlog" file name alone
// (as a double-click on a log file passes it), or null.
const wchar_t* FindOpenSwitch();
// The rest of `commandLine` after the program's name, without blanks and quotes,
// when it is one name ending in ".vlog"; false otherwise. `out` holds MAX_PATH units.
bool ExtractLoneLogFileName(const wchar_t* commandLine, wchar_t* out);
