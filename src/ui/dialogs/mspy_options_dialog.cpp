#include "ui/dialogs/mspy_options_dialog.h"

#include "base/resource_string.h"
#include "capture/active_driver.h"
#include "drivers/driver_option_keys.h"
#include "drivers/registry_values.h"
#include "kernel/minifilter/mspy_protocol.h"
#include "res/resource.h"
#include "ui/toolkit/count_field.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/message_box.h"

namespace {

constexpr DWORD DefaultMaxRecords = 10000;
// The most records the minifilter keeps at once, whatever it is asked.
constexpr uint32_t MSpyRecordsLimit = MSPY_MAX_RECORDS_LIMIT;
// FLT_FILE_NAME_QUERY_DEFAULT to FLT_FILE_NAME_QUERY_ALWAYS_ALLOW_CACHE_LOOKUP, in
// the order of the combo box's items.
constexpr uint32_t MethodStep = 0x100;
constexpr uint32_t MethodCount = 4;
constexpr DWORD DefaultMethod = 4 * MethodStep;

bool IsMethod(uint32_t method)
{
    return method % MethodStep == 0 && method >= MethodStep && method <= MethodCount * MethodStep;
}

void ShowDescription(HWND dialog, uint32_t method)
{
    wchar_t text[512];
    CopyResourceText(NameQueryDescription(method), text, 512);
    SetDlgItemTextW(dialog, IDC_NAME_QUERY_TEXT, text);
}

// The selected item's method, 0 when none is selected.
uint32_t SelectedMethod(HWND dialog)
{
    LRESULT selection = SendDlgItemMessageW(dialog, IDC_NAME_QUERY_METHOD, CB_GETCURSEL, 0, 0);
    if (selection < 0 || selection >= static_cast<LRESULT>(MethodCount))
        return 0;
    return static_cast<uint32_t>(selection + 1) * MethodStep;
}

void OnInit(HWND dialog)
{
    SetDialogIcon(dialog, IDI_VANTREL);
    FillFromDlgInit(dialog, MAKEINTRESOURCEW(IDD_MSPY_OPTIONS));
    DWORD maxRecords = DefaultMaxRecords;
    DWORD method = DefaultMethod;
    DWORD stacks = DefaultCaptureStacks;
    HKEY key;
    if (OpenOptionsKey(MSpyOptionsKey, false, &key) == 0) {
        maxRecords = ReadRegistryDword(key, L"MaxRecords", DefaultMaxRecords);
        method = ReadRegistryDword(key, L"NameQueryMethod", DefaultMethod);
        stacks = ReadRegistryDword(key, CaptureStacksValue, DefaultCaptureStacks);
        RegCloseKey(key);
    }
    CheckDlgButton(dialog, IDC_CAPTURE_STACKS, stacks ? BST_CHECKED : BST_UNCHECKED);
    // What the box showed, so that OK tells the driver only of a change.
    SetWindowLongPtrW(dialog, DWLP_USER, stacks ? BST_CHECKED : BST_UNCHECKED);
    SetCountField(dialog, IDC_MAX_RECORDS, IDC_MAX_RECORDS_SPIN, maxRecords, MSpyRecordsLimit);
    // Only one of the four methods selects an item; anything else selects none.
    WPARAM selection = IsMethod(method) ? method / MethodStep - 1 : WPARAM(-1);
    SendDlgItemMessageW(dialog, IDC_NAME_QUERY_METHOD, CB_SETCURSEL, selection, 0);
    ShowDescription(dialog, method);
}

void OnOk(HWND dialog)
{
    uint32_t maxRecords;
    if (!ReadCountField(dialog, IDC_MAX_RECORDS, MSpyRecordsLimit, &maxRecords))
        return;
    uint32_t method = SelectedMethod(dialog);
    HKEY key;
    if (OpenOptionsKey(MSpyOptionsKey, true, &key) != 0) {
        ShowMessageBox(dialog, BoxError, IDS_OPTIONS_NOT_APPLIED);
        return;
    }
    DWORD failed = WriteRegistryDword(key, L"MaxRecords", maxRecords);
    // Without a selection the stored method stays as it is.
    if (method != 0)
        failed |= WriteRegistryDword(key, L"NameQueryMethod", method);
    failed |= WriteRegistryDword(key, CaptureStacksValue,
                                 IsDlgButtonChecked(dialog, IDC_CAPTURE_STACKS) == BST_CHECKED ? 1 : 0);
    RegCloseKey(key);
    if (failed != 0) {
        ShowMessageBox(dialog, BoxError, IDS_OPTIONS_NOT_APPLIED);
        return;
    }
    // Only a running minifilter takes these values now; another driver would read
    // the allowance as its own and has no name query method.
    if (TXSpyInterface* driver = ConnectedDriver(L"MSpy")) {
        DWORD result = driver->SetOptions(maxRecords, 0);
        if (result == 0 && method != 0)
            result = driver->SetNameQueryMethod(method);
        UINT stacks = IsDlgButtonChecked(dialog, IDC_CAPTURE_STACKS);
        if (result == 0 && static_cast<LONG_PTR>(stacks) != GetWindowLongPtrW(dialog, DWLP_USER))
            result = driver->SetCaptureStacks(stacks == BST_CHECKED);
        if (result != 0) {
            ShowMessageBox(dialog, BoxError, IDS_OPTIONS_NOT_APPLIED);
            return;
        }
    }
    EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK MSpyOptionsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        OnInit(dialog);
        return TRUE;
    }
    UINT notification, id;
    if (!DecodeCommand(message, wParam, &notification, &id))
        return FALSE;
    if (id == IDC_NAME_QUERY_METHOD && notification == CBN_SELCHANGE) {
        ShowDescription(dialog, SelectedMethod(dialog));
        return TRUE;
    }
    if (notification != BN_CLICKED)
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

uint32_t NameQueryDescription(uint32_t method)
{
    return IsMethod(method) ? IDS_NAME_QUERY_DEFAULT + method / MethodStep - 1 : IDS_NAME_QUERY_OTHER;
}

INT_PTR ShowMSpyOptions(HWND owner)
{
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MSPY_OPTIONS), owner, MSpyOptionsProc, 0);
}
