// Dialog 133 "Configure manual system crash": the keyboard port driver's
// "CrashOnCtrlScroll" switch, read by that driver at boot.
#pragma once
#include <windows.h>

// Under HKEY_LOCAL_MACHINE; REG_DWORD "CrashOnCtrlScroll", 1 on, 0 or missing off.
constexpr const wchar_t* ManualCrashKey = L"System\\CurrentControlSet\\Services\\i8042prt\\Parameters";
constexpr const wchar_t* ManualCrashValue = L"CrashOnCtrlScroll";

// IDOK once the choice is stored, IDCANCEL. A failed write is shown with the system's
// text and the dialog stays open.
INT_PTR ShowManualCrashDialog(HWND owner);
