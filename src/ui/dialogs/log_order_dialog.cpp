#include "ui/dialogs/log_order_dialog.h"

#include "config/settings.h"
#include "res/resource.h"
#include "ui/toolkit/dialog_helpers.h"

namespace {

constexpr int ChoiceFontHeight = 15;
constexpr int32_t SortByCompletion = 1;

INT_PTR CALLBACK LogOrderProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetDialogIcon(dialog, IDI_VANTREL);
        SetBoldFont(dialog, IDC_SORT_BY_CALL, ChoiceFontHeight);
        SetBoldFont(dialog, IDC_SORT_BY_COMPLETION, ChoiceFontHeight);
        // Any value but 1 is the call order.
        CheckRadioButton(dialog, IDC_SORT_BY_CALL, IDC_SORT_BY_COMPLETION,
                         Settings.SortOrder == SortByCompletion ? IDC_SORT_BY_COMPLETION : IDC_SORT_BY_CALL);
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        if (LOWORD(wParam) == IDOK) {
            Settings.SortOrder = IsDlgButtonChecked(dialog, IDC_SORT_BY_CALL) == BST_CHECKED ? 0 : SortByCompletion;
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

}  // namespace

INT_PTR LogOrderDialog(HWND owner)
{
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_LOG_ORDER), owner, LogOrderProc, 0);
}
