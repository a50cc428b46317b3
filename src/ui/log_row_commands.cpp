#include "ui/log_row_commands.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include "base/heap.h"
#include "log/filter_settings.h"
#include "log/log_entry.h"
#include "log/log_list.h"
#include "ui/message_box.h"
#include "ui/path_helpers.h"
#include "ui/window_owned.h"
#include "ui/window_messages.h"

namespace {

constexpr uint32_t StringNothingSelected = 55;
constexpr uint32_t StringNoItemSelected = 56;
constexpr uint32_t StringExplorerFailed = 39;

int FocusedRow(HWND list)
{
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

void SelectAndFocus(HWND list, int row)
{
    LVITEMW item{};
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

// Gets the Path cell through the list into `path`, which must hold MAX_PATH units. Longer paths
// are cut to 259 characters, and no answer leaves an empty text.
void ReadPath(HWND list, int row, wchar_t* path)
{
    path[0] = L'\0';
    LVITEMW item{};
    item.iSubItem = PathColumn;
    item.pszText = path;
    item.cchTextMax = MAX_PATH;
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    path[MAX_PATH - 1] = L'\0';
}

}  // namespace

void DeleteSelectedRows(HWND owner, HWND list)
{
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    int first = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    int remembered = first >= 0 ? first : FocusedRow(list);
    int deleted = 0;
    if (first >= 0) {
        // Walk the selection from the back: every deletion then leaves the rows still
        // to be visited where they were, and the list moves only the rows behind.
        int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = rows - 1; row >= first; --row) {
            if (SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED) {
                if (SendMessageW(list, LVM_DELETEITEM, row, 0))
                    ++deleted;
            }
        }
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    if (deleted == 0)
        ShowMessageBox(owner, BoxError, StringNothingSelected);
    if (remembered >= 0) {
        int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        if (rows > 0)
            SelectAndFocus(list, remembered < rows ? remembered : rows - 1);
    }
}

void ClearDisplay(HWND list, uint32_t* nextNumber)
{
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    *nextNumber = 1;
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    LogList.Clear();
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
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
    DWORD attributes = GetFileAttributesW(path);
    // A path that does not exist, or cannot be read, ends the command without a message, even when
    // `report` is set.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    // A file's path is cut to its folder, since the "explore" verb opens folders.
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
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) || !item.lParam)
        return;
    const auto* entry = reinterpret_cast<const TLogEntry*>(item.lParam);
    SendMessageW(processesWindow, WMU_SET_PROCESS_LOGGING, include ? 1 : 0, static_cast<LPARAM>(entry->ProcessId));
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
    if (path[0] != L'\0')
        AddExcludePath(path);
}

void ChooseListFont(HWND owner, HWND list)
{
    LOGFONTW font{};
    HFONT current = reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0));
    // A list without a font of its own gives null, and the default one stands in, so that the
    // dialog opens with a valid starting choice.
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
        SetOwnedFont(list, chosen, true);
}
