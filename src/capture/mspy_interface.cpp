#include "capture/mspy_interface.h"

#include <fltuser.h>
#include <cwchar>

#include "config/startup_state.h"
#include "base/heap.h"
#include "base/text_format.h"
#include "capture/optional_functions.h"
#include "drivers/driver_service.h"
#include "drivers/privileges.h"
#include "drivers/registry_values.h"
#include "format/request_details.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"

namespace {

constexpr UINT FirstVolumeCommand = 41027;
constexpr DWORD IdleMilliseconds = 100;
constexpr DWORD EnumerationBytes = 1022;
constexpr HRESULT InstanceAlreadyExists = static_cast<HRESULT>(0x801F0012);
constexpr HRESULT NoFilterLibrary = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);

const wchar_t* LoadOrderGroup()
{
    return OsVersion < 0x0501 ? L"Filter" : L"FSFilter Activity Monitor";
}

// The menu item whose text, up to its first character at or below the blank, is
// `name` (ignoring case): its command id, -1 for an item without one, or 0.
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
        for (wchar_t* c = text; *c; ++c) {
            if (*c <= L' ') {
                *c = L'\0';
                break;
            }
        }
        if (_wcsicmp(text, name) == 0)
            return info.wID ? info.wID : static_cast<UINT>(-1);
    }
    return 0;
}

// The volume name of a FilterVolumeBasicInformation entry, ended at its length.
void VolumeName(const uint8_t* buffer, DWORD returned, wchar_t* name, size_t capacity)
{
    auto* basic = reinterpret_cast<const FILTER_VOLUME_BASIC_INFORMATION*>(buffer);
    size_t available = returned > offsetof(FILTER_VOLUME_BASIC_INFORMATION, FilterVolumeName)
                           ? (returned - offsetof(FILTER_VOLUME_BASIC_INFORMATION, FilterVolumeName)) / sizeof(wchar_t)
                           : 0;
    size_t chars = basic->FilterVolumeNameLength / sizeof(wchar_t);
    if (chars > available)
        chars = available;
    if (chars > capacity - 1)
        chars = capacity - 1;
    wmemcpy(name, basic->FilterVolumeName, chars);
    name[chars] = L'\0';
}

}  // namespace

TMSpyInterface::TMSpyInterface() : Counters{}, ReadBuffer(nullptr), ReadBufferSize(0)
{
    ServiceName = L"MSpy";
    ServiceKey = L"System\\CurrentControlSet\\Services\\MSpy";
    ResourceId = 127;
    Features = 0x6F;
}

TMSpyInterface::~TMSpyInterface()
{
    HeapRelease(ReadBuffer);
}

size_t TMSpyInterface::ReadBufferBytes(uint32_t maxRecords)
{
    uint64_t bytes = static_cast<uint64_t>(maxRecords) * MSPY_REPLY_BYTES_PER_RECORD;
    if (bytes < MSPY_RECORD_MAX_LENGTH)
        bytes = MSPY_RECORD_MAX_LENGTH;
    if (bytes > ReadBufferCap)
        bytes = ReadBufferCap;
    return static_cast<size_t>(bytes);
}

HRESULT TMSpyInterface::Send(uint32_t command, const uint32_t* value, void* reply, DWORD replyBytes, DWORD* returned)
{
    MSPY_COMMAND message = {};
    message.Command = command;
    if (value)
        message.Value = *value;
    DWORD ignored = 0;
    DWORD* count = returned ? returned : &ignored;
    *count = 0;
    if (!Optional.FilterSendMessage)
        return NoFilterLibrary;
    return Optional.FilterSendMessage(Handle, &message, value ? MSPY_COMMAND_VALUE_LENGTH : MSPY_COMMAND_SHORT_LENGTH,
                                      reply, replyBytes, count);
}

