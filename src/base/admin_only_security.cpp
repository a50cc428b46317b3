#include "base/admin_only_files.h"

#include <aclapi.h>

extern "C" DWORD ReadAdminOnlySecurity(const wchar_t* path, PSECURITY_DESCRIPTOR* descriptor)
{
    *descriptor = nullptr;
    // The object itself, not what a link there leads to.
    HANDLE object = CreateFileW(path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (object == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD error = GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, nullptr, nullptr, descriptor);
    CloseHandle(object);
    return error;
}
