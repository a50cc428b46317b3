#include "ui/dialogs/attach_by_name_dialog.h"

#include "res/resource.h"
#include "ui/dialogs/attach_list.h"
#include "ui/toolkit/dialog_helpers.h"

namespace {

// The five device names of the dialog's initialisation data.
void FillDefaultNames(HWND dialog)
{
    FillFromDlgInit(dialog, MAKEINTRESOURCEW(IDD_ATTACH_BY_NAME));
}

void OnInit(HWND dialog, wchar_t* name)
{
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(name));
    SetDialogIcon(dialog, IDI_VANTREL);
    HWND combo = GetDlgItem(dialog, IDC_ATTACH_NAME);
    if (!LoadAttachList(combo))
        FillDefaultNames(dialog);
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

void OnOk(HWND dialog)
{
    auto* name = reinterpret_cast<wchar_t*>(GetWindowLongPtrW(dialog, DWLP_USER));
    HWND combo = GetDlgItem(dialog, IDC_ATTACH_NAME);
    GetWindowTextW(combo, name, static_cast<int>(AttachNameCapacity));
    SaveAttachList(combo);
    EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK AttachByNameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    UINT notification, id;
    if (message == WM_INITDIALOG) {
        OnInit(dialog, reinterpret_cast<wchar_t*>(lParam));
        return TRUE;
    }
    if (!DecodeCommand(message, wParam, &notification, &id) || notification != 0)
        return FALSE;
    switch (id) {
    case IDC_ATTACH_RESET_LIST:
        // The list goes back to the five names; nothing is saved before OK.
        SendDlgItemMessageW(dialog, IDC_ATTACH_NAME, CB_RESETCONTENT, 0, 0);
        FillDefaultNames(dialog);
        return TRUE;
    case IDOK:
        OnOk(dialog);
        return TRUE;
    case IDCANCEL:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

INT_PTR ShowAttachByNameDialog(HWND owner, wchar_t* name)
{
    name[0] = L'\0';
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ATTACH_BY_NAME), owner, AttachByNameProc,
                           reinterpret_cast<LPARAM>(name));
}