DWORD TMSpyInterface::WriteInstanceKeys()
{
    struct TInstance {
        const wchar_t* Format;
        const wchar_t* Altitude;
    } const instances[] = {{L"%s - Bottom instance", L"365000"},
                           {L"%s - Middle instance", L"370000"},
                           {L"%s - Top instance", L"385000"}};
    wchar_t path[MAX_PATH];
    FormatText(path, MAX_PATH, L"%s\\Instances", ServiceKey);
    HKEY key;
    LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                                  &key, nullptr);
    if (result != ERROR_SUCCESS)
        return static_cast<DWORD>(result);
    wchar_t defaultInstance[MAX_PATH];
    FormatText(defaultInstance, MAX_PATH, L"%s - Top instance", ServiceName);
    result = RegSetValueExW(key, L"DefaultInstance", 0, REG_SZ, reinterpret_cast<const BYTE*>(defaultInstance),
                            static_cast<DWORD>((wcslen(defaultInstance) + 1) * sizeof(wchar_t)));
    for (const TInstance& instance : instances) {
        if (result != ERROR_SUCCESS)
            break;
        wchar_t name[MAX_PATH];
        FormatText(name, MAX_PATH, instance.Format, ServiceName);
        HKEY subkey;
        result = RegCreateKeyExW(key, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &subkey,
                                 nullptr);
        if (result != ERROR_SUCCESS)
            break;
        RegSetValueExW(subkey, L"Altitude", 0, REG_SZ, reinterpret_cast<const BYTE*>(instance.Altitude),
                       static_cast<DWORD>((wcslen(instance.Altitude) + 1) * sizeof(wchar_t)));
        DWORD flags = 1;  // no automatic attachment: the program attaches
        result = RegSetValueExW(subkey, L"Flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof(flags));
        RegCloseKey(subkey);
    }
    RegCloseKey(key);
    return static_cast<DWORD>(result);
}

DWORD TMSpyInterface::Install()
{
    DWORD result = TXSpyInterface::Install();
    if (result == ERROR_ALREADY_EXISTS)
        return 0;
    if (result != 0)
        return result;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        return GetLastError();
    SC_HANDLE service = OpenServiceW(manager, ServiceName, SERVICE_QUERY_CONFIG);
    if (!service && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
        wchar_t imagePath[MAX_PATH];
        GetDriverImagePath(ServiceName, imagePath, MAX_PATH);
        service = CreateServiceW(manager, ServiceName, ServiceName, SERVICE_QUERY_CONFIG, SERVICE_FILE_SYSTEM_DRIVER,
                                 SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, imagePath, LoadOrderGroup(), nullptr,
                                 nullptr, nullptr, nullptr);
        if (!service) {
            result = GetLastError();
            CloseServiceHandle(manager);
            return result;
        }
    }
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    result = WriteInstanceKeys();
    if (result != 0)
        return result;
    EnablePrivilege(L"SeLoadDriverPrivilege");
    if (!Optional.FilterLoad)
        return static_cast<DWORD>(NoFilterLibrary);
    return static_cast<DWORD>(Optional.FilterLoad(ServiceName));
}

DWORD TMSpyInterface::Connect(TReaderControl& control)
{
    if (!Optional.FilterConnectCommunicationPort)
        return static_cast<DWORD>(NoFilterLibrary);
    HANDLE port = nullptr;
    HRESULT result = Optional.FilterConnectCommunicationPort(MSPY_PORT_NAME, 0, nullptr, 0, nullptr, &port);
    if (FAILED(result))
        return static_cast<DWORD>(result);
    Handle = port;
    // The buffer is sized here, where a failure can still be reported to the user.
    size_t bytes = ReadBufferBytes(control.MaxRecords);
    if (!ReadBuffer || ReadBufferSize != bytes) {
        HeapRelease(ReadBuffer);
        ReadBuffer = static_cast<uint8_t*>(HeapAllocZero(bytes));
        ReadBufferSize = ReadBuffer ? static_cast<uint32_t>(bytes) : 0;
    }
    if (!ReadBuffer) {
        CloseHandle(Handle);
        Handle = nullptr;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    Reader = &control;
    return StartReaderThread();
}

DWORD TMSpyInterface::ReadLoop()
{
    if (!Reader || !Connected() || !ReadBuffer)
        return 0;
    TMSpyWalkStop stop = {Reader->StopEvent, &Reader->Closing};
    while (!ReaderShouldStop() && !(Reader->StopEvent && WaitForSingleObject(Reader->StopEvent, 0) == WAIT_OBJECT_0)) {
        DWORD returned = 0;
        HRESULT result = Send(MSPY_CMD_GET_RECORDS, nullptr, ReadBuffer, ReadBufferSize, &returned);
        if (FAILED(result) || returned == 0) {
            // Idle: wait, but wake at once when the window closes.
            if (Reader->StopEvent)
                WaitForSingleObject(Reader->StopEvent, IdleMilliseconds);
            else
                Sleep(IdleMilliseconds);
            continue;
        }
        if (!FilterSettings.CaptureEvents)
            continue;
        IngestMSpyBuffer(ReadBuffer, returned < ReadBufferSize ? returned : ReadBufferSize, stop, Reader->NoticeWindow,
                         Counters);
    }
    return 0;
}

DWORD TMSpyInterface::DetachAll()
{
    if (!Optional.FilterVolumeFindFirst || !Optional.FilterVolumeFindNext || !Optional.FilterVolumeFindClose ||
        !Optional.FilterDetach)
        return 0;
    alignas(8) uint8_t buffer[EnumerationBytes + 2];
    DWORD returned = 0;
    HANDLE find = INVALID_HANDLE_VALUE;
    HRESULT result = Optional.FilterVolumeFindFirst(FilterVolumeBasicInformation, buffer, EnumerationBytes, &returned,
                                                    &find);
    while (SUCCEEDED(result)) {
        wchar_t name[EnumerationBytes / 2];
        VolumeName(buffer, returned, name, EnumerationBytes / 2);
        Optional.FilterDetach(ServiceName, name, nullptr);
        result = Optional.FilterVolumeFindNext(find, FilterVolumeBasicInformation, buffer, EnumerationBytes, &returned);
    }
    if (find != INVALID_HANDLE_VALUE && find != nullptr)
        Optional.FilterVolumeFindClose(find);
    return 0;
}

DWORD TMSpyInterface::Uninstall()
{
    if (Optional.FilterUnload)
        Optional.FilterUnload(ServiceName);
    TXSpyInterface::Uninstall();
    wchar_t file[MAX_PATH];
    GetInstalledDriverPath(ServiceName, file, MAX_PATH);
    DeleteFileW(file);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, ServiceKey);
    return 0;
}

