// The log list: a report list control over the main window's client area, one row
// per captured request. Each row owns its TLogEntry (the item data) until the row is
// deleted. Everything here runs on the user-interface thread.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <cstdint>

#include "log/log_entry.h"
#include "ui/main_window_data.h"

// Highlight colour of related rows: RGB(188, 210, 233).
constexpr COLORREF HighlightColor = 0xE9D2BC;
// Entries moved into the list per tick of the refresh timer.
constexpr uint32_t MaxEntriesPerFill = 102;
// Rows searched for an entry's place in request-call order.
constexpr int OrderWindowRows = 50;

HWND CreateLogListView(HWND mainWindow);

// Moves waiting entries from the log store into the list (at most MaxEntriesPerFill).
void FillLogListView(TMainWindowData* data);
// Inserts one row for `entry` at its place; the list owns the entry afterwards.
void InsertLogItem(TMainWindowData* data, TLogEntry* entry, const wchar_t* requestName, const wchar_t* detail);

void ApplyVisibleColumns(HWND list, uint32_t mask);
void FitLastColumn(HWND list);

// The entry of a row, or null.
TLogEntry* GetRowEntry(HWND list, int row);

void SetHighlight(TMainWindowData* data, uint32_t command);
// Frees the path copy of a path highlight and switches highlighting off.
void EndHighlight(TMainWindowData* data);
LRESULT OnLogCustomDraw(TMainWindowData* data, NMLVCUSTOMDRAW* draw);
// True when a highlight in `mode` with `key` covers `entry`.
bool HighlightMatches(uint32_t mode, uint64_t key, const TLogEntry& entry);

// The main window's handling of the list's notifications; sets *handled when it
// answered the notification.
LRESULT OnLogListNotify(TMainWindowData* data, NMHDR* header, bool* handled);

// Row commands.
