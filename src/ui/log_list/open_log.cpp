#include "ui/log_list/open_log.h"

#include <commdlg.h>
#include <commctrl.h>
#include <cwchar>

#include "base/heap.h"
#include "base/resource_string.h"
#include "base/text_format.h"
#include "base/window_messages.h"
#include "capture/create_capture_interface.h"
#include "config/settings.h"
#include "config/startup_state.h"
#include "log/filter_settings.h"
#include "log/log_file_reader.h"
#include "log/module_table.h"
#include "log/process_list.h"
#include "log/stack_table.h"
#include "res/resource.h"
#include "ui/log_list/log_list_view.h"
#include "ui/log_list/log_row_commands.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/save_file_types.h"
#include "ui/log_list/save_log.h"
#include "ui/main_window/discard_question.h"
#include "ui/main_window/main_window.h"
#include "ui/toolkit/message_box.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/text_helpers.h"

namespace {

// Placed as Save as is: centred, not at the screen's corner.
UINT_PTR CALLBACK CentreOpenHook(HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG)
        CenterWindow(GetParent(dialog));
    return 0;
}

bool ChooseOpenFileName(HWND owner, wchar_t* name)
{
    // "Description|pattern" made a pair list: each part ends in a NUL, the list in two.
    wchar_t filter[160] = {};
    CopyResourceText(IDS_LOG_FILE_TYPE, filter, 157);
    for (wchar_t* at = filter; *at; ++at)
        if (*at == L'|')
            *at = L'\0';
    wchar_t title[120] = {};
    CopyResourceText(IDS_OPEN_LOG_TITLE, title, 120);
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = name;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrTitle = title;
    dialog.lpstrDefExt = L"vlog";
    dialog.lpfnHook = CentreOpenHook;
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLEHOOK |
                   OFN_ENABLESIZING;
    return GetOpenFileNameW(&dialog) != 0;
}

// `loaded`: the whole entries read before a cut.
void ReportReadFailure(HWND owner, const wchar_t* path, DWORD error, const TLogFileContents& contents,
                       uint64_t loaded)
{
    if (error == ErrorLogFileNotALog) {
        ShowMessageBox(owner, BoxError, IDS_NOT_A_LOG_FILE, path);
    } else if (error == ErrorLogFileNewerVersion) {
        ShowMessageBox(owner, BoxError, IDS_NEWER_LOG_FILE, path, contents.FormatVersion);
    } else if (error == ERROR_NOT_ENOUGH_MEMORY) {
        ShowMessageBox(owner, BoxError, IDS_LOG_FILE_TOO_LARGE, path, static_cast<unsigned>(LogFileMemoryFactor));
    } else if (error == ErrorLogFileCut) {
        ShowMessageBox(owner, BoxWarning, IDS_LOG_FILE_CUT, path, contents.StopOffset, loaded);
    } else {
        wchar_t* text = GetErrorText(error);
        ShowMessageBox(owner, BoxError, IDS_CANNOT_OPEN_LOG, path, text ? text : L"");
        HeapRelease(text);
    }
}

// The file's name and capture time, for the title.
void SetOpenedTitle(TMainWindowData* data, const wchar_t* path, const TLogFileInfo& info)
{
    SYSTEMTIME time = {};
    FileTimeToSystemTime(&info.CaptureStart, &time);
    const wchar_t* name = wcsrchr(path, L'\\');
    name = name ? name + 1 : path;
    FormatText(data->OpenedLogName, MAX_PATH, L"%s", name);
    LoadAndFormat(data->OpenedLogTitle, OpenedLogTitleUnits, IDS_OPENED_LOG_TITLE, name, time.wYear, time.wMonth,
                  time.wDay, time.wHour, time.wMinute, time.wSecond, info.ComputerName);
}

}  // namespace

