#include "ui/dialogs/vant_options_dialog.h"

#include <commctrl.h>

#include "capture/active_driver.h"
#include "drivers/driver_option_keys.h"
#include "drivers/registry_values.h"
#include "kernel/legacy/vant_protocol.h"
#include "res/resource.h"
#include "ui/toolkit/count_field.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/message_box.h"
#include "ui/toolkit/text_helpers.h"

namespace {

constexpr DWORD DefaultStart = SERVICE_DEMAND_START;
constexpr DWORD DefaultMaxRecords = 10000;
constexpr DWORD DefaultMaxNames = 1000;
constexpr DWORD AttachOnDemand = 1;
// The driver attaches to every volume unless the key says otherwise: an absent
// "AttachMode" reads as that.
constexpr DWORD AttachAll = 2;
constexpr DWORD DefaultAttachMode = AttachAll;

struct TVantOptions {
    DWORD Start;
    DWORD MaxRecords;
    DWORD MaxNames;
    DWORD AttachMode;
    DWORD LogNewVolumes;
    DWORD CaptureStacks;
};

TVantOptions ReadOptions()
{
    TVantOptions options = {DefaultStart, DefaultMaxRecords, DefaultMaxNames, DefaultAttachMode, 0,
                            DefaultCaptureStacks};
    HKEY key;
    if (OpenOptionsKey(VantOptionsKey, false, &key) != 0)
        return options;
    options.Start = ReadRegistryDword(key, L"Start", DefaultStart);
    options.MaxRecords = ReadRegistryDword(key, L"MaxRecords", DefaultMaxRecords);
    options.MaxNames = ReadRegistryDword(key, L"MaxNames", DefaultMaxNames);
    options.AttachMode = ReadRegistryDword(key, L"AttachMode", DefaultAttachMode);
    options.LogNewVolumes = ReadRegistryDword(key, L"LogNewVolumes", 0);
    options.CaptureStacks = ReadRegistryDword(key, CaptureStacksValue, DefaultCaptureStacks);
    RegCloseKey(key);
    return options;
}

void OnInit(HWND dialog)
{
    SetDialogIcon(dialog, IDI_VANTREL);
    FillFromDlgInit(dialog, MAKEINTRESOURCEW(IDD_VANT_OPTIONS));
    TVantOptions options = ReadOptions();
    // A start type the list does not hold selects nothing.
    SendDlgItemMessageW(dialog, IDC_VANT_START, CB_SETCURSEL, options.Start <= 3 ? options.Start : WPARAM(-1), 0);
    SetCountField(dialog, IDC_MAX_RECORDS, IDC_MAX_RECORDS_SPIN, options.MaxRecords, VANT_MAX_RECORDS_LIMIT);
    SetCountField(dialog, IDC_MAX_NAMES, IDC_MAX_NAMES_SPIN, options.MaxNames, VANT_MAX_NAMES_LIMIT);
    // The counts are kept as typed; what the driver really holds at once is its pool ceiling.
    wchar_t ceiling[256];
    if (LoadAndFormat(ceiling, 256, IDS_VANT_POOL_CEILING, static_cast<unsigned>(VANT_POOL_CEILING_ENTRIES)) > 0)
        SetDlgItemTextW(dialog, IDC_VANT_POOL_CEILING, ceiling);
    // The driver attaches by itself only with mode 2; any other value means on demand.
    CheckRadio(dialog, IDC_ATTACH_ON_DEMAND, options.AttachMode == AttachAll ? 1 : 0);
    CheckDlgButton(dialog, IDC_LOG_NEW_VOLUMES, options.LogNewVolumes ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_CAPTURE_STACKS, options.CaptureStacks ? BST_CHECKED : BST_UNCHECKED);
    // What the box showed, so that OK tells the driver only of a change.
    SetWindowLongPtrW(dialog, DWLP_USER, options.CaptureStacks ? BST_CHECKED : BST_UNCHECKED);
}

// Writes what the dialog shows; a value without a choice (no start type, no radio
// button) keeps the stored one. False when a value could not be written.
bool WriteOptions(HKEY key, HWND dialog, uint32_t maxRecords, uint32_t maxNames)
{
    DWORD failed = 0;
    LRESULT start = SendDlgItemMessageW(dialog, IDC_VANT_START, CB_GETCURSEL, 0, 0);
    if (start >= 0 && start <= 3)
        failed |= WriteRegistryDword(key, L"Start", static_cast<DWORD>(start));
    failed |= WriteRegistryDword(key, L"MaxRecords", maxRecords);
    failed |= WriteRegistryDword(key, L"MaxNames", maxNames);
    int attach = GetCheckedRadio(dialog, IDC_ATTACH_ON_DEMAND);
    if (attach >= 0)
        failed |= WriteRegistryDword(key, L"AttachMode", static_cast<DWORD>(attach) + AttachOnDemand);
    failed |= WriteRegistryDword(key, L"LogNewVolumes",
                                 IsDlgButtonChecked(dialog, IDC_LOG_NEW_VOLUMES) == BST_CHECKED ? 1 : 0);
    failed |= WriteRegistryDword(key, CaptureStacksValue,
                                 IsDlgButtonChecked(dialog, IDC_CAPTURE_STACKS) == BST_CHECKED ? 1 : 0);
    return failed == 0;
}

void OnOk(HWND dialog)
{
    uint32_t maxRecords, maxNames;
    // The driver keeps no more records or names than its limits: a larger count is
    // refused, never stored as another number.
    if (!ReadCountField(dialog, IDC_MAX_RECORDS, VANT_MAX_RECORDS_LIMIT, &maxRecords) ||
        !ReadCountField(dialog, IDC_MAX_NAMES, VANT_MAX_NAMES_LIMIT, &maxNames))
        return;
    HKEY key;
    if (OpenOptionsKey(VantOptionsKey, true, &key) != 0) {
        ShowMessageBox(dialog, BoxError, IDS_OPTIONS_NOT_APPLIED);
        return;
    }
    bool written = WriteOptions(key, dialog, maxRecords, maxNames);
    RegCloseKey(key);
    if (!written) {
        ShowMessageBox(dialog, BoxError, IDS_OPTIONS_NOT_APPLIED);
        return;
    }
    // Only a running legacy driver takes these counts and the stacks' switch now; any other driver finds
    // them in the key at its next start.
    if (TXSpyInterface* driver = ConnectedDriver(L"Vant")) {
        UINT stacks = IsDlgButtonChecked(dialog, IDC_CAPTURE_STACKS);
        bool stacksChanged = static_cast<LONG_PTR>(stacks) != GetWindowLongPtrW(dialog, DWLP_USER);
        if (driver->SetOptions(maxRecords, maxNames) != 0 ||
            (stacksChanged && driver->SetCaptureStacks(stacks == BST_CHECKED) != 0)) {
            ShowMessageBox(dialog, BoxError, IDS_OPTIONS_NOT_APPLIED);
            return;
        }
    }
    EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK VantOptionsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        OnInit(dialog);
        return TRUE;
    }
    UINT notification, id;
    if (!DecodeCommand(message, wParam, &notification, &id) || notification != BN_CLICKED)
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

INT_PTR ShowVantOptions(HWND owner)
{
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_VANT_OPTIONS), owner, VantOptionsProc, 0);
}
