// The system's driver-signing policy and switching test-signed drivers on.
#pragma once
#include <windows.h>

// True when the boot options text holds "TESTSIGNING" or "DISABLE_INTEGRITY_CHECKS",
// in any letter case.
bool BootOptionsAllowTestSigned(const wchar_t* options);
// Reads "SystemStartOptions" and applies BootOptionsAllowTestSigned; false when the
// value cannot be read.
bool CurrentBootAllowsTestSigned();
// True when the caller's token grants membership of the Administrators group.
bool IsUserAdministrator();
// Runs "<system directory>\bcdedit.exe -set testsigning on" hidden and waits up to
// 30 s: 0, its exit code (STILL_ACTIVE when it did not end) or the system's error.
DWORD RunBcdedit();
