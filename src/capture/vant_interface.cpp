/*
 * Drives the legacy filter driver through device-control calls on one handle and passes what it
 * logs to the ingestion code. Connect opens the handle, prepares the read buffer and only then
 * starts the reader thread, whose ReadLoop repeats reads until it is told to stop. Filling the
 * volumes menu and detaching everything both go through ListDevices, while the on/off options
 * share Switch, which sends a value and returns the driver's answer. The device-control calls need
 * the handle that Connect opened; installing and removing the service do not.
 */
#include "capture/vant_interface.h"

#include <winternl.h>
#include <cwchar>

#include "base/heap.h"
#include "base/text_format.h"
#include "capture/vant_device_names.h"
#include "drivers/driver_service.h"
#include "drivers/registry_values.h"
#include "format/request_details.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/module_snapshot.h"

namespace {

// ListDevices gives the driver this size without being told how large the buffer is, so its
// callers must allocate at least this much.
constexpr DWORD DeviceListBytes = 65536;
constexpr UINT FirstVolumeCommand = 41027;
constexpr DWORD IdleMilliseconds = 100;

// The menu item whose text, up to its first blank, is `name` (ignoring case), or 0.
UINT FindMenuItem(HMENU menu, const wchar_t* name)
{
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[300] = L"";
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STRING | MIIM_ID;
        info.dwTypeData = text;
        info.cch = 299;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info))
            continue;
        wchar_t* blank = wcschr(text, L' ');
        if (blank)
            *blank = L'\0';
        // Zero means that no item matched, so a match whose own id is 0 comes back as -1.
        // FillVolumesMenu then neither adds a second item nor tries to check this one.
        if (_wcsicmp(text, name) == 0)
            return info.wID ? info.wID : static_cast<UINT>(-1);
    }
    return 0;
}

}  // namespace

TVantInterface::TVantInterface()
    : Counters{}, DeviceControl(DeviceIoControl)
{
    ServiceName = L"Vant";
    // This key must belong to the service in ServiceName: Uninstall finds the driver file by the
    // name but reads the start type from, and deletes, this key.
    ServiceKey = L"System\\CurrentControlSet\\Services\\Vant";
    ResourceId = 125;
    Features = 0x7E;
}

TVantInterface::~TVantInterface()
{
}

DWORD TVantInterface::Install()
{
    DWORD result = TXSpyInterface::Install();
    // A service that is already there counts as success, and nothing is created or started for it.
    // Any other error ends the installation before the service is touched here.
    if (result == ERROR_ALREADY_EXISTS)
        return 0;
    if (result != 0)
        return result;
    return CreateAndStartService(ServiceName);
}

DWORD TVantInterface::Connect(TReaderControl& control)
{
    Handle = CreateFileW(VANT_DOS_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Handle == INVALID_HANDLE_VALUE) {
        // The first error is kept because the native attempt below reports through its own status.
        // If both attempts fail, the caller gets the reason why the ordinary open failed.
        DWORD remembered = GetLastError();
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, VANT_NATIVE_FALLBACK_NAME);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, 0, nullptr, nullptr);
        IO_STATUS_BLOCK io;
        HANDLE handle = nullptr;
        if (NtCreateFile(&handle, GENERIC_READ | GENERIC_WRITE, &attributes, &io, nullptr, 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, 0, nullptr, 0) < 0 ||
            !handle) {
            Handle = nullptr;
            return remembered;
        }
        Handle = handle;
    }
    // The buffer is sized here, where a failure can still be reported to the user.
    static_assert(ReadBufferBytes >= VANT_RECORD_MAX_LENGTH, "a read holds the largest record");
    if (!ReadBuffer.Prepare(ReadBufferBytes)) {
        CloseHandle(Handle);
        Handle = nullptr;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // ReadLoop returns at once when Reader, the handle or the buffer is missing, so all three must
    // be set before the thread starts.
    Reader = &control;
    return StartReaderThread();
}

DWORD TVantInterface::ReadLoop()
{
    if (!Reader || !Connected() || !ReadBuffer.Data)
        return 0;
    // The kernel's images, for the frames to come (a log file opened later asks again).
    EnsureModulesOf(ModuleTable, KernelModulesId);
    // The last entry of a read waits for the next one, which may begin with its frames.
    TEntryHold hold;
    while (!ReaderShouldStop()) {
        // A failed read leaves the count alone: it must mean "nothing", not the last buffer again.
        DWORD returned = 0;
        if (!DeviceControl(Handle, VANT_IOCTL_READ_LOG, nullptr, 0, ReadBuffer.Data, ReadBuffer.Size, &returned, nullptr))
            returned = 0;
        if (returned == 0) {
            // Nothing more is coming for now, so the held entry is released here; otherwise the
            // last request before a quiet spell would stay out of the log until the next activity.
            hold.Flush();
            // Idle: wait, but wake at once when the window closes.
            if (Reader->StopEvent)
                WaitForSingleObject(Reader->StopEvent, IdleMilliseconds);
            else
                Sleep(IdleMilliseconds);
            continue;
        }
        // The read has already taken place, so the driver's log keeps draining while capture is
        // off. The loop goes straight to the next read without the idle wait.
        if (!FilterSettings.CaptureEvents) {
            ++Counters.UncapturedReads;
            continue;
        }
        // The count is capped at the buffer's size, because the walk takes it as the limit of the
        // memory it may touch.
        IngestVantBuffer(ReadBuffer.Data, returned < ReadBuffer.Size ? returned : ReadBuffer.Size, &Reader->Closing,
                         Reader->NoticeWindow, Counters, &hold);
    }
    return 0;
}

