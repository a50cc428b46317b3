// "Process tree ...": the processes the log's rows name, by parent, with the rows each
// issued; the rows can be narrowed to a process (and its descendants) or rid of it,
// as "Apply filters to the log" narrows them, and its first row found.
#pragma once
#include <windows.h>

// Modal; `owner` is the main window.
void ShowProcessTree(HWND owner, HWND list);
