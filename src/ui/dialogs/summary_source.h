// What the summary windows need of the log list, handed to them by the main window:
// the rows in view, the texts of their cells, and the actions that narrow, select
// and highlight rows. The windows know the log list only through this record.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "base/text_buffer.h"
#include "log/log_rows.h"
#include "log/log_summary.h"

struct TSummarySource {
    HWND MainWindow;
    // The log's column indexes of the process name, the path and the request.
    uint32_t ProcessColumn;
    uint32_t PathColumn;
    uint32_t RequestColumn;
    // The rows of the main window's log list; null when it has none.
    TLogRows* (*Rows)(HWND mainWindow);
    // The text of log column `column` for `entry`, as the list shows it.
    void (*CellText)(const TLogEntry& entry, uint32_t column, wchar_t* buffer, size_t capacity);
    // A time (FILETIME units, as entries hold them) in the list's time format.
    void (*TimeText)(uint64_t time, wchar_t* buffer, size_t capacity);
    // The key of log column `column` for counting by value; `context` is the column
    // (as a uintptr_t) and the text a key may point to lives until the next call.
    bool (*ValueKey)(const TLogEntry& entry, void* context, TSummaryKey& key);
    // Shows only the rows in view that `keep` accepts, as "Apply filters to the log"
    // does; false when memory ran out.
    bool (*ShowOnly)(HWND mainWindow, TLogRows::TKeep keep, void* context);
    // Selects and focuses the row of `entry` and scrolls it into view.
    void (*SelectEntry)(HWND mainWindow, const TLogEntry* entry);
    // Highlights the rows of this path in the log.
    void (*HighlightPath)(HWND mainWindow, const wchar_t* path);
    // One field as the program's CSV files write it.
    void (*AppendCsvField)(TTextBuffer& out, const wchar_t* text, size_t length);
    // Writes `text` as the program's CSV files are written; 0 or the error.
    DWORD (*WriteCsvFile)(const wchar_t* path, const wchar_t* text, size_t length);
};
