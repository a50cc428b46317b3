#include "ui/dialogs/processes_window.h"

#include <commctrl.h>
#include <new>

#include "base/heap.h"
#include "base/text_format.h"
#include "base/window_messages.h"
#include "config/settings.h"
#include "log/filter_settings.h"
#include "log/process_list.h"
#include "res/resource.h"
#include "ui/toolkit/anchors.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/list_helpers.h"
#include "ui/toolkit/window_fader.h"

namespace {

constexpr uint32_t StringProcessTitle = 5;
constexpr uint32_t StringExeFileTitle = 40;
constexpr int ProcessColumnWidth = 80;
constexpr UINT CheckedImage = 2;

struct TProcessesWindow {
    HWND MainWindow;
    TWindowFader Fader;
    TAnchors Anchors;
    bool Filling;  // rows change while the list is refilled: not the user's switches
};

TProcessesWindow* StateOf(HWND window)
{
    return reinterpret_cast<TProcessesWindow*>(GetWindowLongPtrW(window, DWLP_USER));
}

HWND ListOf(HWND window)
{
    return GetDlgItem(window, IDC_CHOICE_LIST);
}

wchar_t FoldAscii(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
}

int CompareFoldingAscii(const wchar_t* a, const wchar_t* b)
{
    for (;; ++a, ++b) {
        wchar_t x = FoldAscii(*a), y = FoldAscii(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == L'\0')
            return 0;
    }
}

int CALLBACK CompareRows(LPARAM first, LPARAM second, LPARAM column)
{
    int result = 0;
    if (column == 0) {
        result = first < second ? -1 : first > second ? 1 : 0;
    } else {
        ProcessList.Lock(true);
        const TProcessEntry* a = ProcessList.Get(static_cast<uint64_t>(first));
        const TProcessEntry* b = ProcessList.Get(static_cast<uint64_t>(second));
        // A row whose process has left the table compares as equal.
        if (a && b)
            result = CompareFoldingAscii(a->ImagePath, b->ImagePath);
        ProcessList.Unlock();
    }
    return ProcessList.SortAscending ? result : -result;
}

void SortRows(HWND window)
{
    SendMessageW(ListOf(window), LVM_SORTITEMS, ProcessList.SortColumn, reinterpret_cast<LPARAM>(CompareRows));
}

// A row's check box changed: the process's logging follows at once.
void OnItemChanged(HWND window, const NMLISTVIEW* change)
{
    TProcessesWindow* state = StateOf(window);
    if (!state || state->Filling || change->iItem < 0 || !(change->uChanged & LVIF_STATE))
        return;
    if (!((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK))
        return;
    bool logged = ((change->uNewState & LVIS_STATEIMAGEMASK) >> 12) == CheckedImage;
    ProcessList.Lock(true);
    if (TProcessEntry* entry = ProcessList.Get(static_cast<uint64_t>(change->lParam))) {
        entry->ProcessFlags &= ~ProcessLogged;
        if (logged)
            entry->ProcessFlags |= ProcessLogged;
    }
    ProcessList.Unlock();
}

void SetAllChecks(HWND window, bool checked)
{
    HWND list = ListOf(window);
    // Each change takes the table's lock again in OnItemChanged; the lock is re-entrant.
    ProcessList.Lock(true);
    int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row)
        ListView_SetCheckState(list, row, checked);
    ProcessList.Unlock();
}

void OnSetProcessLogging(HWND window, bool logged, uint64_t pid)
{
    HWND list = ListOf(window);
    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = static_cast<LPARAM>(pid);
    int row = static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    if (row >= 0)
        ListView_SetCheckState(list, row, logged);
}

void AnchorControls(HWND window, TAnchors& anchors)
{
    constexpr uint32_t AllEdges = AnchorLeft | AnchorTop | AnchorRight | AnchorBottom;
    anchors.AddAnchor(window, IDC_CHOICE_GROUP, AllEdges);
    anchors.AddAnchor(window, IDC_LOG_NEW_PROCESSES, AnchorLeft | AnchorTop);
    anchors.AddAnchor(window, IDC_CHOICE_LIST, AllEdges);
    anchors.AddAnchor(window, IDC_PROCESSES_NOTE, AnchorLeft | AnchorRight | AnchorBottom);
    anchors.AddAnchor(window, IDC_SELECT_ALL, AnchorLeft | AnchorBottom);
    anchors.AddAnchor(window, IDC_CLEAR_ALL, AnchorLeft | AnchorBottom);
    anchors.AddAnchor(window, IDC_REFRESH_PROCESSES, AnchorLeft | AnchorBottom);
    anchors.AddAnchor(window, IDOK, AnchorRight | AnchorBottom);
}

void OnInitDialog(HWND window, TProcessesWindow* state)
{
    SetDialogIcon(window, IDI_VANTREL);
    state->Fader.Attach(window);
    state->Fader.SetEnabled(Settings.ProcessesWindow.Fading != 0);
    AnchorControls(window, state->Anchors);

    HWND list = ListOf(window);
    const TListColumnDef columns[] = {{StringProcessTitle, ProcessColumnWidth}, {StringExeFileTitle, -1}, {0, 0}};
    ListViewInsertColumns(list, columns);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    FillProcessList(window, false);
    SortRows(window);
}

void OnDestroy(HWND window, TProcessesWindow* state)
{
    Settings.ProcessesWindow.Fading = state->Fader.Enabled() ? 1 : 0;
    state->Fader.StopTimer();
    state->~TProcessesWindow();
    HeapRelease(state);
    SetWindowLongPtrW(window, DWLP_USER, 0);
}

INT_PTR OnCommand(HWND window, TProcessesWindow* state, WPARAM wParam)
{
    if (HIWORD(wParam) != BN_CLICKED)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_SELECT_ALL:
        SetAllChecks(window, true);
        return TRUE;
    case IDC_CLEAR_ALL:
        SetAllChecks(window, false);
        return TRUE;
    case IDC_REFRESH_PROCESSES:
        FillProcessList(window, true);
        return TRUE;
    case IDC_LOG_NEW_PROCESSES:
        FilterSettings.LogNewProcesses = IsDlgButtonChecked(window, IDC_LOG_NEW_PROCESSES) == BST_CHECKED ? 1 : 0;
        return TRUE;
    case IDOK:
    case IDCANCEL:
        // The main window hides the window and unchecks its menu item.
        PostMessageW(state->MainWindow, WM_COMMAND, IDM_PROCESS_FILTER, 0);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK ProcessesWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (IsForeignProgramMessage(message))
        return FALSE;
    TProcessesWindow* state = StateOf(window);
    if (state)
        state->Fader.OnMessage(window, message, wParam);
    switch (message) {
    case WM_INITDIALOG:
        state = reinterpret_cast<TProcessesWindow*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        OnInitDialog(window, state);
        return TRUE;
    case WM_COMMAND:
        return state ? OnCommand(window, state, wParam) : FALSE;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom != IDC_CHOICE_LIST)
            return FALSE;
        if (header->code == LVN_ITEMCHANGED)
            OnItemChanged(window, reinterpret_cast<const NMLISTVIEW*>(lParam));
        else if (header->code == LVN_COLUMNCLICK)
            SortProcessList(window, reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem);
        return FALSE;
    }
    case WMU_PROCESSES_CHANGED:
        FillProcessList(window, false);
        return TRUE;
    case WMU_SET_PROCESS_LOGGING:
        OnSetProcessLogging(window, wParam != 0, static_cast<uint64_t>(lParam));
        return TRUE;
    case WM_SIZE:
        if (state)
            state->Anchors.Resize();
        return FALSE;
    case WM_GETMINMAXINFO:
        if (state)
            state->Anchors.GetMinTrackSize(reinterpret_cast<MINMAXINFO*>(lParam));
        return FALSE;
    case WM_ACTIVATEAPP:
        if (wParam && state)
            SetForegroundWindow(state->MainWindow);
        return FALSE;
    case WM_DESTROY:
        if (state)
            OnDestroy(window, state);
        return FALSE;
    }
    return FALSE;
}

}  // namespace

