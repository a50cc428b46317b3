#include "config/unattended.h"

#include <cstring>
#include <cwchar>

#include "base/heap.h"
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
    // A long text is written whole up to a bound, and cut there at a character's end,
    // never dropped: what fits of the reason is worth more than an empty line.
    size_t units = wcslen(text);
    if (units > MaxProblemUnits) {
        units = MaxProblemUnits;
        if (IS_HIGH_SURROGATE(text[units - 1]))
            --units;  // a pair stays whole
    }
    int length = units ? WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(units), nullptr, 0, nullptr, nullptr)
                       : 0;
    char* bytes = static_cast<char*>(HeapAllocZero(static_cast<size_t>(length > 0 ? length : 0) + 2));
    if (bytes) {
        int converted = length > 0 ? WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(units), bytes, length,
                                                         nullptr, nullptr)
                                   : 0;
        DWORD count = converted > 0 ? static_cast<DWORD>(converted) : 0;
        memcpy(bytes + count, "\r\n", 2);
        WriteFile(file, bytes, count + 2, &written, nullptr);
        HeapRelease(bytes);
    }
    CloseHandle(file);
}
