#include "minifilter/standin_prefix.h"

#include <cstring>

#include "support/driver_install.h"
#include "support/wait.h"

namespace {

const wchar_t* OverridesKey = L"Software\\Wine\\DllOverrides";
const wchar_t* FltMgrService = L"FltMgr";

struct TReplaced {
    std::wstring Target;
    std::wstring Saved;
};
// Lives only in this process. Files left replaced by an earlier process are not listed here, but
// their saved copies on disk are picked up again by Replace.
std::vector<TReplaced> Replaced;

bool Replace(const std::wstring& source, const std::wstring& target, std::wstring* error)
{
    std::wstring saved = target + L".vantrel-saved";
    if (GetFileAttributesW(saved.c_str()) == INVALID_FILE_ATTRIBUTES && !CopyFileW(target.c_str(), saved.c_str(), TRUE)) {
        *error = L"saving " + target + L": " + std::to_wstring(GetLastError());
        return false;
    }
    // Recorded before the copy, so that RemoveStandIns also restores a target whose overwrite
    // failed.
    Replaced.push_back({target, saved});
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
        *error = L"copying " + source + L": " + std::to_wstring(GetLastError());
        return false;
    }
    return true;
}

// A null value deletes the module's override. If the key cannot be opened, nothing changes and the
// caller is not told.
void SetOverride(const wchar_t* module, const wchar_t* value)
{
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, OverridesKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != 0)
        return;
    if (value)
        RegSetValueExW(key, module, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    else
        RegDeleteValueW(key, module);
    RegCloseKey(key);
}

// The Windows version Wine reports to the driver hosts started from now on; the prefix
// reports Windows 7 otherwise. Null goes back to the prefix's own.
void SetDriverHostVersion(const wchar_t* version)
{
    const wchar_t* hostKey = L"Software\\Wine\\AppDefaults\\winedevice.exe";
    if (!version) {
        // Deletes the whole key for this executable, not just the Version value.
        RegDeleteTreeW(HKEY_CURRENT_USER, hostKey);
        return;
    }
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, hostKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != 0)
        return;
    RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                   static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void StopAndDeleteService(const wchar_t* name)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = manager ? OpenServiceW(manager, name, SERVICE_ALL_ACCESS) : nullptr;
    if (service) {
        SERVICE_STATUS status;
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        // Also ends when the query itself fails, so a service that can no longer be asked does not
        // hold up the removal.
        WaitUntil([&] { return !QueryServiceStatus(service, &status) || status.dwCurrentState == SERVICE_STOPPED; });
        DeleteService(service);
        CloseServiceHandle(service);
    }
    if (manager)
        CloseServiceHandle(manager);
}

bool StartFltMgrService(std::wstring* error)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = CreateServiceW(manager, FltMgrService, FltMgrService, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       L"\\SystemRoot\\System32\\drivers\\fltmgr.sys", nullptr, nullptr, nullptr,
                                       nullptr, nullptr);
    bool started = service && StartServiceW(service, 0, nullptr);
    if (!started)
        *error = L"starting the FltMgr service: " + std::to_wstring(GetLastError());
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return started;
}

}  // namespace

std::wstring SystemFolder()
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system) + L"\\";
}

std::wstring OwnFolder()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    // Keeps the trailing backslash: in "C:\t\run.exe" the last one is at index 4, so the first 5
    // characters, "C:\t\", remain.
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

bool InstallStandIns(std::wstring* error)
{
    // Clears what an earlier run left behind; CreateServiceW would fail if the FltMgr service
    // still existed.
    RemoveStandIns();
    std::wstring standIns = OwnFolder() + L"standin\\";
    // Stops at the first failure and undoes nothing itself; whatever was already replaced stays
    // until the next RemoveStandIns.
    if (!Replace(standIns + L"fltmgr.sys", SystemFolder() + L"drivers\\fltmgr.sys", error) ||
        !Replace(standIns + L"FltLib.dll", SystemFolder() + L"fltlib.dll", error))
        return false;
    // The module name of a driver keeps its extension; "fltmgr" alone is not matched.
    SetOverride(L"fltmgr.sys", L"native");
    SetOverride(L"fltlib", L"native");
    // The driver runs as on a current system, where non-executable pool exists.
    SetDriverHostVersion(L"win10");
    return StartFltMgrService(error) && InstallTestFileSystem(error);
}

void RemoveStandIns()
{
    // MSpy is stopped before the filter manager it runs on, and both before the files are copied
    // back.
    StopAndDeleteService(L"MSpy");
    RemoveTestDrivers();
    // The driver host lets the image go once the group's last driver has stopped.
    std::wstring image = SystemFolder() + L"drivers\\MSpy.sys";
    // Done once the image is absent or a delete succeeds; each failed delete is simply tried
    // again.
    WaitUntil([&] { return GetFileAttributesW(image.c_str()) == INVALID_FILE_ATTRIBUTES || DeleteFileW(image.c_str()); });
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\MSpy");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\VantrelTest");
    StopAndDeleteService(FltMgrService);
    SetOverride(L"fltmgr.sys", nullptr);
    SetOverride(L"fltlib", nullptr);
    SetDriverHostVersion(nullptr);
    // A driver's file stays locked until its host has let it go.
    for (const TReplaced& file : Replaced) {
        // The saved copy is deleted only after a successful restore. Otherwise it stays on disk,
        // where the next Replace finds and keeps it.
        if (WaitUntil([&] { return CopyFileW(file.Saved.c_str(), file.Target.c_str(), FALSE) != FALSE; }))
            DeleteFileW(file.Saved.c_str());
    }
    Replaced.clear();
}

