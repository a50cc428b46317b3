#include "ui/log_list/log_list_view.h"

#include <climits>
#include <cwchar>

#include "base/heap.h"
#include "base/resource_string.h"
#include "base/text_format.h"
#include "base/window_messages.h"
#include "config/log_columns.h"
#include "config/settings.h"
#include "log/log_list.h"
#include "res/resource.h"
#include "ui/log_list/auto_scroll.h"
#include "ui/log_list/column_fit.h"
#include "ui/log_list/column_scale.h"
#include "ui/log_list/log_cells.h"
#include "ui/log_list/log_display_rules.h"
#include "ui/log_list/log_row_commands.h"
#include "ui/log_list/log_tooltip.h"
#include "ui/log_list/log_view_filter.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/row_command_states.h"
#include "ui/log_list/row_typing.h"
#include "ui/log_list/tail_selection.h"
#include "ui/main_window/main_commands.h"
#include "ui/main_window/main_window.h"
#include "ui/toolkit/message_box.h"

namespace {

int RowCount(HWND list)
{
    return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

int PointerWidth(HWND list)
{
    HDC dc = GetDC(list);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
    wchar_t text[24];
    int length = FormatText(text, 24, L"%016llX", ~0ull);
    SIZE size = {};
    GetTextExtentPoint32W(dc, text, length, &size);
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    return size.cx + 8;
}

void InsertColumns(HWND list)
{
    int pointerWidth = PointerWidth(list);
    for (uint32_t index = 0; index < LogColumnCount; ++index) {
        TColumnInfo& info = LogColumns[index];
        if (info.Width == -1)
            info.Width = ColumnStoredWidth(pointerWidth);
        wchar_t title[256];
        CopyResourceText(info.TitleId, title, 256);
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = ColumnPixels(info.Width);
        column.pszText = title;
        column.iSubItem = static_cast<int>(index);
        SendMessageW(list, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
    }
}

int ColumnWidth(HWND list, uint32_t index)
{
    return static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, index, 0));
}

void SetColumnWidth(HWND list, uint32_t index, int width)
{
    SendMessageW(list, LVM_SETCOLUMNWIDTH, index, MAKELPARAM(width, 0));
}

}  // namespace

void StoreColumnLayout(HWND list)
{
    for (uint32_t index = 0; index < LogColumnCount; ++index) {
        int width = ColumnWidth(list, index);
        if (width > 0)
            LogColumns[index].Width = ColumnStoredWidth(width);
    }
    int order[LogColumnCount];
    if (SendMessageW(list, LVM_GETCOLUMNORDERARRAY, LogColumnCount, reinterpret_cast<LPARAM>(order)) &&
        IsColumnOrder(order))
        for (uint32_t position = 0; position < LogColumnCount; ++position)
            LogColumnOrder[position] = order[position];
}

void ApplyColumnOrder(HWND list)
{
    if (!IsColumnOrder(LogColumnOrder))
        ResetColumnOrder();
    int order[LogColumnCount];
    for (uint32_t position = 0; position < LogColumnCount; ++position)
        order[position] = LogColumnOrder[position];
    SendMessageW(list, LVM_SETCOLUMNORDERARRAY, LogColumnCount, reinterpret_cast<LPARAM>(order));
    InvalidateRect(list, nullptr, TRUE);
}

namespace {

// The list's own window procedure, in front of the control's: one plain layer (a
// comctl32 subclass would look up a window property on every message).
LRESULT CALLBACK LogListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC base = LogListBaseProc(list);
    if (!base)
        return DefWindowProcW(list, message, wParam, lParam);
    if (IsForeignProgramMessage(message))
        return 0;
    switch (message) {
    case WMU_LIST_SETUP:
        // The stored width only: what the column gets when it is shown again.
        LogColumns[0].Width = 50;
        StartLogToolTipTimer(list);
        // A first start sizes the columns people read to what they hold.
        if (!ColumnWidthsSaved)
            FitColumnsToUsualContent(list);
        FitLastColumn(list);
        return 0;
    case WM_TIMER:
        if (wParam == ListToolTipTimerId) {
            OnLogToolTipTimer(list);
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        OnLogListMouseMove(list);
        break;
    case WM_NOTIFY: {
        // The tip asks its tool's window, the list, for its text.
        if (OnLogToolTipNotify(list, reinterpret_cast<NMHDR*>(lParam)))
            return 0;
        // The control's own fit of a column measures every row: with millions that
        // stops the window. The rows on screen are what the user looks at.
        auto* header = reinterpret_cast<NMHEADERW*>(lParam);
        if (header->hdr.code == HDN_DIVIDERDBLCLICKW || header->hdr.code == HDN_DIVIDERDBLCLICKA) {
            FitColumnToVisibleCells(list, header->iItem);
            return 0;
        }
        break;
    }
    case WM_MOUSEWHEEL:
        OnLogListWheel(list);
        break;
    case LVM_DELETEITEM:
    case LVM_DELETEALLITEMS:
        HideLogToolTip();
        break;
    case LVM_SETITEMCOUNT:
        // Rows went (a delete or a clear): a shown tip may describe one of them.
        if (!(lParam & LVSICF_NOINVALIDATEALL))
            HideLogToolTip();
        break;
    case WM_SETFONT: {
        // The widths follow the font: kept in the old font's measure, shown in the new.
        StoreColumnLayout(list);
        LRESULT result = CallWindowProcW(base, list, message, wParam, lParam);
        FollowListFont(list);
        ApplyVisibleColumns(list, static_cast<uint32_t>(Settings.Columns));
        return result;
    }
    case WM_DESTROY:
        StoreColumnLayout(list);
        DestroyLogToolTip(list);
        break;
    case WM_NCDESTROY: {
        LRESULT result = CallWindowProcW(base, list, message, wParam, lParam);
        SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(base));
        // The rows own their entries: they go with the list.
        DetachLogRows(list);
        return result;
    }
    }
    return CallWindowProcW(base, list, message, wParam, lParam);
}

