#include "ui/dialogs/boot_logging_dialog.h"

#include <commctrl.h>

#include "base/resource_string.h"
#include "base/text_format.h"
#include "capture/ftrace_events.h"
#include "capture/ftrace_interface.h"
#include "drivers/driver_option_keys.h"
#include "drivers/registry_values.h"
#include "res/resource.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/message_box.h"

namespace {

// FileTrace's providers as the boot-time session enables them; the per-drive one takes
// the drive mask as its enable flags.
struct TProvider {
    const GUID* Guid;
    DWORD EnableFlags;  // unused for the per-drive provider
};
const TProvider Providers[] = {
    {&FileTraceProvider1, 0xFFFFFFFF},
    {&FileTraceProvider2, 0xFFFFFFFF},
    {&FileTraceProvider3, 0x38},
    {&FileTracePerDriveProvider, 0},
};

constexpr DWORD BootStart = SERVICE_BOOT_START;
constexpr DWORD DemandStart = SERVICE_DEMAND_START;
constexpr size_t KeyCapacity = 256;
constexpr size_t GuidCapacity = 40;

DWORD SystemLogicalDrives()
{
    return GetLogicalDrives();
}

UINT SystemDriveType(const wchar_t* root)
{
    return GetDriveTypeW(root);
}

void AutoLoggerKey(wchar_t* path)
{
    FormatText(path, KeyCapacity, AutoLoggerKeyFormat, FileTraceSessionName);
}

// The AutoLogger key's subkey of `guid`.
void ProviderKey(const GUID& guid, wchar_t* path)
{
    wchar_t session[KeyCapacity], text[GuidCapacity];
    AutoLoggerKey(session);
    FormatGuidText(guid, text, GuidCapacity);
    FormatText(path, KeyCapacity, L"%s\\%s", session, text);
}

DWORD ReadDword(const wchar_t* path, const wchar_t* name, DWORD defaultValue)
{
    HKEY key;
    if (OpenOptionsKey(path, false, &key) != 0)
        return defaultValue;
    DWORD value = ReadRegistryDword(key, name, defaultValue);
    RegCloseKey(key);
    return value;
}

void AddDrives(HWND list, const TDriveProbe& probe, DWORD checkedDrives)
{
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    wchar_t title[64];
    CopyResourceText(IDS_DRIVES_TO_LOG, title, 64);
    column.pszText = title;
    RECT client;
    GetClientRect(list, &client);
    column.cx = client.right - GetSystemMetrics(SM_CXVSCROLL);
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                 LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);

    DWORD drives = probe.LogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        DWORD bit = 1u << letter;
        wchar_t root[4] = {static_cast<wchar_t>(L'A' + letter), L':', L'\\', L'\0'};
        if (!(drives & bit) || probe.DriveType(root) == DRIVE_REMOTE)
            continue;
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        item.pszText = root;
        item.lParam = static_cast<LPARAM>(bit);
        int row = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (row >= 0 && (checkedDrives & bit))
            ListView_SetCheckState(list, row, TRUE);
    }
}

void OnInit(HWND dialog, const TDriveProbe& probe)
{
    SetDialogIcon(dialog, IDI_VANTREL);
    wchar_t session[KeyCapacity], drivesKey[KeyCapacity];
    AutoLoggerKey(session);
    ProviderKey(FileTracePerDriveProvider, drivesKey);
    bool enabled = ReadDword(session, L"Start", 0) != 0;
    CheckDlgButton(dialog, IDC_BOOT_LOGGING, enabled ? BST_CHECKED : BST_UNCHECKED);
    HWND list = GetDlgItem(dialog, IDC_BOOT_DRIVES);
    AddDrives(list, probe, ReadDword(drivesKey, L"EnableFlags", 0));
    EnableWindow(list, enabled);
}

DWORD CheckedDrives(HWND list)
{
    DWORD mask = 0;
    int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        if (!ListView_GetCheckState(list, row))
            continue;
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        if (SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
            mask |= static_cast<DWORD>(item.lParam);
    }
    return mask;
}

DWORD SetFiletraceStart(DWORD start)
{
    HKEY key;
    DWORD error = static_cast<DWORD>(RegOpenKeyExW(DriverOptionsRoot(), FiletraceServiceKey, 0, KEY_SET_VALUE, &key));
    if (error != 0)
        return error;
    error = WriteRegistryDword(key, L"Start", start);
    RegCloseKey(key);
    return error;
}

