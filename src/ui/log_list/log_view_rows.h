// The rows behind a log list: the list is an owner-data list, its row n is row n of
// the TLogRows that the list carries from its creation to its destruction.
#pragma once
#include <windows.h>

#include "log/log_rows.h"

// Gives `list` its rows (made here); false when out of memory.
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
