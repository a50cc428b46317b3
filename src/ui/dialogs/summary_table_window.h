// The window shared by the table summaries (files, processes, count by value): a
// modeless, resizable tool window with one line per path, process or value, sortable
// by any column, narrowed by a filter box, kept up to date on its own timer, with
// Copy and "Save as CSV" and actions on the log's rows behind a line.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "config/settings.h"
#include "log/log_summary.h"
#include "ui/dialogs/summary_source.h"

constexpr UINT_PTR SummaryTimerId = 0x4801;
constexpr UINT SummaryTimerPeriod = 500;
// While a summary catches up, a timer tick counts at most this many rows, in steps,
// for about this long: a tick stays short whatever the column costs.
constexpr size_t SummaryRowsPerTick = 1000000;
constexpr size_t SummaryRowsPerStep = 20000;
constexpr DWORD SummaryTickMilliseconds = 100;

// What a column of a summary shows.
enum class TSummaryValue : uint8_t {
    Key,  // the path, folder or value
    ProcessName, ProcessId, Requests, Opens, Reads, Writes, Other, Failures, BytesRead, BytesWritten,
    TotalDuration, LongestDuration, FirstTime, LastTime, Share,
};

struct TSummaryColumnDef {
    uint32_t TitleId;
    int Width;  // dialog-independent pixels at 96 DPI
    TSummaryValue Value;
};

enum class TSummaryTableType : uint8_t { Files, Processes, Values };

struct TSummaryTableKind {
    TSummaryTableType Type;
    uint32_t CaptionId;
    const TSummaryColumnDef* Columns;
    size_t ColumnCount;
    TWindowSettings* Saved;  // place and size, kept at close
    UINT Command;            // the main window's command that shows and hides it
};

// Creates the window hidden, owned by `mainWindow`; it shows itself at its saved
// place. Null when it cannot be made.
HWND CreateSummaryTableWindow(const TSummarySource& source, const TSummaryTableKind& kind);
// Counts what the rows gained since the last tick at once (the timer's work).
void RefreshSummaryWindow(HWND window);
// Keeps the window's place and size in its settings.
void SaveSummaryWindowPlace(HWND window);

// The summary behind a window, for tests: its lines and the order shown.
const TLogSummary* SummaryOfWindow(HWND window);
// The summary line shown at `row`, SIZE_MAX for none.
size_t SummaryLineAtRow(HWND window, int row);
