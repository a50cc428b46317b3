#include "ui/dialogs/choose_driver_dialog.h"

#include "capture/create_capture_interface.h"
#include "config/settings.h"
#include "config/startup_state.h"
#include "res/resource.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/message_box.h"
#include "ui/toolkit/text_helpers.h"

namespace {

struct TDriverChoice {
    int Radio;
    int Description;
    uint32_t FilterType;
    uint32_t AvailableBit;
};

constexpr TDriverChoice Choices[] = {
    {IDC_DRIVER_LEGACY, IDC_DRIVER_LEGACY_TEXT, DriverLegacy, AvailableLegacy},
    {IDC_DRIVER_MINIFILTER, IDC_DRIVER_MINIFILTER_TEXT, DriverMinifilter, AvailableMinifilter},
    {IDC_DRIVER_FILETRACE, IDC_DRIVER_FILETRACE_TEXT, DriverFileTrace, AvailableFileTrace},
};

// The driver's name in label 1083's format, by the driver that runs.
const wchar_t* CurrentDriverName(uint32_t driver)
{
    switch (driver) {
    case DriverLegacy:
        return L"Vantrel";
    case DriverMinifilter:
        return L"MSpy";
    case DriverFileTrace:
        return L"FileTrace";
    }
    return nullptr;
}

void OnInit(HWND dialog)
{
    SetDialogIcon(dialog, IDI_VANTREL);
    uint32_t running = DriverOfFilterType(Settings.FilterType);
    // A start only to read a log file runs no driver at all.
    if (const wchar_t* name = ReadingOnly ? L"no" : CurrentDriverName(running))
        SetWindowTextRc(GetDlgItem(dialog, IDC_DRIVER_CURRENT), 0, name);
    for (const TDriverChoice& choice : Choices) {
        SetBoldFont(dialog, choice.Radio, 13);
        bool available = (AvailableDrivers & choice.AvailableBit) != 0;
        if (!available)
            EnableDlgItems(dialog, FALSE, choice.Radio, choice.Description, 0);
        else if (choice.FilterType == running)
            CheckDlgButton(dialog, choice.Radio, BST_CHECKED);
    }
}

void OnOk(HWND dialog)
{
    uint32_t chosen = 0;
    for (const TDriverChoice& choice : Choices)
        if (IsDlgButtonChecked(dialog, choice.Radio) == BST_CHECKED)
            chosen = choice.FilterType;
    // The driver that runs chosen again changes nothing, whatever value stands for it.
    if (chosen != 0 && chosen != DriverOfFilterType(Settings.FilterType)) {
        Settings.FilterType = static_cast<int32_t>(chosen);
        if (ShowMessageBox(dialog, BoxQuestion, IDS_RESTART_QUESTION) == IDYES)
            RestartRequested = true;
    }
    EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK ChooseDriverProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    UINT notification, id;
    if (message == WM_INITDIALOG) {
        OnInit(dialog);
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

INT_PTR ShowChooseDriverDialog(HWND owner)
{
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CHOOSE_DRIVER), owner, ChooseDriverProc, 0);
}
