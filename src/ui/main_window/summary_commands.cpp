#include "ui/main_window/summary_commands.h"

#include <initializer_list>

#include "res/resource.h"
#include "ui/dialogs/activity_window.h"
#include "ui/dialogs/count_by_value_window.h"
#include "ui/dialogs/file_summary_window.h"
#include "ui/dialogs/process_summary_window.h"
#include "ui/dialogs/summary_table_window.h"
#include "ui/log_list/csv_text.h"
#include "ui/log_list/log_cells.h"
#include "ui/log_list/log_list_view.h"
#include "ui/log_list/log_view_filter.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/summary_hooks.h"
#include "ui/main_window/main_window.h"

namespace {

TLogRows* RowsOfMainWindow(HWND mainWindow)
{
    TMainWindowData* data = GetMainWindowData(mainWindow);
    return data ? LogRowsOf(data->ListView) : nullptr;
}

void CellText(const TLogEntry& entry, uint32_t column, wchar_t* buffer, size_t capacity)
{
    static TEntryDescription described;
    static wchar_t scratch[CellScratchUnits];
    described.Entry = nullptr;
    const wchar_t* text = LogCellText(entry, column, described, scratch);
    size_t length = wcslen(text);
    if (length >= capacity)
        length = capacity - 1;
    wmemcpy(buffer, text, length);
    buffer[length] = L'\0';
}

// A time as the list's Time column shows one.
void TimeText(uint64_t time, wchar_t* buffer, size_t capacity)
{
    TLogEntry entry{};
    entry.TimeSent.dwLowDateTime = static_cast<DWORD>(time);
    entry.TimeSent.dwHighDateTime = static_cast<DWORD>(time >> 32);
    CellText(entry, ColumnTimeSent, buffer, capacity);
}

bool ShowOnly(HWND mainWindow, TLogRows::TKeep keep, void* context)
{
    TMainWindowData* data = GetMainWindowData(mainWindow);
    if (!data)
        return true;
    bool shown = ShowOnlyLogRows(data->ListView, keep, context);
    RefreshMainTitle(mainWindow);
    return shown;
}

void SelectEntry(HWND mainWindow, const TLogEntry* entry)
{
    if (TMainWindowData* data = GetMainWindowData(mainWindow))
        SelectLogEntry(data->ListView, entry);
}

void Highlight(HWND mainWindow, const wchar_t* path)
{
    if (TMainWindowData* data = GetMainWindowData(mainWindow))
        HighlightPath(data, path);
}

HWND& HandleOf(TMainWindowData* data, UINT command)
{
    switch (command) {
    case IDM_PROCESS_SUMMARY:
        return data->ProcessSummaryWnd;
    case IDM_COUNT_BY_VALUE:
        return data->CountByValueWnd;
    case IDM_ACTIVITY:
        return data->ActivityWnd;
    default:
        return data->FileSummaryWnd;
    }
}

HWND Create(HWND window, UINT command)
{
    TSummarySource source = MakeSummarySource(window);
    switch (command) {
    case IDM_FILE_SUMMARY:
        return CreateFileSummaryWindow(source);
    case IDM_PROCESS_SUMMARY:
        return CreateProcessSummaryWindow(source);
    case IDM_COUNT_BY_VALUE:
        return CreateCountByValueWindow(source);
    case IDM_ACTIVITY:
        return CreateActivityWindow(source);
    }
    return nullptr;
}

}  // namespace

TSummarySource MakeSummarySource(HWND mainWindow)
{
    TSummarySource source{};
    source.MainWindow = mainWindow;
    source.ProcessColumn = ColumnProcess;
    source.PathColumn = ColumnPath;
    source.RequestColumn = ColumnRequest;
    source.Rows = RowsOfMainWindow;
    source.CellText = CellText;
    source.TimeText = TimeText;
    source.ValueKey = LogCellValueKey;
    source.ShowOnly = ShowOnly;
    source.SelectEntry = SelectEntry;
    source.HighlightPath = Highlight;
    source.AppendCsvField = AppendCsvField;
    source.WriteCsvFile = WriteCsvTextFile;
    return source;
}

bool RunSummaryCommand(HWND window, TMainWindowData* data, UINT command)
{
    if (command != IDM_FILE_SUMMARY && command != IDM_PROCESS_SUMMARY && command != IDM_COUNT_BY_VALUE &&
        command != IDM_ACTIVITY)
        return false;
    HWND& tool = HandleOf(data, command);
    if (!tool)
        tool = Create(window, command);
    if (!tool)
        return true;
    bool show = !IsWindowVisible(tool);
    ShowWindow(tool, show ? SW_SHOW : SW_HIDE);
    CheckMenuItem(GetMenu(window), command, MF_BYCOMMAND | (show ? MF_CHECKED : MF_UNCHECKED));
    return true;
}

void RestoreSummaryWindows(TMainWindowData* data)
{
    const struct {
        const TWindowSettings& Saved;
        UINT Command;
    } windows[] = {{Settings.FileSummaryWindow, IDM_FILE_SUMMARY},
                   {Settings.ProcessSummaryWindow, IDM_PROCESS_SUMMARY},
                   {Settings.CountByValueWindow, IDM_COUNT_BY_VALUE},
                   {Settings.ActivityWindow, IDM_ACTIVITY}};
    for (const auto& window : windows)
        if (window.Saved.Visible)
            PostMessageW(data->MainWindow, WM_COMMAND, window.Command, 0);
}

void SaveSummaryWindows(TMainWindowData* data)
{
    for (HWND table : {data->FileSummaryWnd, data->ProcessSummaryWnd, data->CountByValueWnd})
        if (table)
            SaveSummaryWindowPlace(table);
    if (data->ActivityWnd)
        SaveActivityWindowPlace(data->ActivityWnd);
}

bool IsSummaryDialogMessage(TMainWindowData* data, MSG* message)
{
    if (!message->hwnd)
        return false;
    HWND root = GetAncestor(message->hwnd, GA_ROOT);
    for (HWND tool : {data->FileSummaryWnd, data->ProcessSummaryWnd, data->CountByValueWnd, data->ActivityWnd})
        if (tool && root == tool)
            return IsDialogMessageW(tool, message) != FALSE;
    return false;
}
