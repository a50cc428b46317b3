#include "config/unattended.h"

#include <cstring>
#include <cwchar>

#include "base/safe_file.h"

TUnattendedRun Unattended = {0, {}, false, ERROR_CANCELLED};

bool IsUnattended()
{
    return Unattended.RunSeconds != 0;
}

void AppendUnattendedProblem(const wchar_t* text)
{
    if (!Unattended.SavePath[0])
        return;
    wchar_t path[MAX_PATH + 16];
    if (_snwprintf(path, MAX_PATH + 16, L"%s.error.txt", Unattended.SavePath) < 0)
        return;
    path[MAX_PATH + 15] = L'\0';
    // The folder of the log may be writable by others: a link planted under this name is
    // neither followed nor written.
    HANDLE file = INVALID_HANDLE_VALUE;
    bool created = false;
    if (OpenAppendFile(path, &file, &created) != 0)
        return;
    DWORD written = 0;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart == 0)
        WriteFile(file, "\xEF\xBB\xBF", 3, &written, nullptr);
    char bytes[8192];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof(bytes) - 2, nullptr, nullptr);
    DWORD count = length > 0 ? static_cast<DWORD>(length - 1) : 0;
    memcpy(bytes + count, "\r\n", 2);
    WriteFile(file, bytes, count + 2, &written, nullptr);
    CloseHandle(file);
}
