// What the summary windows ask of the log list: the keys their count by value groups
// rows by, a row selected by its entry, and a CSV file written from a text.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "log/log_summary.h"

// The key of log column `(uintptr_t)context` for `entry`: a number for the cells
// whose text a few fields decide (the text is then made once per value), the path
// itself, or a short-lived copy of the cell's text. False for an empty cell.
bool LogCellValueKey(const TLogEntry& entry, void* context, TSummaryKey& key);
// Selects and focuses the row of `entry` alone and scrolls it into view; nothing
// when the row is not shown.
void SelectLogEntry(HWND list, const TLogEntry* entry);
// Writes `text` as the log's CSV files are written: UTF-8 with a byte-order mark,
// into a new file beside `path` that replaces it only once complete. 0 or the error.
DWORD WriteCsvTextFile(const wchar_t* path, const wchar_t* text, size_t length);
