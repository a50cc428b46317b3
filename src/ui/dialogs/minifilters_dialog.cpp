#include "ui/dialogs/minifilters_dialog.h"

#include <commctrl.h>
#include <fltuserstructures.h>

#include "base/resource_string.h"
#include "capture/create_capture_interface.h"
#include "capture/optional_functions.h"
#include "config/startup_state.h"
#include "res/resource.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/message_box.h"

namespace {

constexpr DWORD InformationBytes = 1022;
constexpr int InstanceColumnWidth = 160;
constexpr int FilterColumnWidth = 90;
constexpr size_t NameCapacity = 512;

// One enumeration answer; aligned for the structures the library writes into it.
struct alignas(8) TInformation {
    BYTE Bytes[InformationBytes];
};

void AddColumn(HWND list, int index, uint32_t titleId, int width)
{
    wchar_t title[64];
    CopyResourceText(titleId, title, 64);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = title;
    column.cx = width;
    SendMessageW(list, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
}

int AddRow(HWND list, const wchar_t* text)
{
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<wchar_t*>(text);
    return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void SetCell(HWND list, int row, int column, const wchar_t* text)
{
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t*>(text);
    SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

// Copies `bytes` bytes of text at `offset` of an answer of `answerBytes` into `out`,
// as far as the answer really holds them.
void CopyName(const TInformation& answer, DWORD answerBytes, DWORD offset, DWORD bytes, wchar_t* out)
{
    out[0] = L'\0';
    if (answerBytes > InformationBytes)
        answerBytes = InformationBytes;
    if (offset > answerBytes || bytes > answerBytes - offset)
        return;
    size_t units = bytes / sizeof(wchar_t);
    if (units >= NameCapacity)
        units = NameCapacity - 1;
    memcpy(out, answer.Bytes + offset, units * sizeof(wchar_t));
    out[units] = L'\0';
}

void AddVolume(HWND list, const TInformation& answer, DWORD returned)
{
    const auto* basic = reinterpret_cast<const FILTER_VOLUME_BASIC_INFORMATION*>(answer.Bytes);
    wchar_t name[NameCapacity];
    CopyName(answer, returned, offsetof(FILTER_VOLUME_BASIC_INFORMATION, FilterVolumeName),
             basic->FilterVolumeNameLength, name);
    AddRow(list, name);
}

void ListVolumes(HWND list)
{
    TInformation answer;
    DWORD returned = 0;
    HANDLE find = INVALID_HANDLE_VALUE;
    if (FAILED(Optional.FilterVolumeFindFirst(FilterVolumeBasicInformation, answer.Bytes, InformationBytes, &returned,
                                              &find)))
        return;
    do
        AddVolume(list, answer, returned);
    while (SUCCEEDED(Optional.FilterVolumeFindNext(find, FilterVolumeBasicInformation, answer.Bytes, InformationBytes,
                                                   &returned)));
    Optional.FilterVolumeFindClose(find);
}

void AddInstance(HWND list, const TInformation& answer, DWORD returned)
{
    const auto* full = reinterpret_cast<const INSTANCE_FULL_INFORMATION*>(answer.Bytes);
    wchar_t name[NameCapacity];
    CopyName(answer, returned, full->InstanceNameBufferOffset, full->InstanceNameLength, name);
    int row = AddRow(list, name);
    if (row < 0)
        return;
    CopyName(answer, returned, full->FilterNameBufferOffset, full->FilterNameLength, name);
    SetCell(list, row, 1, name);
    CopyName(answer, returned, full->AltitudeBufferOffset, full->AltitudeLength, name);
    SetCell(list, row, 2, name);
}

void ListInstances(HWND dialog, int volumeRow)
{
    HWND list = GetDlgItem(dialog, IDC_FILTER_INSTANCES);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    wchar_t volume[NameCapacity] = L"";
    LVITEMW item{};
    item.pszText = volume;
    item.cchTextMax = NameCapacity;
    SendDlgItemMessageW(dialog, IDC_FILTER_VOLUMES, LVM_GETITEMTEXTW, volumeRow, reinterpret_cast<LPARAM>(&item));

    TInformation answer;
    DWORD returned = 0;
    HANDLE find = INVALID_HANDLE_VALUE;
    if (FAILED(Optional.FilterVolumeInstanceFindFirst(volume, InstanceFullInformation, answer.Bytes, InformationBytes,
                                                      &returned, &find))) {
        wchar_t none[32];
        CopyResourceText(IDS_NO_INSTANCES, none, 32);
        AddRow(list, none);
        return;
    }
    do
        AddInstance(list, answer, returned);
    while (SUCCEEDED(Optional.FilterVolumeInstanceFindNext(find, InstanceFullInformation, answer.Bytes,
                                                           InformationBytes, &returned)));
    Optional.FilterVolumeInstanceFindClose(find);
}

void OnInit(HWND dialog)
{
    SetDialogIcon(dialog, IDI_VANTREL);
    HWND volumes = GetDlgItem(dialog, IDC_FILTER_VOLUMES);
    HWND instances = GetDlgItem(dialog, IDC_FILTER_INSTANCES);
    SendMessageW(volumes, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    SendMessageW(instances, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    RECT client;
    GetClientRect(volumes, &client);
    AddColumn(volumes, 0, IDS_VOLUME_COLUMN, client.right - GetSystemMetrics(SM_CXVSCROLL));
    GetClientRect(instances, &client);
    AddColumn(instances, 0, IDS_INSTANCE_COLUMN, InstanceColumnWidth);
    AddColumn(instances, 1, IDS_FILTER_COLUMN, FilterColumnWidth);
    AddColumn(instances, 2, IDS_ALTITUDE_COLUMN,
              client.right - InstanceColumnWidth - FilterColumnWidth - GetSystemMetrics(SM_CXVSCROLL));
    ListVolumes(volumes);
}

INT_PTR CALLBACK MinifiltersProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInit(dialog);
        return TRUE;
    case WM_NOTIFY: {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        if (change->hdr.idFrom == IDC_FILTER_VOLUMES && change->hdr.code == LVN_ITEMCHANGED &&
            (change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED) && change->iItem >= 0)
            ListInstances(dialog, change->iItem);
        return FALSE;
    }
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

bool HasFilterManager()
{
    return (AvailableDrivers & AvailableMinifilter) && Optional.FilterVolumeFindFirst &&
           Optional.FilterVolumeFindNext && Optional.FilterVolumeFindClose && Optional.FilterVolumeInstanceFindFirst &&
           Optional.FilterVolumeInstanceFindNext && Optional.FilterVolumeInstanceFindClose;
}

}  // namespace

void ShowMinifilters(HWND owner)
{
    if (!HasFilterManager()) {
        ShowMessageBox(owner, BoxError, IDS_NO_FILTER_MANAGER);
        return;
    }
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MINIFILTERS), owner, MinifiltersProc, 0);
}