bool OpenLogFile(HWND window, TMainWindowData* data, const wchar_t* path)
{
    wchar_t chosen[MAX_PATH] = {};
    if (!path) {
        if (!ChooseOpenFileName(window, chosen))
            return false;
        path = chosen;
    }
    // Capture stops first, so that no new row slips in while the question waits.
    if (FilterSettings.CaptureEvents) {
        FilterSettings.CaptureEvents = 0;
        CheckMenuItem(GetMenu(window), IDM_CAPTURE_EVENTS, MF_BYCOMMAND | MF_UNCHECKED);
    }
    HWND list = data->ListView;
    TLogRows* rows = LogRowsOf(list);
    if (!rows)
        return false;
    // Rows no file holds yet are replaced only after the question (and a save, if wanted).
    if (!MayDiscardRows(window) || !GetMainWindowData(window))
        return false;

    TLogFileContents contents = {};
    DWORD error = ReadLogFile(path, contents);
    // Captured rows go on numbering after the largest opened number: a file that
    // holds the last number there is would make them start again at 0.
    uint32_t largest = 0;
    for (size_t i = 0; (error == 0 || error == ErrorLogFileCut) && i < contents.EntryCount; ++i)
        if (contents.Entries[i]->Number > largest)
            largest = contents.Entries[i]->Number;
    if ((error == 0 || error == ErrorLogFileCut) && largest == UINT32_MAX) {
        ShowMessageBox(window, BoxError, IDS_LOG_FILE_NUMBERS_FULL, path);
        ReleaseLogFileContents(contents);
        return false;
    }
    if (error == 0 || error == ErrorLogFileCut) {
        ClearDisplay(list, &data->NextNumber);
        // The rows are reserved at once: placing them afterwards cannot fail.
        if (!rows->Reserve(contents.EntryCount))
            error = ERROR_NOT_ENOUGH_MEMORY;
    }
    if (error && error != ErrorLogFileCut) {
        ReportReadFailure(window, path, error, contents, 0);
        ReleaseLogFileContents(contents);
        return false;
    }

    ApplyLoadedProcesses(contents, ProcessList);
    // The display's stacks went with its rows; the file's take their place, and its
    // modules those of this machine (a capture switched on again looks its own up anew).
    ApplyLoadedStacks(contents, StackTable, ModuleTable);
    const size_t loaded = contents.EntryCount;
    for (size_t i = 0; i < loaded; ++i) {
        TLogEntry* entry = contents.Entries[i];
        contents.Entries[i] = nullptr;
        // The file holds the rows in the order the list showed them.
        rows->Place(entry, false);
    }
    contents.EntryCount = 0;
    // A capture switched on again goes on numbering below the opened rows.
    data->NextNumber = largest + 1;
    SyncRowCount(list, false);
    InvalidateRect(list, nullptr, TRUE);
    // The rows are the file's now: nothing of them is unsaved.
    data->RowsUnsaved = false;
    SetOpenedTitle(data, path, contents.Info);
    RefreshMainTitle(window);
    // The processes window lists the file's processes now.
    PostMessageW(window, WMU_PROCESSES_CHANGED, 0, 0);
    if (error)
        ReportReadFailure(window, path, error, contents, loaded);
    ReleaseLogFileContents(contents);
    return true;
}

bool IsLogFileName(const wchar_t* path)
{
    return SaveFormatOfPath(path) == TSaveFormat::LogFile;
}

DWORD SaveRowsAsLogFile(HWND list, const wchar_t* path)
{
    TLogRows* rows = LogRowsOf(list);
    size_t count = rows ? rows->Count() : 0;
    // The list keeps no start time of its own: the first row's time stands for it.
    FILETIME start = {};
    if (count > 0)
        start = LocalTimeSent(*rows->At(0));
    TLogFileInfo info;
    // Any choice but the minifilter and FileTrace runs the legacy filter.
    uint32_t backend = DriverOfFilterType(Settings.FilterType);
    FillLogFileInfo(info, backend, start);
    TLogFileWriter writer;
    DWORD error = writer.Begin(path, info);
    for (size_t row = 0; row < count && !error; ++row)
        error = writer.WriteEntry(*rows->At(row));
    if (!error)
        error = writer.WriteProcesses(ProcessList);
    if (!error)
        error = writer.WriteModules(ModuleTable);
    if (!error)
        error = writer.Finish();
    return error;
}

const wchar_t* FindOpenSwitch()
{
    for (uint32_t i = 1; i < ArgCount; ++i) {
        const wchar_t* argument = ArgList[i];
        if (argument && (argument[0] == L'/' || argument[0] == L'-') && _wcsnicmp(argument + 1, L"open:", 5) == 0 &&
            argument[6])
            return argument + 6;
    }
    static wchar_t lone[MAX_PATH];
    return ExtractLoneLogFileName(GetCommandLineW(), lone) ? lone : nullptr;
}

bool ExtractLoneLogFileName(const wchar_t* commandLine, wchar_t* out)
{
    out[0] = L'\0';
    const wchar_t* at = commandLine;
    // The program's own name: quoted, or up to the first blank.
    if (*at == L'"') {
        at = wcschr(at + 1, L'"');
        if (!at)
            return false;
        ++at;
    } else {
        while (*at && *at != L' ' && *at != L'\t')
            ++at;
    }
    while (*at == L' ' || *at == L'\t')
        ++at;
    size_t length = wcslen(at);
    while (length && (at[length - 1] == L' ' || at[length - 1] == L'\t'))
        --length;
    if (length >= 2 && at[0] == L'"' && at[length - 1] == L'"') {
        ++at;
        length -= 2;
    }
    if (length == 0 || length >= MAX_PATH || wmemchr(at, L'"', length) || at[0] == L'/' || at[0] == L'-')
        return false;
    wmemcpy(out, at, length);
    out[length] = L'\0';
    if (!IsLogFileName(out)) {
        out[0] = L'\0';
        return false;
    }
    return true;
}
