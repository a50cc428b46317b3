// The command that starts the separate file-testing tool "Korbinex.exe" and logs only
// what it does.
#pragma once
#include <windows.h>
#include <cstddef>

#include "base/admin_only_files.h"

struct TMainWindowData;

// The program runs elevated, so the tool is looked for only where other users cannot
// plant one: the program's own folder, when the tool and that folder can be changed by
// nobody but administrators and the system, then the system folder. False with an empty
// path when neither holds it. A copy beside the program that was passed over for its
// security leaves its verdict in `ignored` (AdminOnly otherwise).
bool FindFileTestingTool(wchar_t* path, size_t capacity, TTrustVerdict* ignored);

// Starts the tool. The display is cleared for it, so once the tool is found the rows
// not saved are first put to the user (`mayDiscard`, the main window's question; false
// ends the command with nothing started). Only when the tool has started are the other
// processes' logging switched off and the display cleared; the new process is then the
// one logged, and the process table's change is announced. Failures are shown in an
// error box. `mayDiscard` and `clearDisplay` are the main window's own, handed in so that
// the tool needs nothing of the log list.
void RunFileTestingTool(TMainWindowData* data, bool (*mayDiscard)(HWND window),
                        void (*clearDisplay)(TMainWindowData* data));
