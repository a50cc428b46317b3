#include "base/system_library.h"

#include <cwchar>

HMODULE LoadSystemLibrary(const wchar_t* name)
{
    HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module || GetLastError() != ERROR_INVALID_PARAMETER)
        return module;
    // Systems without the search flags: the full path in the system directory.
    wchar_t path[MAX_PATH];
    UINT chars = GetSystemDirectoryW(path, MAX_PATH);
    size_t nameChars = wcslen(name);
    if (chars == 0 || chars + 1 + nameChars >= MAX_PATH)
        return nullptr;
    path[chars] = L'\\';
    wmemcpy(path + chars + 1, name, nameChars + 1);
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void RestrictDllSearch()
{
    // Kernel32 is mapped before any code of ours runs; the function is taken from it
    // by name because older systems do not have it.
    using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    auto setDefault = kernel32 ? reinterpret_cast<TSetDefaultDllDirectories>(reinterpret_cast<void*>(
                                     GetProcAddress(kernel32, "SetDefaultDllDirectories")))
                               : nullptr;
    if (setDefault)
        setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryW(L"");
}
