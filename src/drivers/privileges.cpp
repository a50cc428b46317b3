/*
 * Switches on one named privilege in the token of the current process.
 */
#include "drivers/privileges.h"

DWORD EnablePrivilege(const wchar_t* name)
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return GetLastError();
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    DWORD result;
    if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) {
        result = GetLastError();
    } else {
        AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr);
        // The adjustment can report success without assigning the privilege, so the last error
        // decides the result, not the return value.
        result = GetLastError();
    }
    CloseHandle(token);
    return result;
}
