#include "ui/dialogs/manual_crash_dialog.h"

#include "base/heap.h"
#include "res/resource.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/message_box.h"

namespace {

// A value that cannot be read counts as off.
bool ManualCrashEnabled()
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ManualCrashKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD value = 0, type = 0, bytes = sizeof(value);
    LSTATUS status = RegQueryValueExW(key, ManualCrashValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_DWORD && bytes == sizeof(value) && value != 0;
}

// Off is written as 0, never by deleting the value.
DWORD StoreManualCrash(bool enabled)
{
    HKEY key;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, ManualCrashKey, 0, KEY_SET_VALUE, &key);
    if (status != ERROR_SUCCESS)
        return static_cast<DWORD>(status);
    DWORD value = enabled ? 1 : 0;
    status = RegSetValueExW(key, ManualCrashValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
    return static_cast<DWORD>(status);
}

void OnOk(HWND dialog)
{
    DWORD error = StoreManualCrash(IsDlgButtonChecked(dialog, IDC_CRASH_ENABLE) == BST_CHECKED);
    if (error == 0) {
        EndDialog(dialog, IDOK);
        return;
    }
    wchar_t* errorText = GetErrorText(error);
    ShowMessageBox(dialog, BoxError, IDS_MANUAL_CRASH_NOT_SAVED, errorText ? errorText : L"");
    HeapRelease(errorText);
}

INT_PTR CALLBACK ManualCrashProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    UINT notification, id;
    if (message == WM_INITDIALOG) {
        SetDialogIcon(dialog, IDI_VANTREL);
        SetBoldFont(dialog, IDC_CRASH_ENABLE, 13);
        SetBoldFont(dialog, IDC_CRASH_DISABLE, 13);
        CheckDlgButton(dialog, ManualCrashEnabled() ? IDC_CRASH_ENABLE : IDC_CRASH_DISABLE, BST_CHECKED);
        return TRUE;
    }
    if (!DecodeCommand(message, wParam, &notification, &id) || notification != 0)
        return FALSE;
    if (id == IDOK) {
        OnOk(dialog);
        return TRUE;
    }
    if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

INT_PTR ShowManualCrashDialog(HWND owner)
{
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MANUAL_CRASH), owner, ManualCrashProc, 0);
}
