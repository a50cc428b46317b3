#include "ui/log_list/properties_window.h"

#include <commctrl.h>
#include <prsht.h>
#include <initializer_list>
#include <new>

#include "base/heap.h"
#include "base/text_buffer.h"
#include "res/resource.h"
#include "ui/log_list/entry_properties.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/stack_page.h"
#include "ui/toolkit/anchors.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/message_box.h"
#include "ui/toolkit/tab_pages.h"
#include "ui/toolkit/text_helpers.h"

namespace {

// How often the window looks whether its row went (deleted, hidden, cleared).
constexpr UINT_PTR FollowTimerId = 0x4701;
constexpr UINT FollowPeriod = 200;
constexpr int PageCount = 3;
constexpr int StackPage = 2;
constexpr int MaxKeyWindows = 12;

struct TPropertiesWindow {
    HWND List;
    TLogRows* Rows;          // the list's rows when the row was chosen
    uint32_t SeenChanges;    // of the followed entry, when last shown
    TLogEntry* Shown;        // what the pages show; read only while the rows follow it
    TAnchors Anchors;
    WNDPROC KeyProcedures[MaxKeyWindows];
    HWND KeyWindows[MaxKeyWindows];
    int KeyCount;
};

HWND Window = nullptr;

TPropertiesWindow* StateOf(HWND window)
{
    return reinterpret_cast<TPropertiesWindow*>(GetWindowLongPtrW(window, DWLP_USER));
}

// The entry the rows follow for this window; null once the rows are gone or hold none.
TLogEntry* Followed(TPropertiesWindow* state)
{
    TLogRows* rows = LogRowsOf(state->List);
    if (!rows || rows != state->Rows)
        return nullptr;
    return rows->FollowedEntry();
}

HWND PageWindow(HWND window, int page)
{
    return TabPageWindow(GetDlgItem(window, IDC_PROPERTIES_TAB), page);
}

HWND PageText(HWND window, int page)
{
    HWND pageWindow = TabPageWindow(GetDlgItem(window, IDC_PROPERTIES_TAB), page);
    return pageWindow ? GetDlgItem(pageWindow, IDC_PROPERTIES_TEXT) : nullptr;
}

void BuildPage(int page, const TLogEntry& entry, TTextBuffer& text)
{
    if (page == 0)
        BuildRequestProperties(entry, CaptureInterface, text);
    else
        BuildProcessProperties(entry, text);
}

// Fills the pages from the followed entry (or empties them) and sets the title and
// the buttons.
void ShowFollowed(HWND window, TPropertiesWindow* state)
{
    TLogEntry* entry = Followed(state);
    state->Shown = entry;
    TLogRows* rows = LogRowsOf(state->List);
    state->SeenChanges = rows ? rows->FollowedChanges() : 0;
    if (HWND stack = PageWindow(window, StackPage))
        ShowStackPage(stack, entry);
    for (int page = 0; page < StackPage; ++page) {
        HWND edit = PageText(window, page);
        if (!edit)
            continue;
        TTextBuffer text;
        if (entry)
            BuildPage(page, *entry, text);
        SetWindowTextW(edit, text.Get());
    }
    wchar_t title[128];
    if (entry)
        LoadAndFormat(title, 128, IDS_PROPERTIES_TITLE, entry->Number);
    else
        LoadAndFormat(title, 128, IDS_PROPERTIES_NO_ROW);
    SetWindowTextW(window, title);
    size_t row = entry ? rows->RowOf(entry) : SIZE_MAX;
    EnableWindow(GetDlgItem(window, IDC_PROPERTIES_PREVIOUS), row != SIZE_MAX && row > 0);
    EnableWindow(GetDlgItem(window, IDC_PROPERTIES_NEXT), row != SIZE_MAX && row + 1 < rows->Count());
    EnableWindow(GetDlgItem(window, IDC_PROPERTIES_COPY), entry != nullptr);
}

void SetRowState(HWND list, int row, UINT state, UINT mask)
{
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Moves to the shown row `step` rows away, taking the list's selection along.
void Step(HWND window, TPropertiesWindow* state, int step)
{
    TLogEntry* entry = Followed(state);
    if (!entry)
        return;
    TLogRows* rows = state->Rows;
    size_t row = rows->RowOf(entry);
    if (row == SIZE_MAX)
        return;
    if ((step < 0 && row == 0) || (step > 0 && row + 1 >= rows->Count()))
        return;
    size_t next = step < 0 ? row - 1 : row + 1;
    rows->Follow(rows->At(next));
    SetRowState(state->List, static_cast<int>(row), 0, LVIS_SELECTED | LVIS_FOCUSED);
    SetRowState(state->List, static_cast<int>(next), LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SendMessageW(state->List, LVM_SETSELECTIONMARK, 0, static_cast<LPARAM>(next));
    SendMessageW(state->List, LVM_ENSUREVISIBLE, next, FALSE);
    ShowFollowed(window, state);
}

void CopyAll(HWND window, TPropertiesWindow* state)
{
    TLogEntry* entry = Followed(state);
    if (!entry)
        return;
    TTextBuffer text;
    BuildRequestProperties(*entry, CaptureInterface, text);
    text.Append(L"\r\n");
    BuildProcessProperties(*entry, text);
    if (HWND stack = PageWindow(window, StackPage)) {
        text.Append(L"\r\nStack\r\n");
        AppendStackPageText(stack, text);
    }
    if (text.OutOfMemory())
        return;
    size_t bytes = (text.Size() + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block)
        return;
    memcpy(GlobalLock(block), text.Get(), bytes);
    GlobalUnlock(block);
    if (OpenClipboard(window)) {
        EmptyClipboard();
        if (SetClipboardData(CF_UNICODETEXT, block))
            block = nullptr;
        CloseClipboard();
    }
    if (block)
        GlobalFree(block);
}

// Up and Down step through the rows wherever the focus is in the window.
LRESULT CALLBACK KeyProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The window's record, set before any control is caught.
    HWND window = GetAncestor(control, GA_ROOT);
    TPropertiesWindow* state = window ? StateOf(window) : nullptr;
    WNDPROC previous = DefWindowProcW;
    if (state)
        for (int i = 0; i < state->KeyCount; ++i)
            if (state->KeyWindows[i] == control)
                previous = state->KeyProcedures[i];
    bool arrow = wParam == VK_UP || wParam == VK_DOWN;
    if (message == WM_GETDLGCODE && lParam && arrow)
        return CallWindowProcW(previous, control, message, wParam, lParam) | DLGC_WANTARROWS;
    if (message == WM_KEYDOWN && arrow && state && GetKeyState(VK_CONTROL) >= 0) {
        Step(window, state, wParam == VK_UP ? -1 : 1);
        return 0;
    }
    return CallWindowProcW(previous, control, message, wParam, lParam);
}

void CatchArrows(TPropertiesWindow* state, HWND control)
{
    if (!control || state->KeyCount >= MaxKeyWindows)
        return;
    state->KeyWindows[state->KeyCount] = control;
    state->KeyProcedures[state->KeyCount] = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(KeyProcedure)));
    ++state->KeyCount;
}

