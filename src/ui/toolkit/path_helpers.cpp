#include "ui/toolkit/path_helpers.h"

#include <cwchar>
#include <initializer_list>

#include "base/ascii_text.h"
#include "base/file_version_info.h"
#include "base/heap.h"
#include "res/resource.h"

void AddPathSeparator(wchar_t* path)
{
    size_t length = wcslen(path);
    if (length == 0 || path[length - 1] == L'\\' || path[length - 1] == L'/')
        return;
    bool address = (length >= 7 && StartsWithAscii(path, L"https:")) ||
                   (length > 5 && StartsWithAscii(path, L"http:")) ||
                   (length > 4 && StartsWithAscii(path, L"ftp:"));
    path[length] = address ? L'/' : L'\\';
    path[length + 1] = L'\0';
}

wchar_t* GetFileNamePart(wchar_t* path)
{
    wchar_t* slash = wcsrchr(path, L'\\');
    return slash ? slash + 1 : path;
}

const wchar_t* GetFileNamePart(const wchar_t* path)
{
    const wchar_t* slash = wcsrchr(path, L'\\');
    return slash ? slash + 1 : path;
}

void ReplaceExtension(wchar_t* path, const wchar_t* extension)
{
    if (wchar_t* dot = wcsrchr(path, L'.'))
        *dot = L'\0';
    if (!extension)
        return;
    if (*extension == L'.')
        ++extension;
    if (*extension == L'\0')
        return;
    size_t length = wcslen(path);
    path[length] = L'.';
    wcscpy(path + length + 1, extension);
}

void CutToContainingFolder(wchar_t* path)
{
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash)
        return;
    bool driveRoot = slash == path + 2 && path[1] == L':';
    slash[driveRoot ? 1 : 0] = L'\0';
}

bool IsNetworkPath(const wchar_t* path)
{
    auto startsWith = [](const wchar_t* text, const wchar_t* prefix) {
        return _wcsnicmp(text, prefix, wcslen(prefix)) == 0;
    };
    for (const wchar_t* prefix : {L"\\\\?\\UNC\\", L"\\??\\UNC\\", L"\\Device\\Mup\\",
                                  L"\\Device\\LanmanRedirector\\", L"\\Device\\WebDavRedirector\\"})
        if (startsWith(path, prefix))
            return true;
    // "\\?\C:\..." and "\\.\C:\..." name a drive; other "\\.\" names are local devices.
    const wchar_t* drive = path;
    if (startsWith(path, L"\\\\?\\") || startsWith(path, L"\\\\.\\") || startsWith(path, L"\\??\\"))
        drive = path + 4;
    else if (path[0] == L'\\' && path[1] == L'\\')
        return true;
    if (((drive[0] >= L'A' && drive[0] <= L'Z') || (drive[0] >= L'a' && drive[0] <= L'z')) && drive[1] == L':') {
        wchar_t root[4] = {drive[0], L':', L'\\', L'\0'};
        return GetDriveTypeW(root) == DRIVE_REMOTE;
    }
    return false;
}

DWORD GetFileVersion(const wchar_t* file, uint32_t out[2])
{
    wchar_t own[MAX_PATH];
    if (!file) {
        DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            return 0;
        file = own;
    }
    void* block = ReadFileVersionInfo(file);
    if (!block)
        return 0;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedBytes = 0;
    if (QueryFileVersionValue(block, L"\\", reinterpret_cast<void**>(&fixed), &fixedBytes) &&
        fixedBytes >= sizeof(VS_FIXEDFILEINFO)) {
        out[0] = fixed->dwFileVersionLS;
        out[1] = fixed->dwFileVersionMS;
    }
    HeapRelease(block);
    return 0;
}

uint32_t PathPatternOf(wchar_t* path)
{
    // The settings file keeps one value a line: a line break would add keys of its own.
    if (wcspbrk(path, L"\r\n"))
        return IDS_PATH_LINE_BREAK;
    // A wildcard in the literal would stand for other paths (a "*" for every path), and
    // a "|" would split the pattern in two when the list is saved.
    size_t length = wcslen(path);
    if (length > 0 && wcschr(L"*?|", path[length - 1]))
        return IDS_PATH_WILDCARD_AT_END;
    for (wchar_t* at = path; *at; ++at)
        if (*at == L'*' || *at == L'?' || *at == L'|')
            *at = L'?';
    return 0;
}
