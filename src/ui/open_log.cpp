#include "ui/open_log.h"

#include <commdlg.h>
#include <commctrl.h>
#include <cwchar>

#include "base/heap.h"
#include "capture/capture_interface.h"
#include "base/resource_string.h"
#include "config/settings.h"
#include "config/startup_state.h"
#include "log/filter_settings.h"
#include "log/log_file_reader.h"
#include "log/log_list.h"
#include "log/process_list.h"
#include "res/resource.h"
#include "ui/log_cells.h"
#include "ui/log_list_view.h"
#include "ui/log_row_commands.h"
#include "ui/message_box.h"
#include "ui/save_log.h"
#include "ui/text_helpers.h"

namespace {

constexpr size_t TitleCapacity = 640;

bool ChooseOpenFileName(HWND owner, wchar_t* name)
{
    wchar_t filter[160] = {};
    CopyResourceText(IDS_LOG_FILE_TYPE, filter, 120);
    size_t length = wcslen(filter) + 1;
    wcscpy(filter + length, L"*.vlog");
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

void ReportReadFailure(HWND owner, const wchar_t* path, DWORD error, const TLogFileContents& contents)
{
    if (error == ErrorLogFileNotALog) {
        ShowMessageBox(owner, BoxError, IDS_NOT_A_LOG_FILE, path);
    } else if (error == ErrorLogFileNewerVersion) {
        ShowMessageBox(owner, BoxError, IDS_NEWER_LOG_FILE, path, contents.FormatVersion);
    } else if (error == ErrorLogFileCut) {
        ShowMessageBox(owner, BoxWarning, IDS_LOG_FILE_CUT, path, contents.StopOffset,
                       static_cast<uint64_t>(contents.EntryCount));
    } else {
        wchar_t* text = GetErrorText(error);
        ShowMessageBox(owner, BoxError, IDS_CANNOT_OPEN_LOG, path, text ? text : L"");
        HeapRelease(text);
    }
}

void ShowOpenedTitle(HWND window, const wchar_t* path, const TLogFileInfo& info)
{
    wchar_t title[TitleCapacity];
    GetWindowTextW(window, title, TitleCapacity - 1);
    // The title keeps its own part; the file's name and capture time follow it.
    wchar_t* mark = wcsstr(title, L" - ");
    if (mark)
        *mark = L'\0';
    SYSTEMTIME time = {};
    FileTimeToSystemTime(&info.CaptureStart, &time);
    const wchar_t* name = wcsrchr(path, L'\\');
    name = name ? name + 1 : path;
    size_t length = wcslen(title);
    LoadAndFormat(title + length, TitleCapacity - length, IDS_OPENED_LOG_TITLE, name, time.wYear, time.wMonth,
                  time.wDay, time.wHour, time.wMinute, time.wSecond, info.ComputerName);
    SetWindowTextW(window, title);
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
    if (SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) > 0) {
        int answer = ShowMessageBox(window, BoxConfirmation, IDS_SAVE_ROWS_FIRST);
        if (answer == IDCANCEL)
            return false;
        if (answer == IDYES)
            SaveLogToFile(window, list, static_cast<uint32_t>(Settings.Columns));
    }

    TLogFileContents contents;
    DWORD error = ReadLogFile(path, contents);
    if (error && error != ErrorLogFileCut) {
        ReportReadFailure(window, path, error, contents);
        ReleaseLogFileContents(contents);
        return false;
    }

    ClearDisplay(list, &data->NextNumber);
    ApplyLoadedProcesses(contents, ProcessList);
    static wchar_t detail[DetailCapacity];
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    uint32_t nextNumber = 1;
    for (size_t i = 0; i < contents.EntryCount; ++i) {
        TLogEntry* entry = contents.Entries[i];
        contents.Entries[i] = nullptr;
        if (entry->Number >= nextNumber)
            nextNumber = entry->Number + 1;
        const wchar_t* name = DescribeLogEntry(*entry, CaptureInterface, detail);
        InsertLogItem(data, entry, name, detail);
    }
    contents.EntryCount = 0;
    // A capture switched on again goes on numbering below the opened rows.
    data->NextNumber = nextNumber;
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    ShowOpenedTitle(window, path, contents.Info);
    if (error)
        ReportReadFailure(window, path, error, contents);
    ReleaseLogFileContents(contents);
    return true;
}

bool IsLogFileName(const wchar_t* path)
{
    size_t length = wcslen(path);
    size_t extension = wcslen(LogFileExtension);
    return length > extension && _wcsicmp(path + length - extension, LogFileExtension) == 0;
}

DWORD SaveRowsAsLogFile(HWND list, const wchar_t* path)
{
    int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    // The list keeps no start time of its own: the first row's time stands for it.
    FILETIME start = {};
    if (rows > 0)
        if (const TLogEntry* first = GetRowEntry(list, 0))
            start = first->TimeSent;
    TLogFileInfo info;
    FillLogFileInfo(info, static_cast<uint32_t>(Settings.FilterType), start);
    TLogFileWriter writer;
    DWORD error = writer.Begin(path, info);
    for (int row = 0; row < rows && !error; ++row) {
        if (const TLogEntry* entry = GetRowEntry(list, row))
            error = writer.WriteEntry(*entry);
    }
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
