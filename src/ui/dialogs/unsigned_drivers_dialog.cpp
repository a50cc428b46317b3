#include "ui/dialogs/unsigned_drivers_dialog.h"

#include "capture/create_capture_interface.h"
#include "config/settings.h"
#include "config/startup_state.h"
#include "config/unattended.h"
#include "drivers/driver_signing.h"
#include "drivers/privileges.h"
#include "res/resource.h"
#include "ui/main_window/service_stop.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/message_box.h"
#include "ui/toolkit/text_helpers.h"

namespace {

constexpr int RadioIds[] = {IDC_SIGNING_FILETRACE, IDC_SIGNING_ENABLE, IDC_SIGNING_JUST_RUN, IDC_SIGNING_EXIT};
constexpr int ChoiceFileTrace = 0;
constexpr int ChoiceEnable = 1;
constexpr int ChoiceJustRun = 2;
constexpr int ChoiceExit = 3;
constexpr DWORD RestartTimeoutSeconds = 30;

bool IsRadio(UINT id)
{
    for (int radio : RadioIds)
        if (static_cast<UINT>(radio) == id)
            return true;
    return false;
}

// Switches test signing on and, when asked, restarts the computer. True ends the dialog.
bool EnableTestSigning(HWND dialog)
{
    SetWindowTextRc(GetDlgItem(dialog, IDC_SIGNING_PROGRESS), IDS_CONFIGURING_SIGNING);
    DWORD error = IsUserAdministrator() ? RunBcdedit() : ERROR_ACCESS_DENIED;
    if (error != 0) {
        ShowMessageBox(dialog, BoxError, IDS_BCDEDIT_FAILED, error);
        return false;
    }
    if (IsDlgButtonChecked(dialog, IDC_SIGNING_RESTART) != BST_CHECKED)
        return true;
    error = EnablePrivilege(SE_SHUTDOWN_NAME);
    if (error == 0) {
        wchar_t message[512];
        LoadAndFormat(message, 512, IDS_RESTART_INITIATED);
        if (InitiateSystemShutdownW(nullptr, message, RestartTimeoutSeconds, FALSE, TRUE))
            return true;
        error = GetLastError();
    }
    ShowMessageBox(dialog, BoxError, IDS_SHUTDOWN_FAILED, error);
    return false;
}

void OnOk(HWND dialog)
{
    switch (GetCheckedRadio(dialog, IDC_SIGNING_FILETRACE)) {
    case ChoiceFileTrace:
        Settings.FilterType = static_cast<int32_t>(DriverFileTrace);
        EndDialog(dialog, IDOK);
        break;
    case ChoiceEnable:
        // Once the boot configuration is changed the program ends; the change takes
        // effect at the next boot.
        if (EnableTestSigning(dialog))
            EndDialog(dialog, 0);
        break;
    case ChoiceJustRun:
        EndDialog(dialog, IDOK);
        break;
    case ChoiceExit:
        EndDialog(dialog, 0);
        break;
    }
}

INT_PTR CALLBACK UnsignedDriversProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    UINT notification, id;
    if (message == WM_INITDIALOG) {
        SetDialogIcon(dialog, IDI_VANTREL);
        for (int radio : RadioIds)
            SetBoldFont(dialog, radio, 13);
        CheckRadio(dialog, IDC_SIGNING_FILETRACE, -1);
        EnableDlgItems(dialog, FALSE, IDOK, IDC_SIGNING_RESTART, 0);
        return TRUE;
    }
    if (message == WMU_SERVICE_STOP) {
        // A stopping service ends the program here, as "Exit Vantrel" would.
        EndDialog(dialog, 0);
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
        return TRUE;
    }
    if (!DecodeCommand(message, wParam, &notification, &id) || notification != BN_CLICKED)
        return FALSE;
    if (IsRadio(id)) {
        EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
        EnableWindow(GetDlgItem(dialog, IDC_SIGNING_RESTART), id == IDC_SIGNING_ENABLE);
        return TRUE;
    }
    if (id == IDOK) {
        OnOk(dialog);
        return TRUE;
    }
    if (id == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

INT_PTR ShowUnsignedDriversDialog()
{
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UNSIGNED_DRIVERS), nullptr,
                           UnsignedDriversProc, 0);
}

bool CheckDriverSigning()
{
    if (OsVersion < 0x0600)
        return true;
    if (CurrentBootAllowsTestSigned())
        return true;
    // Nobody is there to choose: an unattended capture ends, saying why in its error file.
    if (IsUnattended()) {
        AppendUnattendedProblem(L"Unsigned drivers are not allowed on this system, and nobody was there to choose "
                                L"what to do: the capture did not start.");
        return false;
    }
    return ShowUnsignedDriversDialog() == IDOK;
}
