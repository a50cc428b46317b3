#include "ui/log_list/log_tooltip.h"

#include <cwchar>

#include "base/heap.h"
#include "base/text_format.h"
#include "base/window_messages.h"
#include "capture/capture_interface.h"
#include "format/request_tooltips.h"
#include "log/process_list.h"
#include "res/resource.h"
#include "ui/log_list/log_cells.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/main_window/main_window_data.h"
#include "ui/toolkit/text_helpers.h"

namespace {

constexpr size_t TipCapacity = 1024;

// The cell description being sent to the main window, while it is being sent.
const LVITEMW* PendingCellTip = nullptr;

struct TLogToolTip {
    HWND Window;
    HFONT Font;
    wchar_t* Text;  // allocated once for the life of the list
    POINT Stored;
    bool TimerRunning;
};

TLogToolTip Tip;

TTTOOLINFOW ToolOf(HWND list)
{
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = list;
    tool.uId = 1;
    return tool;
}

bool Shown()
{
    return Tip.Window && IsWindowVisible(Tip.Window);
}

void Deactivate(HWND list)
{
    TTTOOLINFOW tool = ToolOf(list);
    SendMessageW(Tip.Window, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
}

bool CursorOverList(HWND list, POINT cursor)
{
    HWND under = WindowFromPoint(cursor);
    if (Tip.Window && under == Tip.Window)
        return true;
    if (under != list)
        return false;
    POINT client = cursor;
    ScreenToClient(list, &client);
    RECT rect;
    GetClientRect(list, &rect);
    return PtInRect(&rect, client) != FALSE;
}

// Keeps the shown tip inside the list's client rectangle.
void KeepInside(HWND list)
{
    RECT tip, client;
    GetWindowRect(Tip.Window, &tip);
    GetClientRect(list, &client);
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&client), 2);
    int x = tip.left, y = tip.top;
    if (tip.right > client.right)
        x -= tip.right - client.right + 1;
    if (tip.bottom > client.bottom)
        y -= tip.bottom - client.bottom + 1;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    if (x != tip.left || y != tip.top)
        SetWindowPos(Tip.Window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FillTipText(HWND list, NMTTDISPINFOW* info)
{
    Tip.Text[0] = L'\0';
    POINT cursor;
    GetCursorPos(&cursor);
    LVHITTESTINFO hit{};
    hit.pt = cursor;
    ScreenToClient(list, &hit.pt);
    if (SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) >= 0 && hit.iItem >= 0 &&
        hit.iSubItem >= 0) {
        LVITEMW cell{};
        cell.mask = LVIF_TEXT | LVIF_PARAM;
        cell.iItem = hit.iItem;
        cell.iSubItem = hit.iSubItem;
        cell.pszText = Tip.Text;
        cell.cchTextMax = static_cast<int>(TipCapacity);
        SendMessageW(list, LVM_GETITEMTEXTW, hit.iItem, reinterpret_cast<LPARAM>(&cell));
        cell.lParam = reinterpret_cast<LPARAM>(GetRowEntry(list, hit.iItem));
        cell.pszText = Tip.Text;
        cell.cchTextMax = static_cast<int>(TipCapacity);
        PendingCellTip = &cell;
        SendProgramMessage(GetParent(list), WMU_GET_CELL_TIP, 0, reinterpret_cast<LPARAM>(&cell));
        PendingCellTip = nullptr;
    }
    info->lpszText = Tip.Text[0] ? Tip.Text : nullptr;
}

}  // namespace

bool OnLogToolTipNotify(HWND list, NMHDR* header)
{
    if (!header || !Tip.Window || header->hwndFrom != Tip.Window || header->code != TTN_GETDISPINFOW || !Tip.Text)
        return false;
    FillTipText(list, reinterpret_cast<NMTTDISPINFOW*>(header));
    return true;
}

