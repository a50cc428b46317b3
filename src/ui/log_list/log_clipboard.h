// Copying log rows to the clipboard.
#pragma once
#include <windows.h>
#include <cstdint>

// Puts the selected rows' texts (visible cells joined by TABs, rows separated and
// ended by CR LF) on the clipboard as Unicode text and as ANSI text. No selection:
// message 55. A clipboard that cannot be opened or set ends the command silently.
void CopySelectedRows(HWND owner, HWND list, uint32_t mask);
