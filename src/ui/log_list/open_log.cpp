#include "ui/log_list/open_log.h"

#include <commdlg.h>
#include <commctrl.h>
#include <cwchar>

#include "base/heap.h"
#include "base/resource_string.h"
#include "base/window_messages.h"
#include "capture/create_capture_interface.h"
#include "config/settings.h"
#include "config/startup_state.h"
#include "log/filter_settings.h"
#include "log/log_file_reader.h"
#include "log/process_list.h"
#include "res/resource.h"
#include "ui/log_list/log_list_view.h"
#include "ui/log_list/log_row_commands.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/save_file_types.h"
#include "ui/log_list/save_log.h"
#include "ui/main_window/main_window.h"
#include "ui/toolkit/message_box.h"
#include "ui/toolkit/text_helpers.h"

namespace {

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
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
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
    if (rows->Count() > 0) {
        int answer = ShowMessageBox(window, BoxConfirmation, IDS_SAVE_ROWS_FIRST);
        // The box's loop may have closed the window, and freed `data` with it.
        if (answer == IDCANCEL || !GetMainWindowData(window))
            return false;
        // Rows the user wanted kept are replaced only once they are saved.
        bool saved = answer != IDYES || SaveLogToFile(window, list, static_cast<uint32_t>(Settings.Columns));
        if (!saved || !GetMainWindowData(window))
            return false;
    }

    TLogFileContents contents = {};
    DWORD error = ReadLogFile(path, contents);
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
    uint32_t nextNumber = 1;
    const size_t loaded = contents.EntryCount;
    for (size_t i = 0; i < loaded; ++i) {
        TLogEntry* entry = contents.Entries[i];
        contents.Entries[i] = nullptr;
        if (entry->Number >= nextNumber)
            nextNumber = entry->Number + 1;
        // The file holds the rows in the order the list showed them.
        rows->Place(entry, false);
    }
    contents.EntryCount = 0;
    // A capture switched on again goes on numbering below the opened rows.
    data->NextNumber = nextNumber;
    SyncRowCount(list, false);
    InvalidateRect(list, nullptr, TRUE);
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
    uint32_t backend = static_cast<uint32_t>(Settings.FilterType);
    if (backend != DriverMinifilter && backend != DriverFileTrace)
        backend = DriverLegacy;
    FillLogFileInfo(info, backend, start);
    TLogFileWriter writer;
    DWORD error = writer.Begin(path, info);
    for (size_t row = 0; row < count && !error; ++row)
        error = writer.WriteEntry(*rows->At(row));
    if (!error)
        error = writer.WriteProcesses(ProcessList);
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