HWND CreateProcessesWindow(HWND mainWindow)
{
    void* block = HeapAllocZero(sizeof(TProcessesWindow));
    if (!block)
        return nullptr;
    auto* state = new (block) TProcessesWindow{};
    state->MainWindow = mainWindow;
    HWND window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROCESSES), mainWindow,
                                     ProcessesWindowProc, reinterpret_cast<LPARAM>(state));
    if (!window) {
        state->~TProcessesWindow();
        HeapRelease(state);
    }
    return window;
}

void RefreshProcessesWindow(HWND window)
{
    if (window)
        SendProgramMessage(window, WMU_PROCESSES_CHANGED, 0, 0);
}

void SetProcessLoggingInWindow(HWND window, uint64_t pid, bool logged)
{
    if (window)
        SendProgramMessage(window, WMU_SET_PROCESS_LOGGING, logged ? 1 : 0, static_cast<LPARAM>(pid));
}

void FillProcessList(HWND window, bool reenumerate)
{
    TProcessesWindow* state = StateOf(window);
    if (!state)
        return;
    if (reenumerate) {
        ProcessList.Lock(true);
        ProcessList.RefreshFromSystem();
        ProcessList.Unlock();
    }
    CheckDlgButton(window, IDC_LOG_NEW_PROCESSES, FilterSettings.LogNewProcesses ? BST_CHECKED : BST_UNCHECKED);

    HWND list = ListOf(window);
    state->Filling = true;
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    ProcessList.Lock(true);
    for (TProcessEntry* entry = ProcessList.First(); entry; entry = ProcessList.Next()) {
        wchar_t id[16];
        FormatText(id, 16, L"%u", static_cast<unsigned>(entry->Pid));
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        item.pszText = id;
        item.lParam = static_cast<LPARAM>(entry->Pid);
        int row = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (row < 0)
            continue;
        LVITEMW name{};
        name.iSubItem = 1;
        name.pszText = entry->DisplayName;
        SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&name));
        ListView_SetCheckState(list, row, (entry->ProcessFlags & ProcessLogged) != 0);
    }
    ProcessList.Unlock();
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    state->Filling = false;
}

void SortProcessList(HWND window, int column)
{
    if (column != 0 && column != 1)
        return;
    ProcessList.ToggleSort(static_cast<uint32_t>(column));
    SortRows(window);
}