// A-Z folded, nothing else.
bool SamePathText(const wchar_t* left, const wchar_t* right)
{
    for (;; ++left, ++right) {
        wchar_t a = *left, b = *right;
        if (a >= L'a' && a <= L'z')
            a = static_cast<wchar_t>(a - 32);
        if (b >= L'a' && b <= L'z')
            b = static_cast<wchar_t>(b - 32);
        if (a != b)
            return false;
        if (!a)
            return true;
    }
}

uint64_t RequestKey(const TLogEntry& entry)
{
    return (static_cast<uint64_t>(entry.Kind) << 16) | entry.MajorFunction;
}

int FocusedRow(HWND list)
{
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

void ShowContextMenu(TMainWindowData* data)
{
    HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_CONTEXT_MENU));
    if (!menu)
        return;
    HMENU popup = GetSubMenu(menu, 0);
    GreyRowCommands(popup, data->ListView);
    POINT cursor;
    GetCursorPos(&cursor);
    // The menu's loop may close the window and free `data`: only the handle is used after it.
    HWND window = data->MainWindow;
    AddCellRuleItems(popup, data->ListView, cursor);
    SetForegroundWindow(window);
    TrackPopupMenu(popup, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, window, nullptr);
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
}

}  // namespace

HWND CreateLogListView(HWND mainWindow)
{
    RECT client;
    GetClientRect(mainWindow, &client);
    HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                WS_CHILD | WS_VISIBLE | WS_VSCROLL | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER |
                                    LVS_OWNERDATA,
                                0, 0, client.right, client.bottom, mainWindow, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
    if (!list)
        return nullptr;
    ResetLogViewState();
    if (!AttachLogRows(list)) {
        DestroyWindow(list);
        return nullptr;
    }
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    BeginColumnScale(list);
    InsertColumns(list);
    ApplyColumnOrder(list);
    ApplyVisibleColumns(list, static_cast<uint32_t>(Settings.Columns));
    SetLogListBaseProc(list, reinterpret_cast<WNDPROC>(
                                 SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LogListProc))));
    CreateLogToolTip(list);
    PostMessageW(list, WMU_LIST_SETUP, 0, 0);
    return list;
}

