#include "ui/log_list/log_view_rows.h"

#include <commctrl.h>
#include <climits>
#include <new>

#include "base/heap.h"

namespace {

constexpr const wchar_t* RowsProperty = L"VantrelLogRows";

}  // namespace

bool AttachLogRows(HWND list)
{
    void* block = HeapAllocZero(sizeof(TLogRows));
    if (!block)
        return false;
    auto* rows = new (block) TLogRows;
    if (!SetPropW(list, RowsProperty, rows)) {
        rows->~TLogRows();
        HeapRelease(block);
        return false;
    }
    return true;
}

void DetachLogRows(HWND list)
{
    auto* rows = static_cast<TLogRows*>(RemovePropW(list, RowsProperty));
    if (!rows)
        return;
    rows->~TLogRows();
    HeapRelease(rows);
}

TLogRows* LogRowsOf(HWND list)
{
    return list ? static_cast<TLogRows*>(GetPropW(list, RowsProperty)) : nullptr;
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