DWORD TVantInterface::ListDevices(uint8_t* list, DWORD* returned)
{
    *returned = 0;
    DWORD bytes = 0;
    // The list is usable only if it holds at least one whole entry. A successful call that returns
    // nothing is therefore reported as an error, and both callers then skip their loops.
    if (!DeviceControl(Handle, VANT_IOCTL_LIST_DEVICES, nullptr, 0, list, DeviceListBytes, &bytes, nullptr))
        return ERROR_CAN_NOT_COMPLETE;
    *returned = bytes < DeviceListBytes ? bytes : DeviceListBytes;
    return *returned < VANT_DEVICE_ENTRY_SIZE ? ERROR_CAN_NOT_COMPLETE : 0;
}

DWORD TVantInterface::DetachAll()
{
    auto* list = static_cast<uint8_t*>(HeapAllocZero(DeviceListBytes));
    if (!list)
        return ERROR_NOT_ENOUGH_MEMORY;
    DWORD returned = 0;
    DWORD result = ListDevices(list, &returned);
    // Only whole entries: a partial one at the end is not a device.
    for (DWORD at = 0; result == 0 && at + VANT_DEVICE_ENTRY_SIZE <= returned; at += VANT_DEVICE_ENTRY_SIZE) {
        wchar_t entry[256];
        // An entry has its attached flag in the first byte and its name two bytes in. The copy is
        // terminated by force, since the driver's text might fill the whole array.
        memcpy(entry, list + at + 2, sizeof(entry));
        entry[255] = L'\0';
        wchar_t input[256] = {};
        VantDeviceName(entry, input, 256);
        DWORD bytes = 0;
        // The result is ignored so that one device that cannot be detached does not keep the rest
        // attached. DetachAll returns only the outcome of the listing.
        DeviceControl(Handle, VANT_IOCTL_DETACH, input, sizeof(input), nullptr, 0, &bytes, nullptr);
    }
    HeapRelease(list);
    return result;
}

DWORD TVantInterface::Uninstall()
{
    // A missing start value reads as demand start, so an incomplete key is still removed.
    if (ReadMachineDword(ServiceKey, L"Start", SERVICE_DEMAND_START) != SERVICE_DEMAND_START)
        return 0;  // the user has the driver start with the system
    wchar_t file[MAX_PATH];
    GetInstalledDriverPath(ServiceName, file, MAX_PATH);
    // The file goes first, while the service's key still exists. A failed deletion is not
    // reported; the result is that of deleting the key.
    DeleteFileW(file);
    return DeleteKeyTree(HKEY_LOCAL_MACHINE, ServiceKey);
}

DWORD TVantInterface::CheckVersion()
{
    uint32_t version = 0;
    DWORD bytes = 0;
    if (!DeviceControl(Handle, VANT_IOCTL_GET_VERSION, nullptr, 0, &version, sizeof(version), &bytes, nullptr))
        return GetLastError();
    // Only an exact match is accepted: an answer of another size or a newer version is refused
    // just like an older one.
    return bytes == sizeof(version) && version == VANT_VERSION ? 0 : ERROR_NOT_SUPPORTED;
}

DWORD TVantInterface::SetOptions(uint32_t maxRecords, uint32_t maxNames)
{
    // The driver takes the name limit first, the reverse of the parameters: SetOptions(1000, 50)
    // sends {50, 1000}.
    uint32_t options[2] = {maxNames, maxRecords};
    DWORD bytes = 0;
    return DeviceControl(Handle, VANT_IOCTL_SET_OPTIONS, options, sizeof(options), nullptr, 0, &bytes, nullptr)
               ? 0
               : GetLastError();
}

DWORD TVantInterface::SetNameQueryMethod(uint32_t method)
{
    (void)method;
    return ERROR_NOT_SUPPORTED;
}

// Sends one value and receives one. The answer is cleared beforehand, so a failed call leaves 0
// there and not an undefined value.
DWORD TVantInterface::Switch(DWORD code, uint32_t request, uint32_t* answer)
{
    DWORD bytes = 0;
    *answer = 0;
    return DeviceControl(Handle, code, &request, sizeof(request), answer, sizeof(*answer), &bytes, nullptr)
               ? 0
               : GetLastError();
}