FLTSI_STATE StandInState()
{
    // Zeroed first, so when the device cannot be opened the caller sees all zeros, which includes
    // a client count of 0.
    FLTSI_STATE state = {};
    HANDLE control = CreateFileW(FLTSI_DOS_NAME, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    DWORD bytes = 0;
    if (control != INVALID_HANDLE_VALUE) {
        DeviceIoControl(control, FLTSI_IOCTL_STATE, nullptr, 0, &state, sizeof(state), &bytes, nullptr);
        CloseHandle(control);
    }
    return state;
}

// The count is the number of clients expected to remain after this close, not the number to wait
// away.
void CloseAndWaitForClients(HANDLE handle, uint32_t clients)
{
    CloseHandle(handle);
    WaitUntil([&] { return StandInState().Clients == clients; });
}

TRawPort::TRawPort() : ConnectError(0)
{
    Handle = CreateFileW(FLTSI_DOS_NAME, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    DWORD bytes = 0;
    if (Handle == INVALID_HANDLE_VALUE)
        ConnectError = GetLastError();
    else if (!DeviceIoControl(Handle, FLTSI_IOCTL_CONNECT, const_cast<wchar_t*>(MSPY_PORT_NAME),
                              sizeof(MSPY_PORT_NAME), nullptr, 0, &bytes, nullptr))
        ConnectError = GetLastError();
}

TRawPort::~TRawPort()
{
    // Expects no clients afterwards, so a port should be the last one open when it is destroyed.
    if (Handle != INVALID_HANDLE_VALUE)
        CloseAndWaitForClients(Handle, 0);
}

TRawPort::TAnswer TRawPort::Send(const std::vector<uint8_t>& input, uint32_t outputLength, uint32_t inputOffset,
                                 uint32_t outputOffset, uint32_t flags, uint32_t preset) const
{
    FLTSI_SEND request = {};
    request.InputLength = static_cast<uint32_t>(input.size());
    request.OutputLength = outputLength;
    request.InputOffset = inputOffset;
    request.OutputOffset = outputOffset;
    request.Flags = flags;
    memcpy(request.OutputPreset, &preset, sizeof(preset));
    memcpy(request.Input, input.data(), input.size() < sizeof(request.Input) ? input.size() : sizeof(request.Input));
    std::vector<uint8_t> reply(sizeof(FLTSI_REPLY) + outputLength);
    DWORD bytes = 0;
    // This status remains when DeviceIoControl itself fails, which keeps that case apart from a
    // status the driver returned.
    TAnswer answer = {static_cast<LONG>(0xDEADBEEF), 0, {}};
    if (!DeviceIoControl(Handle, FLTSI_IOCTL_SEND, &request, sizeof(request), reply.data(),
                         static_cast<DWORD>(reply.size()), &bytes, nullptr))
        return answer;
    const auto* header = reinterpret_cast<const FLTSI_REPLY*>(reply.data());
    answer.Status = header->Status;
    answer.Returned = header->Returned;
    // The byte count includes the header, so Output gets what follows it and may be shorter than
    // outputLength. Returned is the reported count and can differ from Output.size().
    answer.Output.assign(reply.begin() + sizeof(FLTSI_REPLY), reply.begin() + bytes);
    return answer;
}

TRawPort::TAnswer TRawPort::Command(uint32_t code, uint32_t outputLength) const
{
    std::vector<uint8_t> message(MSPY_COMMAND_SHORT_LENGTH);
    memcpy(message.data(), &code, 4);
    return Send(message, outputLength);
}

// Needs all three arguments: Command(code, 5) picks the other overload and asks for 5 bytes of
// output instead of sending 5 as a value.
TRawPort::TAnswer TRawPort::Command(uint32_t code, uint32_t value, uint32_t outputLength) const
{
    std::vector<uint8_t> message(MSPY_COMMAND_VALUE_LENGTH);
    memcpy(message.data(), &code, 4);
    // The value sits at offset 12; bytes 4 to 11 between it and the code stay zero.
    memcpy(message.data() + 12, &value, 4);
    return Send(message, outputLength);
}

std::vector<std::vector<uint8_t>> TRawPort::Drain() const
{
    std::vector<std::vector<uint8_t>> records;
    // The limit ends the loop even if the driver keeps producing records. A failed command, an
    // empty answer or a count larger than the output ends it sooner.
    for (int round = 0; round < 100; ++round) {
        TAnswer answer = Command(MSPY_CMD_GET_RECORDS, 64 * 1024);
        if (answer.Status != 0 || answer.Returned == 0 || answer.Returned > answer.Output.size())
            break;
        size_t offset = 0;
        while (offset + 4 <= answer.Returned) {
            uint32_t length;
            memcpy(&length, answer.Output.data() + offset, 4);
            // The lower bound also rejects a length of 0, which would never advance the offset.
            // With 100 bytes returned, a record at offset 60 claiming 50 would end at 110, so the
            // rest of this answer is dropped and the next round begins.
            if (length < MSPY_RECORD_FIXED_LENGTH || offset + length > answer.Returned)
                break;
            records.emplace_back(answer.Output.begin() + offset, answer.Output.begin() + offset + length);
            offset += length;
        }
    }
    return records;
}
