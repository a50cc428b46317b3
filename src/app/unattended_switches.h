// The switches of an unattended capture: "/runtime:SECONDS", "/saveas:FILE", "/minimized".
#pragma once
#include <windows.h>
#include <cstddef>

// Fills Unattended from ArgList. A switch with a bad value is refused, never ignored:
// the result is then ERROR_INVALID_PARAMETER (a bad number of seconds, an empty file
// name) or ERROR_PATH_NOT_FOUND (a file whose folder does not exist), and `problem`
// says which switch and why. 0 when every switch was taken.
DWORD ScanUnattendedSwitches(wchar_t* problem, size_t capacity);

// Reports a refused switch or a failed unattended run: with "/runtime" nobody may be at
// the screen, so the text goes to "<save file>.error.txt" (when a save file is known);
// otherwise it is shown in an error box.
void ReportUnattendedProblem(const wchar_t* problem);

// The file of "/config:FILE" (the first one given), or null. An empty name is
// returned as it is: loading it fails and says so.
const wchar_t* FindConfigSwitch();
