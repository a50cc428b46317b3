#include "ui/log_list/find_text_window.h"

#include <commctrl.h>
#include <climits>
#include <cwchar>
#include <new>

#include "base/heap.h"
#include "config/settings.h"
#include "res/resource.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/row_search.h"
#include "ui/log_list/row_text.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/message_box.h"
#include "ui/toolkit/window_fader.h"

namespace {

constexpr uint32_t StringTextNotFound = 94;

struct TFindWindow {
    HWND MainWindow;
    TWindowFader Fader;
    bool ShowFirst;
};

TFindWindow* StateOf(HWND window)
{
    return reinterpret_cast<TFindWindow*>(GetWindowLongPtrW(window, DWLP_USER));
}

INT_PTR CALLBACK FindWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TFindWindow* state = StateOf(window);
    if (state)
        state->Fader.OnMessage(window, message, wParam);
    switch (message) {
    case WM_INITDIALOG: {
        state = reinterpret_cast<TFindWindow*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        SetDialogIcon(window, IDI_VANTREL);
        state->Fader.Attach(window);
        state->Fader.SetEnabled(Settings.FindTextWindow.Fading != 0);
        return TRUE;
    }
    case WM_COMMAND: {
        if (HIWORD(wParam) != 0)
            return FALSE;
        UINT id = LOWORD(wParam);
        if (id == IDC_FIND_BUTTON) {
            if (GetWindowTextLengthW(GetDlgItem(window, IDC_FIND_TEXT)) > 0) {
                PostMessageW(state->MainWindow, WM_COMMAND, IDM_FIND_NEXT, 0);
            } else {
                SetFocus(GetDlgItem(window, IDC_FIND_TEXT));
                MessageBeep(MB_ICONWARNING);
            }
            return TRUE;
        }
        if (id == IDOK || id == IDCANCEL) {
            ShowWindow(window, SW_HIDE);
            return TRUE;
        }
        return FALSE;
    }
    case WM_ACTIVATEAPP:
        if (wParam && state)
            SetForegroundWindow(state->MainWindow);
        return FALSE;
    case WM_DESTROY:
        if (state) {
            Settings.FindTextWindow.Fading = state->Fader.Enabled();
            state->Fader.StopTimer();
            state->~TFindWindow();
            HeapRelease(state);
            SetWindowLongPtrW(window, DWLP_USER, 0);
        }
        return FALSE;
    }
    return FALSE;
}

// Above this many selected rows the list forgets its whole selection in one step:
// each row deselected alone is repainted alone.
constexpr LRESULT DeselectOneByOneLimit = 64;

void SelectOnly(HWND list, int row)
{
    // Only the rows known to be selected are deselected: item -1 would visit every row.
    LRESULT selected = SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0);
    if (selected > DeselectOneByOneLimit) {
        ResetRowCount(list);
    } else if (selected > 0) {
        LVITEMW clear{};
        clear.stateMask = LVIS_SELECTED;
        for (int at = -1;;) {
            at = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(at), LVNI_SELECTED));
            if (at < 0)
                break;
            SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&clear));
        }
    }
    SendMessageW(list, LVM_ENSUREVISIBLE, row, FALSE);
    LVITEMW select{};
    select.state = LVIS_SELECTED | LVIS_FOCUSED;
    select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&select));
}

// Escape, pressed while a window of this program is in front, ends a long search.
bool EscapePressed(void*)
{
    DWORD process = 0;
    HWND front = GetForegroundWindow();
    if (!front || !GetWindowThreadProcessId(front, &process) || process != GetCurrentProcessId())
        return false;
    return (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
}

}  // namespace

HWND CreateFindWindow(HWND mainWindow)
{
    void* block = HeapAllocZero(sizeof(TFindWindow));
    if (!block)
        return nullptr;
    auto* state = new (block) TFindWindow{};
    state->MainWindow = mainWindow;
    state->ShowFirst = true;
    HWND window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_FIND_TEXT), mainWindow,
                                     FindWindowProc, reinterpret_cast<LPARAM>(state));
    if (!window) {
        state->~TFindWindow();
        HeapRelease(state);
    }
    return window;
}

int FindNextRow(HWND list, uint32_t mask, const wchar_t* text, bool caseSensitive, bool notContaining)
{
    TLogRows* rows = LogRowsOf(list);
    if (!rows || !text[0])
        return -1;
    int focused = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    TRowSearch search{};
    search.Text = text;
    search.CaseSensitive = caseSensitive;
    search.NotContaining = notContaining;
    search.Mask = mask;
    search.Cancel = EscapePressed;
    size_t found = SearchRows(*rows, focused < 0 ? 0 : static_cast<size_t>(focused) + 1, search);
    if (found == RowSearchCancelled)
        return FindCancelled;
    return found == RowSearchNone || found > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(found);
}

void ShowFindWindow(HWND findWindow, HWND list, uint32_t mask)
{
    if (TFindWindow* state = StateOf(findWindow))
        state->ShowFirst = true;
    FindNext(findWindow, list, mask);
}

void FindNext(HWND findWindow, HWND list, uint32_t mask)
{
    TFindWindow* state = StateOf(findWindow);
    if (!state)
        return;
    wchar_t text[1024] = L"";
    GetDlgItemTextW(findWindow, IDC_FIND_TEXT, text, 1024);
    if (state->ShowFirst || text[0] == L'\0') {
        if (!IsWindowVisible(findWindow))
            ShowWindow(findWindow, SW_SHOW);
        SetFocus(GetDlgItem(findWindow, IDC_FIND_TEXT));
        state->ShowFirst = false;
        return;
    }
    bool caseSensitive = IsDlgButtonChecked(findWindow, IDC_FIND_CASE_SENSITIVE) == BST_CHECKED;
    bool notContaining = IsDlgButtonChecked(findWindow, IDC_FIND_NOT_CONTAINING) == BST_CHECKED;
    int row = FindNextRow(list, mask, text, caseSensitive, notContaining);
    if (row == FindCancelled)
        return;
    if (row < 0) {
        ShowMessageBox(state->MainWindow, BoxInformation, StringTextNotFound);
        return;
    }
    SelectOnly(list, row);
}
