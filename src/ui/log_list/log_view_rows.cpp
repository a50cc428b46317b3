#include "ui/log_list/log_view_rows.h"

#include <commctrl.h>
#include <climits>
#include <new>

#include "base/heap.h"

namespace {

// Log lists alive at once: the main window has one; tests may make a few.
constexpr size_t MaxLogLists = 16;

struct TLogListRecord {
    HWND List;  // null: a free slot
    TLogRows* Rows;
    WNDPROC BaseProc;
    HFONT OwnedFont;
};

// Used on the user-interface thread only.
TLogListRecord LogLists[MaxLogLists];
// The slot found last: nearly every question is about the same list.
size_t LastFound;

TLogListRecord* RecordOf(HWND list)
{
    if (!list)
        return nullptr;
    if (LogLists[LastFound].List == list)
        return &LogLists[LastFound];
    for (size_t slot = 0; slot < MaxLogLists; ++slot)
        if (LogLists[slot].List == list) {
            LastFound = slot;
            return &LogLists[slot];
        }
    return nullptr;
}

}  // namespace

bool AttachLogRows(HWND list)
{
    if (!list || RecordOf(list))
        return false;
    TLogListRecord* free = nullptr;
    for (TLogListRecord& record : LogLists)
        if (!record.List) {
            free = &record;
            break;
        }
    if (!free)
        return false;
    void* block = HeapAllocZero(sizeof(TLogRows));
    if (!block)
        return false;
    *free = {list, new (block) TLogRows, nullptr, nullptr};
    return true;
}

void DetachLogRows(HWND list)
{
    TLogListRecord* record = RecordOf(list);
    if (!record)
        return;
    TLogRows* rows = record->Rows;
    HFONT font = record->OwnedFont;
    *record = {};
    rows->~TLogRows();
    HeapRelease(rows);
    if (font)
        DeleteObject(font);
}

TLogRows* LogRowsOf(HWND list)
{
    TLogListRecord* record = RecordOf(list);
    return record ? record->Rows : nullptr;
}

TLogEntry* GetRowEntry(HWND list, int row)
{
    TLogRows* rows = LogRowsOf(list);
    if (!rows || row < 0 || static_cast<size_t>(row) >= rows->Count())
        return nullptr;
    return rows->At(static_cast<size_t>(row));
}

void SyncRowCount(HWND list, bool keepView)
{
    TLogRows* rows = LogRowsOf(list);
    size_t count = rows ? rows->Count() : 0;
    // The control counts rows in an int.
    if (count > INT_MAX)
        count = INT_MAX;
    SendMessageW(list, LVM_SETITEMCOUNT, count, keepView ? LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL : 0);
}

void ResetRowCount(HWND list)
{
    // An owner-data list drops its rows and selection ranges in one step here; item
    // -1 would visit every row, and lowering the count alone keeps the ranges.
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    SyncRowCount(list, false);
}

WNDPROC LogListBaseProc(HWND list)
{
    TLogListRecord* record = RecordOf(list);
    return record ? record->BaseProc : nullptr;
}

void SetLogListBaseProc(HWND list, WNDPROC base)
{
    if (TLogListRecord* record = RecordOf(list))
        record->BaseProc = base;
}

void SetLogListFont(HWND list, HFONT font, bool redraw)
{
    TLogListRecord* record = RecordOf(list);
    if (!record || !IsWindow(list)) {
        DeleteObject(font);
        return;
    }
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
    if (record->OwnedFont && record->OwnedFont != font)
        DeleteObject(record->OwnedFont);
    record->OwnedFont = font;
}
