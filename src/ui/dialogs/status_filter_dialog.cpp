/*
 * Lets the user tick the completion statuses that the log filter accepts, as a list with one check
 * box per entry of StatusFilterNames. OnInitDialog turns the bits of FilterSettings.StatusFilter
 * into ticks, and OK turns the ticks back into bits through CheckedStatusBits. In between, changes
 * live only in the list, so Cancel leaves the setting as it was.
 */
#include "ui/dialogs/status_filter_dialog.h"

#include <commctrl.h>
#include <cstdint>

#include "format/name_tables.h"
#include "log/filter_settings.h"
#include "res/resource.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/list_helpers.h"

namespace {

constexpr uint32_t StringStatusTitle = 8;
// State image 1 is the unchecked box, 2 the checked one.
constexpr UINT UncheckedImage = 1;

// Changes the boxes only; the setting follows when OK is pressed.
void SetAllChecks(HWND list, bool checked)
{
    int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row)
        ListView_SetCheckState(list, row, checked);
}

void OnInitDialog(HWND dialog)
{
    SetDialogIcon(dialog, IDI_VANTREL);
    HWND list = GetDlgItem(dialog, IDC_CHOICE_LIST);
    const TListColumnDef columns[] = {{StringStatusTitle, -1}, {0, 0}};
    ListViewInsertColumns(list, columns);
    // The check box style comes before the rows, because the boxes are state images that the list
    // creates with this style and ticks need them.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    // The table ends at an entry whose value is 0. Each row carries its status bits as the item's
    // parameter, so reading the ticks back needs neither the table nor the row order.
    for (const TFlagName* status = StatusFilterNames; status->Value; ++status) {
        int row = ListViewAppendItem(list, -1, status->Name, static_cast<LPARAM>(status->Value));
        if (row >= 0)
            ListView_SetCheckState(list, row, (FilterSettings.StatusFilter & status->Value) != 0);
    }
}

// Builds the mask from nothing but the rows, so a bit in the old setting that has no row is
// dropped on OK.
uint32_t CheckedStatusBits(HWND list)
{
    uint32_t bits = 0;
    int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        UINT state = static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK));
        // The state image index sits in bits 12 to 15: 0x2000 shifted by 12 gives 2, a ticked row,
        // and 0x1000 gives 1, which adds nothing.
        if ((state & LVIS_STATEIMAGEMASK) >> 12 != UncheckedImage)
            bits |= static_cast<uint32_t>(ListViewGetParam(list, row));
    }
    return bits;
}

INT_PTR CALLBACK StatusFilterProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog);
        return TRUE;
    case WM_COMMAND: {
        // BN_CLICKED is 0, so Enter and Esc, which the dialog manager sends as IDOK and IDCANCEL
        // with a zero high word, pass this test too.
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        HWND list = GetDlgItem(dialog, IDC_CHOICE_LIST);
        switch (LOWORD(wParam)) {
        case IDC_SELECT_ALL:
            SetAllChecks(list, true);
            return TRUE;
        case IDC_CLEAR_ALL:
            SetAllChecks(list, false);
            return TRUE;
        case IDOK:
            FilterSettings.StatusFilter = CheckedStatusBits(list);
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    }
    return FALSE;
}

}  // namespace

INT_PTR StatusFilterDialog(HWND owner)
{
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_STATUS_FILTER), owner,
                           StatusFilterProc, 0);
}
