#include "capture/mspy_interface.h"

#include <fltuser.h>
#include <cwchar>

#include "base/heap.h"
#include "base/text_format.h"
#include "capture/filter_volumes.h"
#include "capture/optional_functions.h"
#include "drivers/driver_service.h"
#include "drivers/privileges.h"
#include "drivers/registry_values.h"
#include "format/request_details.h"
#include "log/filter_settings.h"
#include "log/module_snapshot.h"

namespace {

constexpr DWORD IdleMilliseconds = 100;
constexpr HRESULT InstanceAlreadyExists = static_cast<HRESULT>(0x801F0012);
constexpr HRESULT NoFilterLibrary = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);

}  // namespace

TMSpyInterface::TMSpyInterface() : Counters{}
{
    ServiceName = L"MSpy";
    ServiceKey = L"System\\CurrentControlSet\\Services\\MSpy";
    ResourceId = 127;
    Features = 0x6F;
}

TMSpyInterface::~TMSpyInterface()
{
}

// A null `value` selects the short message form, without the value field. The reply count is
// zeroed before anything can fail, so callers can read it after any outcome.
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

// The filter manager reads these keys when it loads the filter and attaches instances.
// DefaultInstance has to equal one of the subkey names, here "MSpy - Top instance". A higher
// altitude lies nearer the top of the stack and sees a request earlier on its way down.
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
    // REG_SZ data includes the terminator, hence the added unit in the byte count.
    result = RegSetValueExW(key, L"DefaultInstance", 0, REG_SZ, reinterpret_cast<const BYTE*>(defaultInstance),
                            static_cast<DWORD>((wcslen(defaultInstance) + 1) * sizeof(wchar_t)));
    for (const TInstance& instance : instances) {
        // Tests the result of the step before: first the DefaultInstance value, then the previous
        // instance's flags.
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
                                 SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, imagePath, DriverLoadOrderGroup(), nullptr,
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
    if (!ReadBuffer.Prepare(TReaderBuffer::BytesFor(control.MaxRecords, MSPY_REPLY_BYTES_PER_RECORD, MSPY_RECORD_MAX_LENGTH))) {
        CloseHandle(Handle);
        Handle = nullptr;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    Reader = &control;
    return StartReaderThread();
}

DWORD TMSpyInterface::ReadLoop()
{
    if (!Reader || !Connected() || !ReadBuffer.Data)
        return 0;
    TMSpyWalkStop stop = {Reader->StopEvent, &Reader->Closing};
    // The kernel's images, for the frames to come (a log file opened later asks again).
    EnsureModulesOf(ModuleTable, KernelModulesId);
    // The last entry of a reply waits for the next one, which may begin with its frames.
    TEntryHold hold;
    while (!ReaderShouldStop() && !(Reader->StopEvent && WaitForSingleObject(Reader->StopEvent, 0) == WAIT_OBJECT_0)) {
        DWORD returned = 0;
        HRESULT result = Send(MSPY_CMD_GET_RECORDS, nullptr, ReadBuffer.Data, ReadBuffer.Size, &returned);
        if (FAILED(result) || returned == 0) {
            hold.Flush();
            // Idle: wait, but wake at once when the window closes.
            if (Reader->StopEvent)
                WaitForSingleObject(Reader->StopEvent, IdleMilliseconds);
            else
                Sleep(IdleMilliseconds);
            continue;
        }
        if (!FilterSettings.CaptureEvents)
            continue;
        IngestMSpyBuffer(ReadBuffer.Data, returned < ReadBuffer.Size ? returned : ReadBuffer.Size, stop, Reader->NoticeWindow,
                         Counters, &hold);
    }
    return 0;
}

// FilterDetach is called without a test, so the caller must have checked it, as DetachAll does.
// The result is ignored and true returned for each volume, so one that has no instance does not
// affect the others.
bool TMSpyInterface::DetachFrom(const wchar_t* volumeName, void* context)
{
    auto* capture = static_cast<TMSpyInterface*>(context);
    Optional.FilterDetach(capture->ServiceName, volumeName, nullptr);
    return true;
}

DWORD TMSpyInterface::DetachAll()
{
    if (Optional.FilterDetach)
        ForEachFilterVolume(LoadedFilterVolumeFunctions, DetachFrom, this);
    return 0;
}

// The filter is unloaded first, while its service key and file still exist. Deleting the key tree
// also removes the instance keys written by Install. Each step is tried whatever the earlier ones
// gave, and the result is always 0.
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
    // Both numbers must match exactly, so a newer minor version is refused as well. A reply of
    // another length is refused before its numbers are compared.
    if (FAILED(result) || returned != MSPY_VERSION_LENGTH || version[0] != MSPY_VERSION_MAJOR ||
        version[1] != MSPY_VERSION_MINOR)
        return ERROR_NOT_SUPPORTED;
    return 0;
}

DWORD TMSpyInterface::SetOptions(uint32_t maxRecords, uint32_t maxNames)
{
    (void)maxNames;
    // Only the driver learns the new limit; ReadBuffer keeps the size that Connect gave it.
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

// One command both asks and sets: the value sent is either the query code or the wanted state, and
// the driver answers with a state. The answer is preset, so a call that succeeds without writing a
// reply can be told from a real one.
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
    // Success needs the driver to answer with the very state that was sent; a successful call
    // alone is not enough.
    return SUCCEEDED(result) && answer == value ? 0 : ERROR_CAN_NOT_COMPLETE;
}

DWORD TMSpyInterface::SetCaptureStacks(bool on)
{
    uint32_t value = on ? MSPY_CAPTURE_STACKS_ON : MSPY_CAPTURE_STACKS_OFF;
    uint32_t answer = MSPY_CAPTURE_STACKS_QUERY;
    HRESULT result = Send(MSPY_CMD_CAPTURE_STACKS, &value, &answer, sizeof(answer), nullptr);
    return SUCCEEDED(result) && answer == value ? 0 : ERROR_CAN_NOT_COMPLETE;
}

bool TMSpyInterface::HasInstanceOn(const wchar_t* volumeName)
{
    return FilterHasInstanceOn(LoadedFilterVolumeFunctions, ServiceName, volumeName);
}

DWORD TMSpyInterface::FillVolumesMenu(HMENU menu)
{
    FillFilterVolumesMenu(LoadedFilterVolumeFunctions, ServiceName, menu);
    return 0;
}

DWORD TMSpyInterface::AttachByName(const wchar_t* deviceName, const wchar_t* targetPath, bool attach)
{
    (void)deviceName;
    // Both functions are required up front, although each direction uses just one.
    if (!Optional.FilterAttach || !Optional.FilterDetach)
        return static_cast<DWORD>(NoFilterLibrary);
    if (!attach) {
        Optional.FilterDetach(ServiceName, targetPath, nullptr);
        return 0;  // a failed detach is not reported
    }
    HRESULT result = Optional.FilterAttach(ServiceName, targetPath, nullptr, 0, nullptr);
    // An instance that is already there is what the caller wanted, so this error becomes 0; other
    // codes are passed on.
    return result == InstanceAlreadyExists ? 0 : static_cast<DWORD>(result);
}

DWORD TMSpyInterface::GetStatistics(TDriverStatistics& statistics)
{
    statistics = TDriverStatistics{};
    DWORD returned = 0;
    HRESULT result = Send(MSPY_CMD_GET_STATISTICS, nullptr, &statistics, sizeof(statistics), &returned);
    // A reply of another size may have filled only part of the structure, so it is zeroed again
    // and the caller never sees partial counts.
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
