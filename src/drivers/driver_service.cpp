#include "drivers/driver_service.h"

#include <cwchar>

#include "config/startup_state.h"
#include "base/file_version_info.h"
#include "base/heap.h"
#include "base/text_format.h"

namespace {

// Closes a service or service-manager handle.
class TScopedService {
public:
    explicit TScopedService(SC_HANDLE handle) : Handle(handle) {}
    ~TScopedService()
    {
        if (Handle)
            CloseServiceHandle(Handle);
    }
    // A copy would close the same handle a second time.
    TScopedService(const TScopedService&) = delete;
    TScopedService& operator=(const TScopedService&) = delete;
    SC_HANDLE Get() const { return Handle; }

private:
    SC_HANDLE Handle;
};

}  // namespace

const wchar_t* DriverLoadOrderGroup()
{
    return OsVersion < 0x0501 ? L"Filter" : L"FSFilter Activity Monitor";
}

DWORD ExtractDriverImage(HMODULE module, HANDLE file, uint32_t resourceId)
{
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(resourceId), DriverImageType);
    if (!resource)
        return GetLastError();
    DWORD size = SizeofResource(module, resource);
    HGLOBAL loaded = LoadResource(module, resource);
    const void* image = loaded ? LockResource(loaded) : nullptr;
    if (!image)
        return GetLastError();
    DWORD written = 0;
    DWORD result = 0;
    // A short write counts as a failure too, and either case is reported as ERROR_DISK_FULL. The
    // caller closes the file and removes what was written.
    if (!WriteFile(file, image, size, &written, nullptr) || written != size)
        result = ERROR_DISK_FULL;
    FreeResource(loaded);
    return result;
}

int64_t GetFileVersion64(const wchar_t* path)
{
    void* data = ReadFileVersionInfo(path);
    if (!data)
        return 0;
    int64_t version = 0;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoBytes = 0;
    if (QueryFileVersionValue(data, L"\\", reinterpret_cast<void**>(&info), &infoBytes) &&
        infoBytes >= sizeof(VS_FIXEDFILEINFO))
        version = static_cast<int64_t>((static_cast<uint64_t>(info->dwFileVersionMS) << 32) | info->dwFileVersionLS);
    HeapRelease(data);
    return version;
}

