#include "ui/log_list/log_view_filter.h"

#include <commctrl.h>

#include "base/heap.h"
#include "log/entry_filter.h"
#include "ui/log_list/log_display_rules.h"
#include "res/resource.h"
#include "ui/log_list/log_tooltip.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/toolkit/message_box.h"

namespace {

// The rows the user had selected and focused, by entry: the list keeps its selection
// by position, and the positions change with the view.
struct TSelectionCopy {
    TLogEntry** Selected;  // in row order
    size_t Count;
    TLogEntry* Focused;
};

void SetRowState(HWND list, int row, UINT state, UINT mask)
{
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

int NextRow(HWND list, int after, UINT flags)
{
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(after), flags));
}

// Copies the selection and the focus by entry and takes them off their rows: the rows
// are cleared one by one, since clearing the whole list at once costs a step for
// every row held.
bool RememberAndClearSelection(HWND list, TSelectionCopy& copy)
{
    copy = {};
    int focused = NextRow(list, -1, LVNI_FOCUSED);
    copy.Focused = GetRowEntry(list, focused);
    size_t selected = static_cast<size_t>(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0));
    if (selected) {
        copy.Selected = static_cast<TLogEntry**>(HeapAllocZero(selected * sizeof(TLogEntry*)));
        if (!copy.Selected)
            return false;
    }
    for (int row = NextRow(list, -1, LVNI_SELECTED); row >= 0 && copy.Count < selected;
         row = NextRow(list, row, LVNI_SELECTED)) {
        if (TLogEntry* entry = GetRowEntry(list, row))
            copy.Selected[copy.Count++] = entry;
        SetRowState(list, row, 0, LVIS_SELECTED);
    }
    if (focused >= 0)
        SetRowState(list, focused, 0, LVIS_FOCUSED);
    return true;
}

// Selected rows still shown stay selected. The focus stays on its row when that is
// shown, else it goes to the next row shown behind it (or the last row); that row is
// also selected when no selected row is left in view.
void RestoreSelection(HWND list, TLogRows& rows, TSelectionCopy& copy)
{
    SyncRowCount(list, false);
    bool anySelected = false;
    if (copy.Count) {
        auto* places = static_cast<TViewPlace*>(HeapAllocZero(copy.Count * sizeof(TViewPlace)));
        if (places) {
            rows.Locate(copy.Selected, copy.Count, places);
            for (size_t index = 0; index < copy.Count; ++index)
                if (places[index].Shown) {
                    SetRowState(list, static_cast<int>(places[index].Row), LVIS_SELECTED, LVIS_SELECTED);
                    anySelected = true;
                }
            HeapRelease(places);
        }
    }
    size_t count = rows.Count();
    if (!copy.Focused || count == 0)
        return;
    TViewPlace focus;
    rows.Locate(&copy.Focused, 1, &focus);
    int row = static_cast<int>(focus.Row < count ? focus.Row : count - 1);
    UINT state = LVIS_FOCUSED | (anySelected ? 0 : LVIS_SELECTED);
    SetRowState(list, row, state, state);
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, row);
    SendMessageW(list, LVM_ENSUREVISIBLE, row, FALSE);
}

// Changes the view with `change`, keeping the user's place.
template <typename TChange>
bool ChangeView(HWND list, TChange change)
{
    TLogRows* rows = LogRowsOf(list);
    if (!rows)
        return true;
    TSelectionCopy copy;
    if (!RememberAndClearSelection(list, copy))
        return false;
    bool changed = change(*rows);
    if (changed)
        HideLogToolTip();
    // Unchanged, the same rows get their selection back.
    RestoreSelection(list, *rows, copy);
    InvalidateRect(list, nullptr, TRUE);
    HeapRelease(copy.Selected);
    return changed;
}

// What the view follows: the request filters once applied to the log, and the
// display rules (from the start, and again once applied) until "show all".
bool RequestFiltersInView;
bool DisplayRulesInView = true;

}  // namespace

void ResetLogViewState()
{
    RequestFiltersInView = false;
    DisplayRulesInView = true;
}

void ApplyFiltersToLog(HWND owner, HWND list, bool fastIoAsIrp)
{
    RequestFiltersInView = true;
    DisplayRulesInView = true;
    if (!ChangeView(list, [fastIoAsIrp](TLogRows& rows) {
            return FilterLogRows(rows, fastIoAsIrp) && HideRowsByDisplayRules(rows);
        }))
        ShowMessageBox(owner, BoxError, IDS_FILTER_LOG_NO_MEMORY);
}

void ApplyDisplayRulesToLog(HWND owner, HWND list, bool fastIoAsIrp)
{
    DisplayRulesInView = true;
    if (!ChangeView(list, [fastIoAsIrp](TLogRows& rows) {
            if (RequestFiltersInView)
                return FilterLogRows(rows, fastIoAsIrp) && HideRowsByDisplayRules(rows);
            if (RulesHideRows(DisplayRules))
                return ShowRowsByDisplayRules(rows);
            rows.ShowAll();
            return true;
        }))
        ShowMessageBox(owner, BoxError, IDS_FILTER_LOG_NO_MEMORY);
}

void ShowAllLogRows(HWND list)
{
    RequestFiltersInView = false;
    DisplayRulesInView = false;
    ChangeView(list, [](TLogRows& rows) {
        if (!rows.IsFiltered())
            return false;
        rows.ShowAll();
        return true;
    });
}

void ChangeLogRows(HWND owner, HWND list, TLogRows::TKeep keep, void* context, bool hideMore)
{
    bool done = ChangeView(list, [=](TLogRows& rows) {
        return hideMore ? rows.HideMore(keep, context) : rows.ShowOnly(keep, context);
    });
    if (!done)
        ShowMessageBox(owner, BoxError, IDS_FILTER_LOG_NO_MEMORY);
}

bool NewRowsFollowDisplayRules(TLogRows& rows)
{
    if (!DisplayRulesInView || !RulesHideRows(DisplayRules))
        return false;
    // A view of every row (a fresh or cleared list) becomes a filtered one: new rows
    // may be hidden. False when memory for it ran out: the rows are then all shown.
    return rows.IsFiltered() || rows.ShowOnly([](const TLogEntry&, void*) { return true; }, nullptr);
}

bool ShowOnlyLogRows(HWND list, TLogRows::TKeep keep, void* context)
{
    return ChangeView(list, [keep, context](TLogRows& rows) { return rows.HideMore(keep, context); });
}
