#include "ui/dialogs/about_dialog.h"

#include "base/text_format.h"
#include "capture/capture_interface.h"
#include "res/resource.h"
#include "ui/dialogs/command_line_help_dialog.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/hyperlinks.h"
#include "ui/toolkit/path_helpers.h"
#include "ui/toolkit/text_helpers.h"

namespace {

// Label 109's template text is the format; the program's four numbers come first.
void ShowVersions(HWND dialog)
{
    uint32_t program[2] = {0, 0};
    uint32_t driver[2] = {0, 0};
    GetFileVersion(nullptr, program);
    wchar_t driverPath[MAX_PATH];
    GetActiveDriverPath(driverPath, MAX_PATH);
    if (driverPath[0] != L'\0')
        GetFileVersion(driverPath, driver);
    SetWindowTextRc(GetDlgItem(dialog, IDC_ABOUT_VERSIONS), 0, HIWORD(program[1]), LOWORD(program[1]),
                    HIWORD(program[0]), LOWORD(program[0]), HIWORD(driver[1]), LOWORD(driver[1]),
                    HIWORD(driver[0]), LOWORD(driver[0]));
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    UINT notification, id;
    switch (message) {
    case WM_INITDIALOG:
        SetDialogIcon(dialog, IDI_VANTREL);
        ShowVersions(dialog);
        MakeHyperlink(dialog, IDC_ABOUT_DOCUMENTATION_LINK, false);
        MakeHyperlink(dialog, IDC_ABOUT_DRIVER_KIT_LINK, false);
        return TRUE;
    case WM_DRAWITEM:
        return DrawHyperlink(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), false);
    }
    if (!DecodeCommand(message, wParam, &notification, &id) || notification != 0)
        return FALSE;
    // The documentation ships inside the program: no address can go dead.
    if (id == IDC_ABOUT_DOCUMENTATION_LINK) {
        ShowHelpTextDialog(dialog, IDR_USER_GUIDE, CP_UTF8, IDS_USER_GUIDE_CAPTION);
        return TRUE;
    }
    if (id == IDC_ABOUT_DRIVER_KIT_LINK)
        return OpenHyperlink(GetDlgItem(dialog, static_cast<int>(id)));
    if (id == IDOK || id == IDCANCEL) {
        EndDialog(dialog, id);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void GetActiveDriverPath(wchar_t* path, size_t capacity)
{
    path[0] = L'\0';
    TXSpyInterface* capture = CaptureInterface;
    if (!capture || !capture->ServiceName || !capture->ServiceName[0])
        return;
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    if (FormatText(path, capacity, L"%s\\Drivers\\%s.sys", system, capture->ServiceName) < 0)
        path[0] = L'\0';
}

void ShowAboutDialog(HWND owner)
{
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), owner, AboutProc, 0);
}