// Writes the session's key and its providers' subkeys; false after the first failure
// that the user is told about.
bool EnableBootLogging(DWORD driveMask)
{
    if (SetFiletraceStart(BootStart) != 0)
        return false;
    wchar_t session[KeyCapacity];
    AutoLoggerKey(session);
    HKEY key;
    if (OpenOptionsKey(session, true, &key) != 0)
        return false;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    wchar_t guid[GuidCapacity];
    FormatGuidText(FileTraceSessionGuid, guid, GuidCapacity);
    WriteRegistryDword(key, L"BufferSize", 100);
    WriteRegistryDword(key, L"ClockType", 1);
    WriteRegistryDword(key, L"FlushTimer", 1);
    WriteRegistryDword(key, L"LogFileMode", 0x100);
    RegSetValueExW(key, L"Guid", 0, REG_SZ, reinterpret_cast<const BYTE*>(guid),
                   static_cast<DWORD>((wcslen(guid) + 1) * sizeof(wchar_t)));
    WriteRegistryDword(key, L"MinimumBuffers", system.dwNumberOfProcessors + 3);
    WriteRegistryDword(key, L"MaximumBuffers", system.dwNumberOfProcessors + 23);
    WriteRegistryDword(key, L"Start", 1);
    RegCloseKey(key);

    for (const TProvider& provider : Providers) {
        wchar_t path[KeyCapacity];
        ProviderKey(*provider.Guid, path);
        if (OpenOptionsKey(path, true, &key) != 0)
            return false;
        bool perDrive = provider.Guid == &FileTracePerDriveProvider;
        WriteRegistryDword(key, L"EnableFlags", perDrive ? driveMask : provider.EnableFlags);
        WriteRegistryDword(key, L"Enabled", 1);
        RegCloseKey(key);
    }
    return true;
}

// False when the session's key could not be deleted, also when there was none: the
// user asked to switch off something that is not there.
bool DisableBootLogging()
{
    SetFiletraceStart(DemandStart);
    wchar_t session[KeyCapacity];
    AutoLoggerKey(session);
    return DeleteKeyTree(DriverOptionsRoot(), session) == 0;
}

void OnOk(HWND dialog)
{
    bool stored = IsDlgButtonChecked(dialog, IDC_BOOT_LOGGING) == BST_CHECKED
                      ? EnableBootLogging(CheckedDrives(GetDlgItem(dialog, IDC_BOOT_DRIVES)))
                      : DisableBootLogging();
    if (!stored)
        ShowMessageBox(dialog, BoxError, IDS_OPTIONS_NOT_APPLIED);
    EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK BootLoggingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        OnInit(dialog, *reinterpret_cast<const TDriveProbe*>(lParam));
        return TRUE;
    }
    UINT notification, id;
    if (!DecodeCommand(message, wParam, &notification, &id) || notification != BN_CLICKED)
        return FALSE;
    switch (id) {
    case IDC_BOOT_LOGGING:
        EnableWindow(GetDlgItem(dialog, IDC_BOOT_DRIVES), IsDlgButtonChecked(dialog, IDC_BOOT_LOGGING) == BST_CHECKED);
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

void FormatGuidText(const GUID& guid, wchar_t* text, size_t capacity)
{
    FormatText(text, capacity, L"{%08lX-%04lX-%04lX-%02lX%02lX-%02lX%02lX%02lX%02lX%02lX%02lX}",
               static_cast<unsigned long>(guid.Data1), static_cast<unsigned long>(guid.Data2),
               static_cast<unsigned long>(guid.Data3), static_cast<unsigned long>(guid.Data4[0]),
               static_cast<unsigned long>(guid.Data4[1]), static_cast<unsigned long>(guid.Data4[2]),
               static_cast<unsigned long>(guid.Data4[3]), static_cast<unsigned long>(guid.Data4[4]),
               static_cast<unsigned long>(guid.Data4[5]), static_cast<unsigned long>(guid.Data4[6]),
               static_cast<unsigned long>(guid.Data4[7]));
}

INT_PTR ShowBootLogging(HWND owner, const TDriveProbe& drives)
{
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_BOOT_LOGGING), owner, BootLoggingProc,
                           reinterpret_cast<LPARAM>(&drives));
}

INT_PTR ShowBootLogging(HWND owner)
{
    static const TDriveProbe System = {SystemLogicalDrives, SystemDriveType};
    return ShowBootLogging(owner, System);
}
