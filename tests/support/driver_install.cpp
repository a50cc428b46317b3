#include "support/driver_install.h"

#include <windows.h>

#include "support/wait.h"

namespace {

struct TDriver {
    const wchar_t* Service;
    const wchar_t* File;
};
const TDriver TestFs = {L"VantTestFs", L"VantTestFs.sys"};
const TDriver Vant = {L"Vant", L"Vant.sys"};
// The driver that only loads (TESTFS_IMAGE_SERVICE of the test file system's protocol).
const TDriver TestImage = {L"VantTestImage", L"VantTestImage.sys"};

std::wstring DriversFolder()
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system) + L"\\drivers\\";
}

std::wstring OwnFolder()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

bool WaitForState(SC_HANDLE service, DWORD state)
{
    return WaitUntil([&] {
        SERVICE_STATUS status = {};
        return QueryServiceStatus(service, &status) && status.dwCurrentState == state;
    });
}

bool Stop(SC_HANDLE manager, const TDriver& driver)
{
    SC_HANDLE service = OpenServiceW(manager, driver.Service, SERVICE_ALL_ACCESS);
    if (!service)
        return false;
    SERVICE_STATUS status;
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    bool stopped = WaitForState(service, SERVICE_STOPPED);
    CloseServiceHandle(service);
    return stopped;
}

void StopAndDelete(SC_HANDLE manager, const TDriver& driver)
{
    Stop(manager, driver);
    if (SC_HANDLE service = OpenServiceW(manager, driver.Service, SERVICE_ALL_ACCESS)) {
        DeleteService(service);
        CloseServiceHandle(service);
    }
    // A driver's file stays locked until its host lets it go.
    std::wstring target = DriversFolder() + driver.File;
    WaitUntil([&] { return DeleteFileW(target.c_str()) || GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

bool Start(SC_HANDLE manager, const TDriver& driver, std::wstring* error)
{
    SC_HANDLE service = OpenServiceW(manager, driver.Service, SERVICE_ALL_ACCESS);
    bool started = service && StartServiceW(service, 0, nullptr);
    if (!started && error)
        *error = std::wstring(L"starting ") + driver.Service + L": " + std::to_wstring(GetLastError());
    if (service)
        CloseServiceHandle(service);
    return started;
}

// `option` (when not null) is set in the service key before the driver starts.
bool Install(SC_HANDLE manager, const TDriver& driver, std::wstring* error, const wchar_t* option = nullptr,
             DWORD value = 0)
{
    std::wstring source = OwnFolder() + driver.File;
    std::wstring target = DriversFolder() + driver.File;
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
        *error = L"copying " + source + L": " + std::to_wstring(GetLastError());
        return false;
    }
    std::wstring imagePath = std::wstring(L"\\SystemRoot\\System32\\drivers\\") + driver.File;
    // Wine hosts the drivers of one load order group in one process: the filter can
    // reach the file system's devices only when both share the group.
    SC_HANDLE service = CreateServiceW(manager, driver.Service, driver.Service, SERVICE_ALL_ACCESS,
                                       SERVICE_FILE_SYSTEM_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       imagePath.c_str(), L"FSFilter Activity Monitor", nullptr, nullptr, nullptr,
                                       nullptr);
    if (!service) {
        *error = std::wstring(L"creating ") + driver.Service + L": " + std::to_wstring(GetLastError());
        return false;
    }
    CloseServiceHandle(service);
    if (option) {
        std::wstring keyName = std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\") + driver.Service;
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
            *error = L"opening " + keyName;
            return false;
        }
        RegSetValueExW(key, option, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        RegCloseKey(key);
    }
    return Start(manager, driver, error);
}

// Freed heap blocks of the driver hosts are filled with 0xFEEEFEEE (the heap's
// free-checking flag, which Wine takes from the image's execution options as Windows
// does): a driver that uses memory after freeing it then reads that pattern, and a
// pointer read from it faults, instead of finding the old contents by luck. A host
// started from now on has it, or (TFreedMemory::Kept) has it no more.
void SetFreedMemoryOfDriverHosts(TFreedMemory freed)
{
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                        L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\winedevice.exe", 0,
                        nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const DWORD heapEnableFreeCheck = freed == TFreedMemory::Poisoned ? 0x20 : 0;
    RegSetValueExW(key, L"GlobalFlag", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&heapEnableFreeCheck),
                   sizeof(heapEnableFreeCheck));
    RegCloseKey(key);
}

SC_HANDLE Manager()
{
    static SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    return manager;
}

}  // namespace

bool InstallTestDrivers(std::wstring* error, TFreedMemory freed)
{
    if (!Manager()) {
        *error = L"no service manager";
        return false;
    }
    // A run that was killed may have left its services behind.
    RemoveTestDrivers();
    SetFreedMemoryOfDriverHosts(freed);
    // The test file system first: it creates the directories the filter's control device lives in.
    // The records are those of requests alone unless a test switches stack records on.
    return Install(Manager(), TestFs, error) && Install(Manager(), Vant, error, L"CaptureStacks", 0);
}

bool InstallTestFileSystem(std::wstring* error)
{
    if (!Manager()) {
        *error = L"no service manager";
        return false;
    }
    RemoveTestDrivers();
    SetFreedMemoryOfDriverHosts(TFreedMemory::Poisoned);
    return Install(Manager(), TestFs, error);
}

void RemoveTestDrivers()
{
    RemoveTestImage();
    StopAndDelete(Manager(), Vant);
    StopAndDelete(Manager(), TestFs);
}

bool StopVant()
{
    return Stop(Manager(), Vant);
}

bool RestartVant(const wchar_t* option, DWORD value)
{
    if (!StopVant())
        return false;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\Vant", 0, KEY_SET_VALUE, &key) != 0)
        return false;
    LONG written = option ? RegSetValueExW(key, option, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value))
                          : ERROR_SUCCESS;
    RegCloseKey(key);
    return written == ERROR_SUCCESS && Start(Manager(), Vant, nullptr);
}

bool LoadTestImage(std::wstring* error)
{
    RemoveTestImage();
    return Install(Manager(), TestImage, error);
}

void RemoveTestImage()
{
    StopAndDelete(Manager(), TestImage);
}