INT_PTR CALLBACK PageProcedure(HWND page, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG) {
        // Tab stops that line up the values and the decoded texts.
        int stops[2] = {110, 220};
        SendDlgItemMessageW(page, IDC_PROPERTIES_TEXT, EM_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));
        SendDlgItemMessageW(page, IDC_PROPERTIES_TEXT, EM_SETLIMITTEXT, 0, 0);
        return TRUE;
    }
    return FALSE;
}

// The pages keep the tab's display area, their text the whole page.
void FitPages(HWND window)
{
    HWND tab = GetDlgItem(window, IDC_PROPERTIES_TAB);
    RECT area;
    GetWindowRect(tab, &area);
    SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&area), 2);
    for (int page = 0; page < PageCount; ++page) {
        HWND pageWindow = TabPageWindow(tab, page);
        if (!pageWindow)
            continue;
        int width = area.right - area.left;
        int height = area.bottom - area.top;
        SetWindowPos(pageWindow, nullptr, area.left, area.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        if (page == StackPage)
            FitStackPage(pageWindow, width, height);
        else
            MoveWindow(GetDlgItem(pageWindow, IDC_PROPERTIES_TEXT), 0, 0, width, height, TRUE);
    }
}

PROPSHEETPAGEW Page(int templateId, DLGPROC procedure = PageProcedure)
{
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof(page);
    page.hInstance = GetModuleHandleW(nullptr);
    page.pszTemplate = MAKEINTRESOURCEW(templateId);
    page.pfnDlgProc = procedure;
    return page;
}