DWORD CopyDriverFile(HMODULE module, const wchar_t* targetPath, const wchar_t* serviceName, uint32_t resourceId)
{
    wchar_t temporary[MAX_PATH];
    const wchar_t* slash = wcsrchr(targetPath, L'\\');
    // The length includes the backslash: for "C:\D\Vant.sys" it is 5, and service "Vant" gives
    // "C:\D\Vant_tmp.sys". The same folder keeps the later move on one volume.
    int folder = slash ? static_cast<int>(slash - targetPath + 1) : 0;
    if (FormatText(temporary, MAX_PATH, L"%.*s%s_tmp.sys", folder, targetPath, serviceName) < 0)
        return ERROR_FILENAME_EXCED_RANGE;

    HANDLE file = CreateFileW(temporary, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD result = ExtractDriverImage(module, file, resourceId);
    // The handle shares reading only, so the move would fail while it is open.
    CloseHandle(file);
    // A target without a version counts as 0, so an image with any higher version replaces it. An
    // equal or newer target is kept, and the result is still 0.
    if (result == 0 && GetFileVersion64(temporary) > GetFileVersion64(targetPath)) {
        if (!MoveFileExW(temporary, targetPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
            result = GetLastError();
    }
    // After a successful move the name no longer exists; the call matters when the image was not
    // newer or a step failed.
    DeleteFileW(temporary);
    return result;
}

void GetInstalledDriverPath(const wchar_t* serviceName, wchar_t* path, size_t capacity)
{
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    // The longest accepted length is 258, which with the added backslash and the terminator
    // exactly fills the 260 characters.
    if (length == 0 || length >= MAX_PATH - 1)
        system[0] = L'\0';
    else if (system[length - 1] != L'\\')
        wcscat(system, L"\\");
    FormatText(path, capacity, L"%sDrivers\\%s.sys", system, serviceName);
}

// This is the kernel's form of the path, for the service's registration; Win32 file functions need
// the one from GetInstalledDriverPath.
void GetDriverImagePath(const wchar_t* serviceName, wchar_t* path, size_t capacity)
{
    FormatText(path, capacity, L"\\SystemRoot\\System32\\drivers\\%s.sys", serviceName);
}

// False also covers a service that is still starting or that could not be queried, so it does not
// prove that the service is stopped.
bool IsServiceRunning(const wchar_t* serviceName)
{
    TScopedService manager(OpenSCManagerW(
        nullptr, nullptr, READ_CONTROL | SC_MANAGER_QUERY_LOCK_STATUS | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_CONNECT));
    if (!manager.Get())
        return false;
    TScopedService service(OpenServiceW(manager.Get(), serviceName, SERVICE_QUERY_STATUS));
    SERVICE_STATUS status;
    return service.Get() && QueryServiceStatus(service.Get(), &status) && status.dwCurrentState == SERVICE_RUNNING;
}

bool ServiceExists(const wchar_t* serviceName)
{
    TScopedService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager.Get())
        return false;
    TScopedService service(OpenServiceW(manager.Get(), serviceName, SERVICE_QUERY_STATUS));
    return service.Get() != nullptr;
}

DWORD SetImagePath(const wchar_t* serviceName, const wchar_t* imagePath)
{
    wchar_t keyPath[MAX_PATH];
    FormatText(keyPath, MAX_PATH, L"System\\CurrentControlSet\\Services\\%s", serviceName);
    HKEY key;
    LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_SET_VALUE, &key);
    if (result != ERROR_SUCCESS)
        return static_cast<DWORD>(result);
    // The size of a REG_SZ value is in bytes and includes the terminator: "abc" is stored as 8
    // bytes.
    result = RegSetValueExW(key, L"ImagePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(imagePath),
                            static_cast<DWORD>((wcslen(imagePath) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return static_cast<DWORD>(result);
}

DWORD CreateAndStartService(const wchar_t* serviceName, TStartService start)
{
    TScopedService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager.Get())
        return GetLastError();
    wchar_t imagePath[MAX_PATH];
    GetDriverImagePath(serviceName, imagePath, MAX_PATH);
    SC_HANDLE handle = OpenServiceW(manager.Get(), serviceName, SERVICE_ALL_ACCESS);
    if (!handle && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
        handle = CreateServiceW(manager.Get(), serviceName, serviceName, SERVICE_ALL_ACCESS, SERVICE_FILE_SYSTEM_DRIVER,
                                SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, imagePath, DriverLoadOrderGroup(), nullptr,
                                nullptr, nullptr, nullptr);
        if (!handle)
            return GetLastError();
    }
    TScopedService service(handle);
    if (!service.Get())
        return 0;  // exists but cannot be opened: the connection will tell
    if (start(service.Get(), 0, nullptr))
        return 0;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_INVALID_NAME) {
        // An existing service whose image path points elsewhere.
        error = SetImagePath(serviceName, imagePath);
        if (error == 0 && !start(service.Get(), 0, nullptr))
            error = GetLastError();
    }
    return error == ERROR_SERVICE_ALREADY_RUNNING ? 0 : error;
}

DWORD StopService(SC_HANDLE service)
{
    SERVICE_STATUS status = {};
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
        DWORD error = GetLastError();
        return error == ERROR_SERVICE_NOT_ACTIVE ? 0 : error;
    }
    // The first test uses the status returned by the stop request, so a service that stopped at
    // once costs no wait. One still pending after ten waits of a second gives the error.
    for (int sleeps = 0; status.dwCurrentState == SERVICE_STOP_PENDING; ++sleeps) {
        if (sleeps >= 10)
            return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
        Sleep(1000);
        if (!QueryServiceStatus(service, &status))
            break;
    }
    return 0;
}

DWORD DeleteDriverService(const wchar_t* serviceName)
{
    TScopedService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager.Get())
        return GetLastError();
    // Only the rights needed here: delete, stop, and the status query for StopService's polling.
    TScopedService service(OpenServiceW(manager.Get(), serviceName, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service.Get()) {
        DWORD error = GetLastError();
        return error == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : error;
    }
    // Deletion follows only a successful stop; otherwise the service stays registered and the
    // stop's error is returned.
    DWORD result = StopService(service.Get());
    if (result == 0 && !DeleteService(service.Get()))
        result = GetLastError();
    return result;
}
