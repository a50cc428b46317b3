#include "config/unattended.h"

#include <cwchar>

TUnattendedRun Unattended;

bool SavesAsCsv(const wchar_t* path)
{
    const wchar_t* dot = wcsrchr(path, L'.');
    const wchar_t* slash = wcsrchr(path, L'\\');
    return dot && (!slash || dot > slash) && _wcsicmp(dot, L".csv") == 0;
}