void CreateLogToolTip(HWND list)
{
    Tip = {};
    Tip.Text = static_cast<wchar_t*>(HeapAllocZero(TipCapacity * sizeof(wchar_t)));
    Tip.Window = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, list, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (!Tip.Window)
        return;
    TTTOOLINFOW tool = ToolOf(list);
    tool.uFlags = TTF_TRACK | TTF_ABSOLUTE | TTF_TRANSPARENT;
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(Tip.Window, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    Tip.Font = CreateFontW(14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_TT_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Courier New");
    SendMessageW(Tip.Window, WM_SETFONT, reinterpret_cast<WPARAM>(Tip.Font), FALSE);
    RECT client;
    GetClientRect(list, &client);
    SendMessageW(Tip.Window, TTM_SETMAXTIPWIDTH, 0, client.right - client.left);
}

void StartLogToolTipTimer(HWND list)
{
    if (!Tip.TimerRunning)
        Tip.TimerRunning = SetTimer(list, ListToolTipTimerId, 1000, nullptr) != 0;
}

void DestroyLogToolTip(HWND list)
{
    if (Tip.TimerRunning)
        KillTimer(list, ListToolTipTimerId);
    if (Tip.Window)
        DestroyWindow(Tip.Window);
    if (Tip.Font)
        DeleteObject(Tip.Font);
    HeapRelease(Tip.Text);
    Tip = {};
}

void OnLogToolTipTimer(HWND list)
{
    if (!Tip.Window || !Tip.Text)
        return;
    POINT cursor;
    GetCursorPos(&cursor);
    bool over = CursorOverList(list, cursor);
    if (over && !Shown()) {
        TTTOOLINFOW tool = ToolOf(list);
        SendMessageW(Tip.Window, TTM_TRACKPOSITION, 0, MAKELPARAM(cursor.x + 16, cursor.y));
        SendMessageW(Tip.Window, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
        if (Shown())
            KeepInside(list);
        return;
    }
    if (Shown() && (!over || cursor.x != Tip.Stored.x || cursor.y != Tip.Stored.y))
        Deactivate(list);
    Tip.Stored = cursor;
}

void OnLogListMouseMove(HWND list)
{
    POINT cursor;
    GetCursorPos(&cursor);
    if (Shown() && (cursor.x != Tip.Stored.x || cursor.y != Tip.Stored.y))
        Deactivate(list);
    Tip.Stored = cursor;
}

void OnLogListWheel(HWND list)
{
    POINT origin = {0, 0};
    ClientToScreen(list, &origin);
    if (Shown() && (origin.x != Tip.Stored.x || origin.y != Tip.Stored.y))
        Deactivate(list);
    Tip.Stored = origin;
}

void HideLogToolTip()
{
    if (Shown())
        ShowWindow(Tip.Window, SW_HIDE);
}

bool IsPendingCellTip(LPARAM cell)
{
    return PendingCellTip && cell == reinterpret_cast<LPARAM>(PendingCellTip);
}

bool GetCellToolTipText(LVITEMW* cell)
{
    auto* entry = reinterpret_cast<const TLogEntry*>(cell->lParam);
    if (!entry || !cell->pszText || cell->cchTextMax <= 0)
        return false;
    wchar_t* text = cell->pszText;
    size_t capacity = static_cast<size_t>(cell->cchTextMax);
    switch (cell->iSubItem) {
    case ColumnProcess: {
        int length = LoadAndFormat(text, capacity, IDS_PROCESS_ID, static_cast<unsigned>(entry->ProcessId));
        ProcessList.Lock(true);
        if (TProcessEntry* process = ProcessList.OfEntry(*entry)) {
            wchar_t line[ProcessPathUnits + 16];
            LoadAndFormat(line, ProcessPathUnits + 16, IDS_EXE_PATH, process->ImagePath);
            FormatText(text + length, capacity - static_cast<size_t>(length), L"\r\n%s", line);
        }
        ProcessList.Unlock();
        return true;
    }
    case ColumnRequest:
        if (entry->Kind != 1)
            return false;
        DescribeRequest(*entry, text, capacity);
        return true;
    case ColumnIrpFlags:
        if (entry->IrpFlags == LogMarker32)
            return false;
        DescribeIrpFlags(entry->IrpFlags, text, capacity);
        return true;
    case ColumnTopLevelIrp:
        if (entry->TopLevelIrp == LogMarker64)
            return false;
        DescribeTopLevelIrp(entry->TopLevelIrp, text, capacity);
        return true;
    case ColumnFsContext:
        if (entry->FsContext == 0 || entry->FsContext == LogMarker64)
            return false;
        DescribeFcb(entry->FcbHeader, text, capacity);
        return true;
    case ColumnFileObjectFlags:
        if (entry->FileObjectFlags == LogMarker32)
            return false;
        DescribeFileObjectFlags(entry->FileObjectFlags, text, capacity);
        return true;
    case ColumnSop:
        if (entry->SectionObjectPointer == 0 || entry->SectionObjectPointer == LogMarker64)
            return false;
        DescribeSectionPointers(entry->SectionPointers, text, capacity);
        return true;
    case ColumnMoreInfo:
        if (!CaptureInterface && DescribedByRunningBackend(*entry))
            return false;
        FormatEntryMoreInfo(*entry, CaptureInterface, text, capacity, false);
        return true;
    }
    return false;
}
