// Typing in the log list (the list's incremental search, LVN_ODFINDITEM): digits go
// to the row of that number, other text to the next row, from the search's start on
// and round to the first, whose Process, Request, Path or Status begins with it
// (A-Z folded), as a list box does with its items.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <cstdint>

// The row to go to, or -1.
int FindTypedRow(HWND list, const NMLVFINDITEMW& find, uint32_t visibleColumns);
