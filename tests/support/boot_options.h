// The boot options the program reads to tell a test-signing boot: set for a test, or
// removed (null) so that a later test starts from a normal boot.
#pragma once
#include <windows.h>

#include <cwchar>

inline void SetBootOptions(const wchar_t* text)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control", 0, KEY_SET_VALUE, &key) != 0)
        return;
    if (text)
        RegSetValueExW(key, L"SystemStartOptions", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    else
        RegDeleteValueW(key, L"SystemStartOptions");
    RegCloseKey(key);
}