void OnInitDialog(HWND window, TPropertiesWindow* state)
{
    SetDialogIcon(window, IDI_VANTREL);
    HWND tab = GetDlgItem(window, IDC_PROPERTIES_TAB);
    PROPSHEETPAGEW pages[PageCount] = {Page(IDD_PROPERTIES_REQUEST), Page(IDD_PROPERTIES_PROCESS),
                                       Page(IDD_PROPERTIES_STACK, StackPageProcedure)};
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof(header);
    header.dwFlags = PSH_NOCONTEXTHELP | PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_USEICONID;
    header.hwndParent = window;
    header.hInstance = GetModuleHandleW(nullptr);
    header.nPages = PageCount;
    header.ppsp = pages;
    TabPagesCreate(tab, &header);
    // Every page exists from the start, so that each is filled and fitted.
    TabPagesSelect(tab, StackPage);
    TabPagesSelect(tab, 1);
    TabPagesSelect(tab, 0);
    state->Anchors.AddAnchor(tab, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    state->Anchors.AddAnchor(window, IDC_PROPERTIES_PREVIOUS, AnchorLeft | AnchorBottom);
    state->Anchors.AddAnchor(window, IDC_PROPERTIES_NEXT, AnchorLeft | AnchorBottom);
    state->Anchors.AddAnchor(window, IDC_PROPERTIES_COPY, AnchorRight | AnchorBottom);
    state->Anchors.AddAnchor(window, IDCANCEL, AnchorRight | AnchorBottom);
    FitPages(window);
    CatchArrows(state, tab);
    for (int page = 0; page < StackPage; ++page)
        CatchArrows(state, PageText(window, page));
    // The frame list keeps its arrows for its own lines.
    if (HWND stack = PageWindow(window, StackPage)) {
        CatchArrows(state, GetDlgItem(stack, IDC_STACK_MODULE));
        CatchArrows(state, GetDlgItem(stack, IDC_STACK_COPY));
    }
    for (int id : {IDC_PROPERTIES_PREVIOUS, IDC_PROPERTIES_NEXT, IDC_PROPERTIES_COPY, IDCANCEL})
        CatchArrows(state, GetDlgItem(window, id));
    SetTimer(window, FollowTimerId, FollowPeriod, nullptr);
    ShowFollowed(window, state);
}

void OnDestroy(HWND window, TPropertiesWindow* state)
{
    KillTimer(window, FollowTimerId);
    for (int i = 0; i < state->KeyCount; ++i)
        if (IsWindow(state->KeyWindows[i]))
            SetWindowLongPtrW(state->KeyWindows[i], GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(state->KeyProcedures[i]));
    if (TLogRows* rows = LogRowsOf(state->List); rows && rows == state->Rows)
        rows->Follow(nullptr);
    SetWindowLongPtrW(window, DWLP_USER, 0);
    state->~TPropertiesWindow();
    HeapRelease(state);
    if (Window == window)
        Window = nullptr;
}

INT_PTR CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TPropertiesWindow* state = StateOf(window);
    HWND tab = GetDlgItem(window, IDC_PROPERTIES_TAB);
    if (message != WM_INITDIALOG && tab && TabPagesOnMessage(tab, message, wParam, lParam))
        return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        state = reinterpret_cast<TPropertiesWindow*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        OnInitDialog(window, state);
        return TRUE;
    case WM_TIMER:
        if (state && wParam == FollowTimerId) {
            TLogRows* rows = LogRowsOf(state->List);
            // The rows changed the entry, or were replaced: the pages follow.
            if (rows != state->Rows || (rows && rows->FollowedChanges() != state->SeenChanges))
                ShowFollowed(window, state);
        }
        return TRUE;
    case WM_COMMAND:
        if (!state)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDC_PROPERTIES_PREVIOUS:
            Step(window, state, -1);
            return TRUE;
        case IDC_PROPERTIES_NEXT:
            Step(window, state, 1);
            return TRUE;
        case IDC_PROPERTIES_COPY:
            CopyAll(window, state);
            return TRUE;
        case IDOK:
        case IDCANCEL:
            DestroyWindow(window);
            return TRUE;
        }
        return FALSE;
    case WM_SIZE:
        if (state) {
            state->Anchors.Resize();
            FitPages(window);
        }
        return FALSE;
    case WM_GETMINMAXINFO:
        if (state)
            state->Anchors.GetMinTrackSize(reinterpret_cast<MINMAXINFO*>(lParam));
        return FALSE;
    case WM_DESTROY:
        if (state)
            OnDestroy(window, state);
        return FALSE;
    }
    return FALSE;
}

}  // namespace

void ShowRowProperties(HWND owner, HWND list)
{
    int focused = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    TLogEntry* entry = GetRowEntry(list, focused);
    TLogRows* rows = LogRowsOf(list);
    if (!entry || !rows) {
        ShowMessageBox(owner, BoxError, IDS_NO_ITEM_SELECTED);
        return;
    }
    rows->Follow(entry);
    if (Window) {
        TPropertiesWindow* state = StateOf(Window);
        state->List = list;
        state->Rows = rows;
        ShowFollowed(Window, state);
        ShowWindow(Window, SW_SHOW);
        SetActiveWindow(Window);
        return;
    }
    void* block = HeapAllocZero(sizeof(TPropertiesWindow));
    if (!block)
        return;
    auto* state = new (block) TPropertiesWindow{};
    state->List = list;
    state->Rows = rows;
    Window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROPERTIES), owner, WindowProcedure,
                                reinterpret_cast<LPARAM>(state));
    if (!Window) {
        rows->Follow(nullptr);
        state->~TPropertiesWindow();
        HeapRelease(state);
        return;
    }
    ShowWindow(Window, SW_SHOW);
}

HWND RowPropertiesWindow()
{
    return Window;
}

bool IsRowPropertiesMessage(MSG* message)
{
    return Window && IsDialogMessageW(Window, message);
}
