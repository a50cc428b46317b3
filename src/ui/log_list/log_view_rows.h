// The rows behind a log list: the list is an owner-data list, its row n is row n of
// the TLogRows that the list carries from its creation to its destruction.
//
// The rows of each list are found in a small table of the program's own, not in a
// window property: a list asks for them for every cell it paints, and a property
// lookup is a round trip to the window server.
#pragma once
#include <windows.h>

#include "log/log_rows.h"

// Gives `list` its rows (made here); false when out of memory or when too many lists
// are alive.
bool AttachLogRows(HWND list);
// Frees the rows and every entry they hold; the list shows none afterwards.
void DetachLogRows(HWND list);
// The rows of a log list; null for any other window.
TLogRows* LogRowsOf(HWND list);
// The entry of a row, or null.
TLogEntry* GetRowEntry(HWND list, int row);
// Tells the list how many rows there are now. `keepView`: the rows were only added,
// so neither the scroll position nor the painted rows need to change.
void SyncRowCount(HWND list, bool keepView);
// Drops the list's whole selection and tells it the count of rows now held, in one
// pass of the control (it forgets its selection ranges at once instead of visiting
// every row).
void ResetRowCount(HWND list);

// The window procedure a log list had before it was given its own (null when none
// was set), and the font the list owns (null: none), which goes with the list.
WNDPROC LogListBaseProc(HWND list);
void SetLogListBaseProc(HWND list, WNDPROC base);
// Gives the list `font` (drawn at once when `redraw`), freeing the one it owned.
void SetLogListFont(HWND list, HFONT font, bool redraw);
