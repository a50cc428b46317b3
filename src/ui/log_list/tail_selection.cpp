#include "ui/log_list/tail_selection.h"

#include <commctrl.h>

namespace {

void SetState(HWND list, int row, UINT state, UINT mask)
{
    LVITEMW item{};
    item.stateMask = mask;
    item.state = state;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

}  // namespace

void RememberTailSelection(HWND list, const TLogRows& rows, TTailSelection& kept)
{
    size_t count = rows.Count();
    kept.First = count > OrderWindowRows ? count - OrderWindowRows : 0;
    kept.SelectedCount = 0;
    kept.Focused = -1;
    kept.FocusedEntry = nullptr;
    int focused = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    if (focused >= 0 && static_cast<size_t>(focused) >= kept.First && static_cast<size_t>(focused) < count) {
        kept.Focused = focused;
        kept.FocusedEntry = rows.At(static_cast<size_t>(focused));
    }
    int row = static_cast<int>(kept.First) - 1;
    while (kept.SelectedCount < OrderWindowRows) {
        row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED));
        if (row < 0 || static_cast<size_t>(row) >= count)
            break;
        kept.SelectedRows[kept.SelectedCount] = row;
        kept.SelectedEntries[kept.SelectedCount++] = rows.At(static_cast<size_t>(row));
    }
}

void RestoreTailSelection(HWND list, const TLogRows& rows, const TTailSelection& kept)
{
    if (!kept.SelectedCount && !kept.FocusedEntry)
        return;
    for (size_t i = 0; i < kept.SelectedCount; ++i)
        SetState(list, kept.SelectedRows[i], 0, LVIS_SELECTED);
    // The kept entries stand in the same order as before, among new rows.
    size_t next = 0;
    for (size_t row = kept.First; row < rows.Count(); ++row) {
        TLogEntry* entry = rows.At(row);
        if (entry == kept.FocusedEntry) {
            SetState(list, static_cast<int>(row), LVIS_FOCUSED, LVIS_FOCUSED);
            SendMessageW(list, LVM_SETSELECTIONMARK, 0, static_cast<LPARAM>(row));
        }
        if (next < kept.SelectedCount && entry == kept.SelectedEntries[next]) {
            SetState(list, static_cast<int>(row), LVIS_SELECTED, LVIS_SELECTED);
            ++next;
        }
    }
}
