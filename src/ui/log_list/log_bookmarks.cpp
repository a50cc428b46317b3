#include "ui/log_list/log_bookmarks.h"

#include <commctrl.h>

#include "log/log_entry.h"
#include "ui/log_list/log_view_rows.h"

namespace {

int NextRow(HWND list, int after, UINT flags)
{
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(after), flags));
}

void SetRowState(HWND list, int row, UINT state, UINT mask)
{
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

}  // namespace

bool ToggleBookmarks(HWND list)
{
    bool allMarked = true;
    bool any = false;
    for (int row = NextRow(list, -1, LVNI_SELECTED); row >= 0; row = NextRow(list, row, LVNI_SELECTED))
        if (const TLogEntry* entry = GetRowEntry(list, row)) {
            any = true;
            allMarked &= (entry->Marks & EntryBookmarked) != 0;
        }
    if (!any)
        return false;
    for (int row = NextRow(list, -1, LVNI_SELECTED); row >= 0; row = NextRow(list, row, LVNI_SELECTED))
        if (TLogEntry* entry = GetRowEntry(list, row))
            entry->Marks = static_cast<uint8_t>(allMarked ? entry->Marks & ~EntryBookmarked
                                                          : entry->Marks | EntryBookmarked);
    InvalidateRect(list, nullptr, FALSE);
    return true;
}

bool GoToBookmark(HWND list, bool forward)
{
    TLogRows* rows = LogRowsOf(list);
    if (!rows)
        return false;
    long long count = static_cast<long long>(rows->Count());
    long long focused = NextRow(list, -1, LVNI_FOCUSED);
    long long row = focused < 0 ? (forward ? 0 : count - 1) : focused + (forward ? 1 : -1);
    for (; row >= 0 && row < count; row += forward ? 1 : -1)
        if (rows->At(static_cast<size_t>(row))->Marks & EntryBookmarked)
            break;
    if (row < 0 || row >= count)
        return false;
    // The selection is taken off its rows one by one: clearing all at once costs a
    // step for every row held.
    for (int selected = NextRow(list, -1, LVNI_SELECTED); selected >= 0; selected = NextRow(list, selected, LVNI_SELECTED))
        SetRowState(list, selected, 0, LVIS_SELECTED);
    int target = static_cast<int>(row);
    SetRowState(list, target, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, target);
    SendMessageW(list, LVM_ENSUREVISIBLE, target, FALSE);
    return true;
}