DWORD TMSpyInterface::CheckVersion()
{
    uint16_t version[2] = {};
    DWORD returned = 0;
    HRESULT result = Send(MSPY_CMD_GET_VERSION, nullptr, version, sizeof(version), &returned);
    if (FAILED(result) || returned != MSPY_VERSION_LENGTH || version[0] != MSPY_VERSION_MAJOR ||
        version[1] != MSPY_VERSION_MINOR)
        return ERROR_NOT_SUPPORTED;
    return 0;
}

DWORD TMSpyInterface::SetOptions(uint32_t maxRecords, uint32_t maxNames)
{
    (void)maxNames;
    return static_cast<DWORD>(Send(MSPY_CMD_SET_MAX_RECORDS, &maxRecords, nullptr, 0, nullptr));
}

DWORD TMSpyInterface::SetNameQueryMethod(uint32_t method)
{
    return static_cast<DWORD>(Send(MSPY_CMD_SET_NAME_QUERY_METHOD, &method, nullptr, 0, nullptr));
}

bool TMSpyInterface::GetControlDevices()
{
    return false;
}

DWORD TMSpyInterface::SetControlDevices(bool on)
{
    (void)on;
    return ERROR_NOT_SUPPORTED;
}

uint32_t TMSpyInterface::NewVolumes(uint32_t value, HRESULT* result)
{
    uint32_t answer = MSPY_NEW_VOLUMES_UNANSWERED;
    *result = Send(MSPY_CMD_NEW_VOLUMES, &value, &answer, sizeof(answer), nullptr);
    return answer;
}

bool TMSpyInterface::GetNewVolumes()
{
    HRESULT result;
    uint32_t answer = NewVolumes(MSPY_NEW_VOLUMES_QUERY, &result);
    return SUCCEEDED(result) && answer == MSPY_NEW_VOLUMES_ON;
}

DWORD TMSpyInterface::SetNewVolumes(bool on)
{
    HRESULT result;
    uint32_t value = on ? MSPY_NEW_VOLUMES_ON : MSPY_NEW_VOLUMES_OFF;
    uint32_t answer = NewVolumes(value, &result);
    return SUCCEEDED(result) && answer == value ? 0 : ERROR_CAN_NOT_COMPLETE;
}