void ApplyVisibleColumns(HWND list, uint32_t mask)
{
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    uint32_t visible = 0;
    for (uint32_t index = 0; index < LogColumnCount; ++index) {
        bool shown = (mask & LogColumns[index].Bit) != 0;
        SetColumnWidth(list, index, shown ? ColumnPixels(LogColumns[index].Width) : 0);
        if (shown)
            visible |= LogColumns[index].Bit;
    }
    FitLastColumn(list);
    Settings.Columns = static_cast<int32_t>(visible);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

void FitLastColumn(HWND list)
{
    RECT client;
    GetClientRect(list, &client);
    int available = client.right - client.left;
    if (!(GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL))
        available -= GetSystemMetrics(SM_CXVSCROLL);
    int total = 0, before = 0;
    int last = -1;
    for (uint32_t index = 0; index < LogColumnCount; ++index) {
        int width = ColumnWidth(list, index);
        if (width != 0) {
            last = static_cast<int>(index);
            before = total;
        }
        total += width;
    }
    if (last > 0 && total < available)
        SetColumnWidth(list, static_cast<uint32_t>(last), available - before);
}

void FillLogListView(TMainWindowData* data)
{
    if (data->FillDepth != 0)
        return;
    ++data->FillDepth;
    UpdateAutoScrollPause(data);
    HWND list = data->ListView;
    TLogRows* rows = LogRowsOf(list);
    size_t moved = 0;
    bool full = false;
    TTailSelection kept{};
    bool placedAbove = false;
    if (rows) {
        LARGE_INTEGER start, now, frequency;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        const LONGLONG budget = frequency.QuadPart * FillBudgetMilliseconds / 1000;
        bool byCall = Settings.SortOrder == 0;
        bool judged = NewRowsFollowDisplayRules(*rows);
        if (byCall)
            RememberTailSelection(list, *rows, kept);
        for (;;) {
            // Room for a batch first: an entry is taken only when its row is sure.
            if (rows->Count() + FillBatch > static_cast<size_t>(INT_MAX) || !rows->Reserve(FillBatch)) {
                full = true;
                break;
            }
            size_t batch = 0;
            for (; batch < FillBatch; ++batch) {
                TLogEntry* entry = LogList.TakeFirst();
                if (!entry)
                    break;
                entry->Number = data->NextNumber++;
                if (rows->Place(entry, byCall, !judged || DisplayRulesShow(*entry)) + 1 < rows->Count())
                    placedAbove = true;
            }
            moved += batch;
            if (batch < FillBatch)
                break;
            QueryPerformanceCounter(&now);
            if (now.QuadPart - start.QuadPart >= budget)
                break;
        }
    }
    uint64_t dropped = LogList.Dropped();
    if (full != data->LogFull || dropped != data->DroppedShown || (moved && rows->IsFiltered())) {
        data->LogFull = full;
        data->DroppedShown = dropped;
        RefreshMainTitle(data->MainWindow);
    }
    if (moved) {
        // Captured rows that no file holds yet: discarding them asks first.
        data->RowsUnsaved = true;
        SyncRowCount(list, true);
        if (placedAbove)
            RestoreTailSelection(list, *rows, kept);
        if (AutoScrollFollows(data)) {
            int count = RowCount(list);
            if (count > 0)
                SendMessageW(list, LVM_ENSUREVISIBLE, count - 1, FALSE);
        }
        InvalidateRect(list, nullptr, FALSE);
        UpdateWindow(list);
    }
    if (LogList.TakeProcessListChanged())
        PostMessageW(data->MainWindow, WMU_PROCESSES_CHANGED, 0, 0);
    --data->FillDepth;
}

bool HighlightMatches(uint32_t mode, uint64_t key, const TLogEntry& entry)
{
    switch (mode) {
    case IDM_HIGHLIGHT_PATH:
        return entry.Path[0] && SamePathText(entry.Path, reinterpret_cast<const wchar_t*>(key));
    case IDM_HIGHLIGHT_PROCESS:
        return EntryProcessKey(entry) == key;
    case IDM_HIGHLIGHT_REQUEST:
        return RequestKey(entry) == key;
    case IDM_HIGHLIGHT_FSCONTEXT:
        return entry.FsContext == key;
    }
    return false;
}

void EndHighlight(TMainWindowData* data)
{
    if (data->HighlightMode == IDM_HIGHLIGHT_PATH)
        HeapRelease(reinterpret_cast<void*>(data->HighlightKey));
    data->HighlightMode = 0;
    data->HighlightKey = 0;
}

void SetHighlight(TMainWindowData* data, uint32_t command)
{
    HWND list = data->ListView;
    if (command == IDM_HIGHLIGHT_CANCEL) {
        EndHighlight(data);
        InvalidateRect(list, nullptr, TRUE);
        return;
    }
    int row = FocusedRow(list);
    if (row < 0) {
        ShowMessageBox(data->MainWindow, BoxError, IDS_NO_ITEM_SELECTED);
        return;
    }
    EndHighlight(data);
    TLogEntry* entry = GetRowEntry(list, row);
    // Only a path highlight needs a path: the other keys exist on every row.
    if (entry && (command != IDM_HIGHLIGHT_PATH || entry->Path[0])) {
        switch (command) {
        case IDM_HIGHLIGHT_PATH: {
            size_t bytes = (wcslen(entry->Path) + 1) * sizeof(wchar_t);
            void* copy = HeapAllocZero(bytes);
            if (copy) {
                memcpy(copy, entry->Path, bytes);
                data->HighlightKey = reinterpret_cast<uint64_t>(copy);
                data->HighlightMode = command;
            }
            break;
        }
        case IDM_HIGHLIGHT_PROCESS:
            data->HighlightKey = EntryProcessKey(*entry);
            data->HighlightMode = command;
            break;
        case IDM_HIGHLIGHT_REQUEST:
            data->HighlightKey = RequestKey(*entry);
            data->HighlightMode = command;
            break;
        case IDM_HIGHLIGHT_FSCONTEXT:
            data->HighlightKey = entry->FsContext;
            data->HighlightMode = command;
            break;
        }
    }
    InvalidateRect(list, nullptr, TRUE);
}

void HighlightPath(TMainWindowData* data, const wchar_t* path)
{
    EndHighlight(data);
    size_t bytes = (wcslen(path) + 1) * sizeof(wchar_t);
    if (path[0]) {
        if (void* copy = HeapAllocZero(bytes)) {
            memcpy(copy, path, bytes);
            data->HighlightKey = reinterpret_cast<uint64_t>(copy);
            data->HighlightMode = IDM_HIGHLIGHT_PATH;
        }
    }
    InvalidateRect(data->ListView, nullptr, TRUE);
}

LRESULT OnLogCustomDraw(TMainWindowData* data, NMLVCUSTOMDRAW* draw)
{
    bool ruleColours = RulesHighlight(DisplayRules);
    if (data->HighlightMode == 0 && !ruleColours)
        return CDRF_DODEFAULT;
    if (draw->nmcd.dwDrawStage == CDDS_PREPAINT)
        return CDRF_NOTIFYITEMDRAW;
    if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        const TLogEntry* entry = GetRowEntry(draw->nmcd.hdr.hwndFrom, static_cast<int>(draw->nmcd.dwItemSpec));
        COLORREF colour;
        // The single highlight of related rows wins over the rules' colours.
        if (entry && data->HighlightMode && HighlightMatches(data->HighlightMode, data->HighlightKey, *entry))
            draw->clrTextBk = HighlightColor;
        else if (entry && ruleColours && DisplayRulesColour(*entry, &colour))
            draw->clrTextBk = colour;
    }
    return CDRF_DODEFAULT;
}

