// The log list: a report list control over the main window's client area, one row
// per captured request. Each row owns its TLogEntry (the item data) until the row is
// deleted. Everything here runs on the user-interface thread.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <cstdint>

#include "log/log_entry.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/main_window/main_window_data.h"

// Highlight colour of related rows: RGB(188, 210, 233).
constexpr COLORREF HighlightColor = 0xE9D2BC;
// What the "#" cell of a bookmarked row shows before the number.
constexpr wchar_t BookmarkMark[] = L"\u25BA ";
constexpr size_t BookmarkMarkUnits = 2;
// A tick of the refresh timer moves every waiting entry into the rows, in batches,
// until this much time has gone; the rest waits for the next tick.
constexpr uint32_t FillBudgetMilliseconds = 8;
constexpr size_t FillBatch = 256;

HWND CreateLogListView(HWND mainWindow);

// Moves waiting entries from the log store into the rows (within the tick's time
// budget), then updates the list once. When no room for rows can be had, the entries
// stay waiting and the main window's title says that the log is full.
void FillLogListView(TMainWindowData* data);

void ApplyVisibleColumns(HWND list, uint32_t mask);
// The list's column widths (of the shown columns) and order into LogColumns and
// LogColumnOrder, as they are when the list goes; and LogColumnOrder onto the list.
void StoreColumnLayout(HWND list);
void ApplyColumnOrder(HWND list);
void FitLastColumn(HWND list);

// The list's question for a cell (LVN_GETDISPINFO): the text, made from the row's
// entry, and the entry as the item's data.
void GetLogCellText(HWND list, LVITEMW* item);

void SetHighlight(TMainWindowData* data, uint32_t command);
// Highlights the rows of `path` (not empty), as "Selected Path" does for the focused row's.
void HighlightPath(TMainWindowData* data, const wchar_t* path);
// Frees the path copy of a path highlight and switches highlighting off.
void EndHighlight(TMainWindowData* data);
LRESULT OnLogCustomDraw(TMainWindowData* data, NMLVCUSTOMDRAW* draw);
// A path highlight's key (TMainWindowData::HighlightKey): a terminated copy of the path
// (`units` long, a NUL inside it kept), its length held just before the text; 0
// without memory. FreePathKey frees it.
uint64_t MakePathKey(const wchar_t* path, size_t units);
void FreePathKey(uint64_t key);
// True when a highlight in `mode` with `key` covers `entry`.
bool HighlightMatches(uint32_t mode, uint64_t key, const TLogEntry& entry);

// The main window's handling of the list's notifications; sets *handled when it
// answered the notification.
LRESULT OnLogListNotify(TMainWindowData* data, NMHDR* header, bool* handled);

// Row commands.
