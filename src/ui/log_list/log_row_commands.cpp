#include "ui/log_list/log_row_commands.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cwchar>

#include "base/heap.h"
#include "log/filter_settings.h"
#include "log/log_entry.h"
#include "log/log_list.h"
#include "log/process_list.h"
#include "log/stack_table.h"
#include "res/resource.h"
#include "ui/log_list/log_tooltip.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/main_window/window_messages.h"
#include "ui/toolkit/message_box.h"
#include "ui/toolkit/path_helpers.h"

namespace {

constexpr uint32_t StringNothingSelected = 55;
constexpr uint32_t StringNoItemSelected = 56;
constexpr uint32_t StringExplorerFailed = 39;

int FocusedRow(HWND list)
{
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

// Sets the selected and focused bits of `row` to `state`.
void SetRowState(HWND list, int row, UINT state)
{
    LVITEMW item{};
    item.state = state;
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

size_t NextSelectedRow(void* context, size_t after)
{
    int from = after == SIZE_MAX ? -1 : static_cast<int>(after);
    int row = static_cast<int>(SendMessageW(static_cast<HWND>(context), LVM_GETNEXTITEM, static_cast<WPARAM>(from),
                                            LVNI_SELECTED));
    return row < 0 ? SIZE_MAX : static_cast<size_t>(row);
}

void ReadPath(HWND list, int row, wchar_t* path)
{
    path[0] = L'\0';
    const TLogEntry* entry = GetRowEntry(list, row);
    if (!entry)
        return;
    size_t units = entry->PathUnits < MAX_PATH - 1 ? entry->PathUnits : MAX_PATH - 1;
    // A NUL inside the path becomes a "?", which the path filter matches to it.
    for (size_t i = 0; i < units; ++i)
        path[i] = entry->Path[i] ? entry->Path[i] : L'?';
    path[units] = L'\0';
}

}  // namespace

void DeleteSelectedRows(HWND owner, HWND list)
{
    TLogRows* rows = LogRowsOf(list);
    int first = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    int remembered = first >= 0 ? first : FocusedRow(list);
    size_t deleted = 0;
    if (rows && first >= 0) {
        // One pass over the rows: the list walks its selection ranges, the rows close
        // the gaps as they go.
        deleted = rows->Delete(NextSelectedRow, list);
    }
    if (deleted) {
        HideLogToolTip();
        // The list keeps its selection by position, not by row: it is set anew.
        ResetRowCount(list);
        InvalidateRect(list, nullptr, TRUE);
    }
    if (deleted == 0)
        ShowMessageBox(owner, BoxError, StringNothingSelected);
    if (remembered >= 0 && rows) {
        int count = static_cast<int>(rows->Count());
        if (count > 0) {
            int row = remembered < count ? remembered : count - 1;
            SetRowState(list, row, LVIS_SELECTED | LVIS_FOCUSED);
            SendMessageW(list, LVM_SETSELECTIONMARK, 0, row);
        }
    }
}

void ClearDisplay(HWND list, uint32_t* nextNumber)
{
    *nextNumber = 1;
    HideLogToolTip();
    if (TLogRows* rows = LogRowsOf(list))
        rows->Clear();
    ResetRowCount(list);
    LogList.Clear();
    // The stacks go with the rows; the modules stay, for the processes still run.
    StackTable.Clear();
    InvalidateRect(list, nullptr, TRUE);
}

void ExplorerJump(HWND owner, HWND list, bool report)
{
    int row = FocusedRow(list);
    if (row < 0) {
        if (report)
            ShowMessageBox(owner, BoxError, StringNoItemSelected);
        return;
    }
    wchar_t path[MAX_PATH];
    ReadPath(list, row, path);
    if (path[0] == L'\0')
        return;
    // Looking at another computer's path signs the elevated program in there with the
    // user's account: a row (or an opened log) may name any computer.
    if (IsNetworkPath(path) && ShowMessageBox(owner, BoxQuestion, IDS_NETWORK_PATH_QUESTION, path) != IDYES)
        return;
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        CutToContainingFolder(path);
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof(execute);
    execute.hwnd = owner;
    execute.lpVerb = L"explore";
    execute.lpFile = path;
    execute.nShow = SW_SHOW;
    if (!ShellExecuteExW(&execute))
        ShowMessageBox(owner, BoxError, StringExplorerFailed, GetLastError());
}

void SetProcessLoggingFromRow(HWND owner, HWND list, HWND processesWindow, bool include)
{
    int row = FocusedRow(list);
    if (row < 0) {
        ShowMessageBox(owner, BoxError, StringNoItemSelected);
        return;
    }
    if (!processesWindow)
        return;
    const TLogEntry* entry = GetRowEntry(list, row);
    if (!entry)
        return;
    // A row of an earlier process under an id used again: its own instance changes,
    // not the process that holds the id now (which the processes window lists).
    ProcessList.Lock(true);
    TProcessEntry* process = ProcessList.Instance(EntryProcessInstance(*entry));
    bool current = !process || ProcessList.Get(entry->ProcessId) == process;
    if (!current) {
        process->ProcessFlags &= ~ProcessLogged;
        if (include)
            process->ProcessFlags |= ProcessLogged;
    }
    ProcessList.Unlock();
    if (current)
        SendProgramMessage(processesWindow, WMU_SET_PROCESS_LOGGING, include ? 1 : 0,
                           static_cast<LPARAM>(entry->ProcessId));
}

void ExcludePathFromRow(HWND owner, HWND list)
{
    int row = FocusedRow(list);
    if (row < 0) {
        ShowMessageBox(owner, BoxError, StringNoItemSelected);
        return;
    }
    wchar_t path[MAX_PATH];
    ReadPath(list, row, path);
    if (path[0] == L'\0')
        return;
    if (uint32_t refusal = PathPatternOf(path)) {
        ShowMessageBox(owner, BoxError, refusal);
        return;
    }
    AddExcludePath(path);
}

void ChooseListFont(HWND owner, HWND list)
{
    LOGFONTW font{};
    HFONT current = reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0));
    GetObjectW(current ? current : GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
    CHOOSEFONTW choose{};
    choose.lStructSize = sizeof(choose);
    choose.hwndOwner = owner;
    choose.lpLogFont = &font;
    choose.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_FORCEFONTEXIST;
    if (!ChooseFontW(&choose))
        return;
    // The list owns the fonts chosen for it: the one before goes now, the last with the list.
    if (HFONT chosen = CreateFontIndirectW(&font))
        SetLogListFont(list, chosen, true);
}
