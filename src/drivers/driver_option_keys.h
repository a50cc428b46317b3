// Where the drivers' load-time options live: the services' keys and the boot-time trace
// session's key, below one root that is HKEY_LOCAL_MACHINE in the program. Tests point
// the root at a key of their own so that the machine's services stay untouched.
#pragma once
#include <windows.h>

constexpr const wchar_t* VantOptionsKey = L"System\\CurrentControlSet\\Services\\Vant";
constexpr const wchar_t* MSpyOptionsKey = L"System\\CurrentControlSet\\Services\\MSpy";
constexpr const wchar_t* FiletraceServiceKey = L"System\\CurrentControlSet\\Services\\Filetrace";
// Filled with the boot-time trace session's name.
constexpr const wchar_t* AutoLoggerKeyFormat = L"System\\CurrentControlSet\\Control\\WMI\\AutoLogger\\%s";

// Both drivers' switch for the requests' call stacks (REG_DWORD in their service keys):
// 0 captures none, any other value (and an absent one) captures them.
constexpr const wchar_t* CaptureStacksValue = L"CaptureStacks";
constexpr DWORD DefaultCaptureStacks = 1;

HKEY DriverOptionsRoot();
// Null gives HKEY_LOCAL_MACHINE back. The caller keeps `root` open while it is used.
void SetDriverOptionsRoot(HKEY root);

// Opens root\path for reading (KEY_QUERY_VALUE) or creates it for writing (KEY_SET_VALUE);
// 0 or the registry's error.
DWORD OpenOptionsKey(const wchar_t* path, bool write, HKEY* key);
