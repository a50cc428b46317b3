#include "ui/dialogs/request_filter_dialog.h"

#include <commctrl.h>
#include <prsht.h>

#include "capture/capture_interface.h"
#include "capture/create_capture_interface.h"
#include "config/settings.h"
#include "log/filter_settings.h"
#include "res/resource.h"
#include "ui/dialogs/request_filter_pages.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/tab_pages.h"

namespace {

// "FilterType": 1 the legacy driver with its Fast I/O, 2 and 3 the minifilter drivers.
constexpr int32_t FilterTypeLegacy = 1;
constexpr int32_t FilterTypeMinifilter = 2;
constexpr int32_t FilterTypeFileTrace = 3;
constexpr int SeparatorHeight = 3;

bool HasTransactions()
{
    TXSpyInterface* capture = CaptureInterface;
    return capture && (capture->Features & FeatureTransactions);
}

PROPSHEETPAGEW Page(int templateId, DLGPROC procedure)
{
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof(page);
    page.hInstance = GetModuleHandleW(nullptr);
    page.pszTemplate = MAKEINTRESOURCEW(templateId);
    page.pfnDlgProc = procedure;
    return page;
}

void CreatePages(HWND dialog)
{
    PROPSHEETPAGEW pages[2] = {Page(IDD_LEGACY_IRP_PAGE, LegacyIrpPageProc)};
    UINT count = 1;
    int32_t type = static_cast<int32_t>(DriverOfFilterType(Settings.FilterType));
    if (type == FilterTypeLegacy)
        pages[count++] = Page(IDD_FASTIO_PAGE, FastIoPageProc);
    else if (type == FilterTypeMinifilter || type == FilterTypeFileTrace)
        pages[count++] = Page(IDD_MINIFILTER_PAGE, MinifilterPageProc);

    PROPSHEETHEADERW header{};
    header.dwSize = sizeof(header);
    header.dwFlags = PSH_NOCONTEXTHELP | PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_USEICONID;
    header.hwndParent = dialog;
    header.hInstance = GetModuleHandleW(nullptr);
    header.nPages = count;
    header.nStartPage = 0;
    header.ppsp = pages;
    TabPagesCreate(GetDlgItem(dialog, IDC_FILTER_TABS), &header);
}

void OnInitDialog(HWND dialog)
{
    SetDialogIcon(dialog, IDI_VANTREL);
    CreatePages(dialog);

    HWND separator = GetDlgItem(dialog, IDC_FILTER_SEPARATOR);
    RECT rect;
    GetWindowRect(separator, &rect);
    SetWindowPos(separator, nullptr, 0, 0, rect.right - rect.left, SeparatorHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    CheckDlgButton(dialog, IDC_INCLUDE_IRPS, FilterSettings.IncludeIrps ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_INCLUDE_FASTIO, FilterSettings.IncludeFastIo ? BST_CHECKED : BST_UNCHECKED);
    if (HasTransactions())
        CheckDlgButton(dialog, IDC_INCLUDE_KTM, FilterSettings.IncludeKtm ? BST_CHECKED : BST_UNCHECKED);
    else
        EnableWindow(GetDlgItem(dialog, IDC_INCLUDE_KTM), FALSE);
}

uint32_t BoxValue(HWND dialog, int id)
{
    HWND box = GetDlgItem(dialog, id);
    return box && IsWindowEnabled(box) && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

INT_PTR CALLBACK RequestFilterProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND tab = GetDlgItem(dialog, IDC_FILTER_TABS);
    // The host passes OK and Cancel on to the pages and answers the tab's own notices.
    if (message != WM_INITDIALOG && tab && TabPagesOnMessage(tab, message, wParam, lParam))
        return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog);
        BeginTabPageKeys(GetDlgItem(dialog, IDC_FILTER_TABS));
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        if (LOWORD(wParam) == IDOK) {
            FilterSettings.IncludeIrps = BoxValue(dialog, IDC_INCLUDE_IRPS);
            FilterSettings.IncludeFastIo = BoxValue(dialog, IDC_INCLUDE_FASTIO);
            FilterSettings.IncludeKtm = BoxValue(dialog, IDC_INCLUDE_KTM);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        EndTabPageKeys();
        // The tab control does not own the image list the host gave it.
        if (HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessageW(tab, TCM_GETIMAGELIST, 0, 0))) {
            SendMessageW(tab, TCM_SETIMAGELIST, 0, 0);
            ImageList_Destroy(images);
        }
        return FALSE;
    }
    return FALSE;
}

}  // namespace

INT_PTR RequestFilterDialog(HWND owner)
{
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_REQUEST_FILTER), owner,
                           RequestFilterProc, 0);
}