bool TVantInterface::SwitchIsOn(DWORD code)
{
    uint32_t answer;
    // False covers both a switch that is off and a query that failed; callers cannot tell the two
    // apart.
    return Switch(code, VANT_SWITCH_QUERY, &answer) == 0 && answer == VANT_SWITCH_ON;
}

DWORD TVantInterface::SetSwitch(DWORD code, bool on)
{
    uint32_t answer;
    uint32_t request = on ? VANT_SWITCH_ON : VANT_SWITCH_OFF;
    DWORD result = Switch(code, request, &answer);
    if (result != 0)
        return result;
    // The call can succeed while the driver keeps its old setting, so success needs the answer to
    // repeat the value sent.
    return answer != request ? ErrorAttachOptionRefused : 0;
}

bool TVantInterface::GetControlDevices()
{
    return SwitchIsOn(VANT_IOCTL_CONTROL_DEVICES);
}

DWORD TVantInterface::SetControlDevices(bool on)
{
    return SetSwitch(VANT_IOCTL_CONTROL_DEVICES, on);
}

bool TVantInterface::GetNewVolumes()
{
    return SwitchIsOn(VANT_IOCTL_NEW_VOLUMES);
}

DWORD TVantInterface::SetNewVolumes(bool on)
{
    return SetSwitch(VANT_IOCTL_NEW_VOLUMES, on);
}

DWORD TVantInterface::SetCaptureStacks(bool on)
{
    return SetSwitch(VANT_IOCTL_CAPTURE_STACKS, on);
}

DWORD TVantInterface::FillVolumesMenu(HMENU menu)
{
    auto* list = static_cast<uint8_t*>(HeapAllocZero(DeviceListBytes));
    if (!list)
        return ERROR_NOT_ENOUGH_MEMORY;
    DWORD returned = 0;
    DWORD result = ListDevices(list, &returned);
    UINT command = FirstVolumeCommand;
    for (DWORD at = 0; result == 0 && at + VANT_DEVICE_ENTRY_SIZE <= returned; at += VANT_DEVICE_ENTRY_SIZE) {
        wchar_t text[256];
        memcpy(text, list + at + 2, sizeof(text));
        text[255] = L'\0';
        wchar_t name[300];
        VantMenuName(text, name, 300);
        DeviceNameMap.Translate(name);
        // Several devices can serve one drive and yield the same name. They share one item, which
        // ends up checked if at least one of them is attached, because nothing here removes a
        // check mark.
        UINT item = FindMenuItem(menu, name);
        if (!item) {
            item = command++;
            AppendMenuW(menu, MF_STRING, item, name);
        }
        if (list[at] && item != static_cast<UINT>(-1))
            CheckMenuItem(menu, item, MF_BYCOMMAND | MF_CHECKED);
    }
    HeapRelease(list);
    return result;
}

DWORD TVantInterface::AttachByName(const wchar_t* deviceName, const wchar_t* targetPath, bool attach)
{
    (void)deviceName;
    DWORD bytes = 0;
    // The length is in bytes and includes the terminator: "C:" gives (2 + 1) * 2 = 6. The path
    // must not be null.
    DWORD length = static_cast<DWORD>((wcslen(targetPath) + 1) * sizeof(wchar_t));
    return DeviceControl(Handle, attach ? VANT_IOCTL_ATTACH : VANT_IOCTL_DETACH, const_cast<wchar_t*>(targetPath),
                           length, nullptr, 0, &bytes, nullptr)
               ? 0
               : GetLastError();
}

DWORD TVantInterface::GetStatistics(TDriverStatistics& statistics)
{
    // The driver writes into a local copy, so the caller sees either a complete answer or zeros,
    // even if the call fails after filling part of it.
    TDriverStatistics answer = {};
    statistics = answer;
    DWORD bytes = 0;
    if (!DeviceControl(Handle, VANT_IOCTL_GET_STATISTICS, nullptr, 0, &answer, sizeof(answer), &bytes, nullptr)) {
        DWORD error = GetLastError();
        if (error != 0)
            return error;
    }
    if (bytes != sizeof(answer))
        return ERROR_BAD_FORMAT;
    statistics = answer;
    return 0;
}

DWORD TVantInterface::ResetStatistics()
{
    DWORD bytes = 0;
    return DeviceControl(Handle, VANT_IOCTL_RESET_STATISTICS, nullptr, 0, nullptr, 0, &bytes, nullptr) ? 0
                                                                                                        : GetLastError();
}

void TVantInterface::FormatMoreInfo(const TLogEntry& entry, wchar_t* buffer, size_t capacity, bool singleLine)
{
    // Parameters have different meanings for the two kinds; everything that is not Fast I/O is
    // formatted as an IRP.
    if (entry.Kind == KindFastIo)
        FormatFastIoDetails(entry, buffer, capacity, singleLine);
    else
        FormatIrpDetails(entry, buffer, capacity, singleLine);
}