bool TMSpyInterface::HasInstanceOn(const wchar_t* volumeName)
{
    if (!Optional.FilterVolumeInstanceFindFirst || !Optional.FilterVolumeInstanceFindNext ||
        !Optional.FilterVolumeInstanceFindClose)
        return false;
    alignas(8) uint8_t buffer[EnumerationBytes];
    DWORD returned = 0;
    HANDLE find = INVALID_HANDLE_VALUE;
    size_t serviceChars = wcslen(ServiceName);
    bool found = false;
    HRESULT result = Optional.FilterVolumeInstanceFindFirst(volumeName, InstanceFullInformation, buffer,
                                                            EnumerationBytes, &returned, &find);
    while (SUCCEEDED(result) && !found) {
        auto* full = reinterpret_cast<const INSTANCE_FULL_INFORMATION*>(buffer);
        DWORD valid = returned < EnumerationBytes ? returned : EnumerationBytes;
        // The name must lie inside what came back.
        if (valid >= sizeof(*full) && full->FilterNameBufferOffset + static_cast<DWORD>(full->FilterNameLength) <= valid &&
            full->FilterNameLength == serviceChars * sizeof(wchar_t)) {
            wchar_t name[EnumerationBytes / 2];
            memcpy(name, buffer + full->FilterNameBufferOffset, full->FilterNameLength);
            name[serviceChars] = L'\0';
            found = _wcsicmp(name, ServiceName) == 0;
        }
        if (!found)
            result = Optional.FilterVolumeInstanceFindNext(find, InstanceFullInformation, buffer, EnumerationBytes,
                                                           &returned);
    }
    if (find != INVALID_HANDLE_VALUE && find != nullptr)
        Optional.FilterVolumeInstanceFindClose(find);
    return found;
}

DWORD TMSpyInterface::FillVolumesMenu(HMENU menu)
{
    if (!Optional.FilterVolumeFindFirst || !Optional.FilterVolumeFindNext || !Optional.FilterVolumeFindClose)
        return 0;
    alignas(8) uint8_t buffer[EnumerationBytes];
    DWORD returned = 0;
    HANDLE find = INVALID_HANDLE_VALUE;
    UINT command = FirstVolumeCommand;
    HRESULT result = Optional.FilterVolumeFindFirst(FilterVolumeBasicInformation, buffer, EnumerationBytes, &returned,
                                                    &find);
    while (SUCCEEDED(result)) {
        wchar_t listed[EnumerationBytes / 2];
        VolumeName(buffer, returned, listed, EnumerationBytes / 2);
        wchar_t name[EnumerationBytes / 2];
        wcscpy(name, listed);
        DeviceNameMap.Translate(name);
        UINT item = FindMenuItem(menu, name);
        if (!item) {
            item = command++;
            AppendMenuW(menu, MF_STRING, item, name);
        }
        if (item != static_cast<UINT>(-1) && HasInstanceOn(listed))
            CheckMenuItem(menu, item, MF_BYCOMMAND | MF_CHECKED);
        result = Optional.FilterVolumeFindNext(find, FilterVolumeBasicInformation, buffer, EnumerationBytes, &returned);
    }
    if (find != INVALID_HANDLE_VALUE && find != nullptr)
        Optional.FilterVolumeFindClose(find);
    return 0;
}

DWORD TMSpyInterface::AttachByName(const wchar_t* deviceName, const wchar_t* targetPath, bool attach)
{
    (void)deviceName;
    if (!Optional.FilterAttach || !Optional.FilterDetach)
        return static_cast<DWORD>(NoFilterLibrary);
    if (!attach) {
        Optional.FilterDetach(ServiceName, targetPath, nullptr);
        return 0;  // a failed detach is not reported
    }
    HRESULT result = Optional.FilterAttach(ServiceName, targetPath, nullptr, 0, nullptr);
    return result == InstanceAlreadyExists ? 0 : static_cast<DWORD>(result);
}

DWORD TMSpyInterface::GetStatistics(TDriverStatistics& statistics)
{
    statistics = TDriverStatistics{};
    DWORD returned = 0;
    HRESULT result = Send(MSPY_CMD_GET_STATISTICS, nullptr, &statistics, sizeof(statistics), &returned);
    if (FAILED(result) || returned != sizeof(statistics)) {
        statistics = TDriverStatistics{};
        return ERROR_CAN_NOT_COMPLETE;
    }
    return 0;
}

DWORD TMSpyInterface::ResetStatistics()
{
    return static_cast<DWORD>(Send(MSPY_CMD_RESET_STATISTICS, nullptr, nullptr, 0, nullptr));
}

void TMSpyInterface::FormatMoreInfo(const TLogEntry& entry, wchar_t* buffer, size_t capacity, bool singleLine)
{
    FormatIrpDetails(entry, buffer, capacity, singleLine);
}
