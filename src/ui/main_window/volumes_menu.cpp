#include "ui/main_window/volumes_menu.h"

#include <dbt.h>
#include <cwchar>

#include "base/heap.h"
#include "base/text_format.h"
#include "base/window_messages.h"
#include "capture/create_capture_interface.h"
#include "config/settings.h"
#include "format/name_format.h"
#include "log/device_name_map.h"
#include "res/resource.h"
#include "ui/main_window/balloon.h"
#include "ui/main_window/main_commands.h"
#include "ui/toolkit/message_box.h"

namespace {

constexpr UINT LanmanCommand = 41026;
constexpr UINT VolumeTickMilliseconds = 100;

void SetItemState(HMENU menu, UINT command, bool available, bool checked)
{
    EnableMenuItem(menu, command, MF_BYCOMMAND | (available ? MF_ENABLED : MF_GRAYED));
    CheckMenuItem(menu, command, MF_BYCOMMAND | (available && checked ? MF_CHECKED : MF_UNCHECKED));
}

bool ItemChecked(HMENU menu, UINT command)
{
    return (GetMenuState(menu, command, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

}  // namespace

void RebuildVolumesMenu(HWND window)
{
    TMainWindowData* data = GetMainWindowData(window);
    if (!data || !data->VolumesMenu)
        return;
    HMENU menu = data->VolumesMenu;
    while (GetMenuItemCount(menu) > data->VolumesFixedItems)
        DeleteMenu(menu, static_cast<UINT>(data->VolumesFixedItems), MF_BYPOSITION);

    TXSpyInterface* capture = CaptureInterface;
    uint32_t features = capture ? capture->Features : 0;
    bool controlDevices = (features & FeatureControlDevices) != 0;
    SetItemState(menu, IDM_CONTROL_DEVICES, controlDevices, controlDevices && capture->GetControlDevices());
    bool newVolumes = (features & FeatureNewVolumes) != 0;
    SetItemState(menu, IDM_NEWLY_MOUNTED, newVolumes, newVolumes && capture->GetNewVolumes());
    SetItemState(menu, IDM_ATTACH_BY_NAME, (features & FeatureAttachByName) != 0, false);
    SetItemState(menu, IDM_DRIVER_STATISTICS, (features & FeatureStatistics) != 0,
                 data->StatisticsWnd && IsWindowVisible(data->StatisticsWnd));

    DWORD drives = GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        if (!(drives & (1u << letter)))
            continue;
        wchar_t root[4] = {static_cast<wchar_t>(L'A' + letter), L':', L'\\', L'\0'};
        UINT type = GetDriveTypeW(root);
        if (type == DRIVE_REMOTE)
            continue;
        root[2] = L'\0';
        const wchar_t* typeName = GetDriveTypeName(type);
        wchar_t text[64];
        FormatText(text, 64, L"%s (%s)", root, typeName ? typeName : L"");
        AppendMenuW(menu, MF_STRING, IDM_VOLUME_FIRST + static_cast<UINT>(letter), text);
    }
    AppendMenuW(menu, MF_STRING, LanmanCommand, L"\\Device\\LanmanRedirector");
    if (capture)
        capture->FillVolumesMenu(menu);
}

bool AttachDevice(HWND window, const wchar_t* name, bool attach)
{
    TXSpyInterface* capture = CaptureInterface;
    if (!capture || !name)
        return GetMainWindowData(window) != nullptr;
    wchar_t device[MAX_PATH] = L"";
    wchar_t target[MAX_PATH] = L"";
    // "C:" names a drive, and so does a bare "C", as the help text's own example
    // "/attach:C" writes it.
    bool letter = (name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z');
    if (letter && (name[1] == L':' || name[1] == L'\0')) {
        device[0] = name[0];
        device[1] = L':';
        device[2] = L'\0';
        if (!QueryDosDeviceW(device, target, MAX_PATH - 1))
            target[0] = L'\0';
        target[MAX_PATH - 1] = L'\0';
    } else {
        FormatText(target, MAX_PATH, L"%s", name);
        FormatText(device, MAX_PATH, L"%s", name);
        if (!DeviceNameMap.Translate(device))
            device[0] = L'\0';
    }
    DWORD result = capture->AttachByName(device, target, attach);
    if (result == ErrorAttachedAllNetwork) {
        ShowBalloon(window, IDS_NOTIFICATION, IDS_ATTACHED_ALL_NETWORK);
    } else if (result == ErrorDetachedAllNetwork) {
        ShowBalloon(window, IDS_NOTIFICATION, IDS_DETACHED_ALL_NETWORK);
    } else if (result != 0) {
        wchar_t* errorText = GetErrorText(result);
        ShowMessageBox(window, BoxError, attach ? IDS_CANNOT_ATTACH : IDS_CANNOT_DETACH, target,
                       errorText ? errorText : L"");
        HeapRelease(errorText);
        // The box's message loop may have closed the window and freed its record.
        if (!GetMainWindowData(window))
            return false;
    }
    RebuildVolumesMenu(window);
    return true;
}

void ToggleVolumeItem(TMainWindowData* data, UINT command)
{
    wchar_t text[300];
    if (!GetMenuStringW(data->VolumesMenu, command, text, 300, MF_BYCOMMAND))
        return;
    // A drive's item carries its type after the name ("C: (DRIVE_FIXED)"); every other
    // item is a device name alone, which may hold blanks.
    if (text[0] && text[1] == L':')
        text[2] = L'\0';
    bool attached = ItemChecked(data->VolumesMenu, command);
    AttachDevice(data->MainWindow, text, !attached);
}

void ToggleAttachOption(TMainWindowData* data, UINT command)
{
    TXSpyInterface* capture = CaptureInterface;
    if (!capture)
        return;
    HMENU menu = data->VolumesMenu;
    bool on = !ItemChecked(menu, command);
    DWORD result = command == IDM_CONTROL_DEVICES ? capture->SetControlDevices(on) : capture->SetNewVolumes(on);
    if (result == 0)
        CheckMenuItem(menu, command, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    else if (result == ERROR_NOT_SUPPORTED)
        ShowMessageBox(data->MainWindow, BoxError, IDS_NOT_SUPPORTED);
    else if (result == ErrorAttachOptionRefused)
        ShowMessageBox(data->MainWindow, BoxError, IDS_ATTACH_ALL_DISABLED);
    else
        ShowMessageBox(data->MainWindow, BoxError,
                       command == IDM_CONTROL_DEVICES ? IDS_CONTROL_DEVICES_FAILED : IDS_NEW_VOLUMES_FAILED,
                       static_cast<unsigned>(result));
}

void OnDeviceChange(TMainWindowData* data, WPARAM event, LPARAM details)
{
    if (event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE) {
        auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(details);
        if (!header || header->dbch_devicetype != DBT_DEVTYP_VOLUME)
            return;
        if (CaptureInterface)
            CaptureInterface->OnVolumeChange(static_cast<uint32_t>(event));
        if (!data->VolumeTicker)
            PostMessageW(data->MainWindow, WMU_REFRESH_VOLUMES,
                         Settings.FilterType == static_cast<int32_t>(DriverMinifilter) ? 2000 : 1000, 0);
    } else if (event == DBT_DEVNODES_CHANGED && details == 0) {
        PostMessageW(data->MainWindow, WMU_REFRESH_VOLUMES, 1000, 0);
    }
}

void OnRefreshVolumes(TMainWindowData* data, uint32_t delay)
{
    if (delay != 0) {
        // A burst of device changes moves one deadline: one refresh at its end. A
        // timer of the window stands in for a waiting thread, so nothing outside
        // this thread ever reads the record.
        data->TickerDeadline = GetTickCount() + delay;
        if (!data->VolumeTicker)
            data->VolumeTicker = SetTimer(data->MainWindow, VolumeTimerId, VolumeTickMilliseconds, nullptr);
        return;
    }
    DeviceNameMap.RefreshLocked();
    RebuildVolumesMenu(data->MainWindow);
}

void OnVolumeTimer(TMainWindowData* data)
{
    if (static_cast<int32_t>(GetTickCount() - data->TickerDeadline) < 0)
        return;
    StopVolumeTimer(data);
    PostMessageW(data->MainWindow, WMU_REFRESH_VOLUMES, 0, 0);
}

void StopVolumeTimer(TMainWindowData* data)
{
    if (data->VolumeTicker)
        KillTimer(data->MainWindow, VolumeTimerId);
    data->VolumeTicker = 0;
}