LRESULT OnLogListNotify(TMainWindowData* data, NMHDR* header, bool* handled)
{
    *handled = false;
    switch (header->code) {
    case LVN_GETDISPINFOW:
        // Cells are asked for while the list paints, also during its destruction.
        GetLogCellText(header->hwndFrom, &reinterpret_cast<NMLVDISPINFOW*>(header)->item);
        *handled = true;
        return 0;
    case LVN_ODFINDITEMW:
        *handled = true;
        return FindTypedRow(header->hwndFrom, *reinterpret_cast<NMLVFINDITEMW*>(header),
                            static_cast<uint32_t>(Settings.Columns));
    }
    if (!data)
        return 0;
    switch (header->code) {
    case NM_CUSTOMDRAW:
        *handled = true;
        return OnLogCustomDraw(data, reinterpret_cast<NMLVCUSTOMDRAW*>(header));
    case NM_RCLICK:
        ShowContextMenu(data);
        *handled = true;
        return 0;
    case NM_DBLCLK:
    case NM_RETURN:
        // A double click or Enter opens the row's folder; without a path, nothing.
        ExplorerJump(data->MainWindow, data->ListView, false);
        *handled = true;
        return 0;
    }
    return 0;
}

void GetLogCellText(HWND list, LVITEMW* item)
{
    TLogEntry* entry = GetRowEntry(list, item->iItem);
    if ((item->mask & LVIF_PARAM))
        item->lParam = reinterpret_cast<LPARAM>(entry);
    if (!(item->mask & LVIF_TEXT) || !item->pszText || item->cchTextMax <= 0)
        return;
    item->pszText[0] = L'\0';
    if (!entry || item->iSubItem < 0 || static_cast<uint32_t>(item->iSubItem) >= LogColumnCount)
        return;
    // The list asks for a row's cells one after another: one description serves them,
    // until a row goes and its entry's address may come back for another.
    static TEntryDescription described;
    static uint32_t generation;
    TLogRows* rows = LogRowsOf(list);
    if (rows->Generation() != generation) {
        generation = rows->Generation();
        described.Entry = nullptr;
    }
    // Process names are looked up afresh for what is painted.
    described.RememberedCount = 0;
    wchar_t scratch[CellScratchUnits];
    const wchar_t* text = LogCellText(*entry, static_cast<uint32_t>(item->iSubItem), described, scratch);
    size_t length = wcslen(text);
    size_t room = static_cast<size_t>(item->cchTextMax) - 1;
    // A bookmark's mark stands before the row's number, on the screen only.
    if (item->iSubItem == ColumnNumber && (entry->Marks & EntryBookmarked) && room > BookmarkMarkUnits + length) {
        wmemcpy(item->pszText, BookmarkMark, BookmarkMarkUnits);
        wmemcpy(item->pszText + BookmarkMarkUnits, text, length + 1);
        return;
    }
    if (length > room)
        length = room;
    wmemcpy(item->pszText, text, length);
    item->pszText[length] = L'\0';
}
