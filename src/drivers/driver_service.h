// Putting a driver image from the program's resources in place and running it as a
// kernel service.
#pragma once
#include <windows.h>

#include <cstdint>

// Resource type of the driver images.
constexpr const wchar_t* DriverImageType = L"VURU_SYS";

// Writes resource `resourceId` of type "VURU_SYS" of `module` to `file`.
DWORD ExtractDriverImage(HMODULE module, HANDLE file, uint32_t resourceId);
// The 64-bit file version of a file's version resource; 0 when it has none.
int64_t GetFileVersion64(const wchar_t* path);
// Writes the image to "<service>_tmp.sys" beside `targetPath` and moves it over the
// target only when it is newer. The temporary file is always removed.
DWORD CopyDriverFile(HMODULE module, const wchar_t* targetPath, const wchar_t* serviceName, uint32_t resourceId);
// "<system directory>\Drivers\<service>.sys".
void GetInstalledDriverPath(const wchar_t* serviceName, wchar_t* path, size_t capacity);
// "\SystemRoot\System32\drivers\<service>.sys".
void GetDriverImagePath(const wchar_t* serviceName, wchar_t* path, size_t capacity);

// The load order group of the drivers' services, by the system version of the start-up
// state: "Filter" before Windows XP, "FSFilter Activity Monitor" from it on.
const wchar_t* DriverLoadOrderGroup();

bool IsServiceRunning(const wchar_t* serviceName);
bool ServiceExists(const wchar_t* serviceName);
// The call that starts a service: StartServiceW, unless a test scripts its answers.
using TStartService = BOOL(WINAPI*)(SC_HANDLE service, DWORD argumentCount, LPCWSTR* arguments);
// Creates the file-system driver service when missing and starts it. A start that cannot
// find the image has its ImagePath rewritten and is tried once more.
DWORD CreateAndStartService(const wchar_t* serviceName, TStartService start = StartServiceW);
DWORD SetImagePath(const wchar_t* serviceName, const wchar_t* imagePath);
DWORD StopService(SC_HANDLE service);
// Stops and deletes the service; a service that does not exist counts as deleted.
DWORD DeleteDriverService(const wchar_t* serviceName);
