#include "base/safe_file.h"

#include <winternl.h>
#include <ntsecapi.h>

#include <cstdint>
#include <cwchar>

#include "base/heap.h"

namespace {

// The parts of the native rename and disposition records this file uses.
struct TRenameInformation {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    ULONG FileNameLength;
    WCHAR FileName[1];
};
struct TDispositionInformation {
    BOOLEAN DeleteFile;
};
constexpr FILE_INFORMATION_CLASS RenameClass = static_cast<FILE_INFORMATION_CLASS>(10);
constexpr FILE_INFORMATION_CLASS DispositionClass = static_cast<FILE_INFORMATION_CLASS>(13);

using TGetFinalPathName = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

// Present from Windows Vista on; before that there are no file links to resolve.
TGetFinalPathName FinalPathFunction()
{
    static TGetFinalPathName function = reinterpret_cast<TGetFinalPathName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
    return function;
}

wchar_t* CopyText(const wchar_t* text, size_t length)
{
    auto* copy = static_cast<wchar_t*>(HeapAllocZero((length + 1) * sizeof(wchar_t)));
    if (copy)
        wmemcpy(copy, text, length);
    return copy;
}

// "folder\name" in a new heap text.
wchar_t* JoinPath(const wchar_t* folder, const wchar_t* name)
{
    size_t folderLength = wcslen(folder);
    size_t nameLength = wcslen(name);
    bool separator = folderLength > 0 && folder[folderLength - 1] != L'\\';
    auto* path = static_cast<wchar_t*>(HeapAllocZero((folderLength + 1 + nameLength + 1) * sizeof(wchar_t)));
    if (!path)
        return nullptr;
    wmemcpy(path, folder, folderLength);
    if (separator)
        path[folderLength++] = L'\\';
    wmemcpy(path + folderLength, name, nameLength);
    return path;
}

// Where the handle's file really is, links resolved; null where the system cannot say.
wchar_t* FinalPathOf(HANDLE handle)
{
    TGetFinalPathName function = FinalPathFunction();
    if (!function)
        return nullptr;
    DWORD units = function(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (units == 0)
        return nullptr;
    auto* path = static_cast<wchar_t*>(HeapAllocZero((static_cast<size_t>(units) + 1) * sizeof(wchar_t)));
    if (!path)
        return nullptr;
    DWORD got = function(handle, path, units + 1, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (got == 0 || got > units) {
        HeapRelease(path);
        return nullptr;
    }
    return path;
}

// The full path's folder and last name, as new heap texts.
DWORD SplitPath(const wchar_t* path, wchar_t** folder, wchar_t** name)
{
    *folder = nullptr;
    *name = nullptr;
    DWORD units = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (units == 0)
        return GetLastError();
    auto* full = static_cast<wchar_t*>(HeapAllocZero((static_cast<size_t>(units) + 1) * sizeof(wchar_t)));
    if (!full)
        return ERROR_NOT_ENOUGH_MEMORY;
    DWORD length = GetFullPathNameW(path, units + 1, full, nullptr);
    const wchar_t* slash = length && length <= units ? wcsrchr(full, L'\\') : nullptr;
    if (!slash || slash[1] == L'\0') {
        HeapRelease(full);
        return ERROR_INVALID_NAME;
    }
    // A root keeps its backslash: "C:\" names the folder, "C:" would name a current directory.
    size_t folderLength = static_cast<size_t>(slash - full);
    bool root = wmemchr(full, L'\\', folderLength) == nullptr;
    *folder = CopyText(full, folderLength + (root ? 1 : 0));
    *name = CopyText(slash + 1, wcslen(slash + 1));
    HeapRelease(full);
    if (!*folder || !*name) {
        HeapRelease(*folder);
        HeapRelease(*name);
        *folder = *name = nullptr;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

void Release(TSafeFile* file)
{
    if (file->File != INVALID_HANDLE_VALUE)
        CloseHandle(file->File);
    if (file->Folder != INVALID_HANDLE_VALUE)
        CloseHandle(file->Folder);
    HeapRelease(file->FolderPath);
    HeapRelease(file->TargetName);
    *file = TSafeFile{};
}

// Opens the target's folder and keeps it: without delete sharing nobody can rename it
// or put a link in its place while the handle is held. FolderPath becomes its final
// path (or the given one where the system cannot resolve).
DWORD OpenFolder(const wchar_t* path, TSafeFile* file)
{
    wchar_t* folder = nullptr;
    DWORD error = SplitPath(path, &folder, &file->TargetName);
    if (error)
        return error;
    file->Folder = CreateFileW(folder, FILE_READ_ATTRIBUTES | FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file->Folder == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        HeapRelease(folder);
        return error ? error : ERROR_PATH_NOT_FOUND;
    }
    file->FolderPath = FinalPathOf(file->Folder);
    if (!file->FolderPath && FinalPathFunction()) {
        HeapRelease(folder);
        return GetLastError() ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
    }
    if (!file->FolderPath)
        file->FolderPath = folder;
    else
        HeapRelease(folder);
    return 0;
}

// Refuses what a handle opened without following a link shows to be a link, a file of
// several names, a folder, or a file that is not `expected` (a link that the system
// followed all the same is found so).
DWORD CheckOpened(HANDLE handle, const wchar_t* expected)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return GetLastError();
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return SafeFileLinkRefused;
    if (FinalPathFunction()) {
        wchar_t* actual = FinalPathOf(handle);
        if (!actual)
            return GetLastError() ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
        bool same = CompareStringOrdinal(actual, -1, expected, -1, TRUE) == CSTR_EQUAL;
        HeapRelease(actual);
        if (!same)
            return SafeFileLinkRefused;
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return ERROR_DIRECTORY;
    return information.nNumberOfLinks > 1 ? SafeFileHardLinkRefused : 0;
}

// The target as it stands: missing, or a plain file of one name in the held folder.
DWORD CheckTarget(const TSafeFile* file)
{
    wchar_t* path = JoinPath(file->FolderPath, file->TargetName);
    if (!path)
        return ERROR_NOT_ENOUGH_MEMORY;
    HANDLE target = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr);
    DWORD error = 0;
    if (target != INVALID_HANDLE_VALUE) {
        error = CheckOpened(target, path);
        CloseHandle(target);
    } else {
        error = GetLastError();
        // A name that leads nowhere may still be a link (to a file not yet there).
        if (error == ERROR_FILE_NOT_FOUND)
            error = GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES ? 0 : SafeFileLinkRefused;
    }
    HeapRelease(path);
    return error;
}

// Deleting and renaming by handle: whatever the name has become meanwhile, it is this
// file that goes.
DWORD DeleteByHandle(HANDLE handle)
{
    TDispositionInformation disposition = {TRUE};
    IO_STATUS_BLOCK status{};
    NTSTATUS result = NtSetInformationFile(handle, &status, &disposition, sizeof(disposition), DispositionClass);
    return result >= 0 ? 0 : RtlNtStatusToDosError(result);
}

DWORD RenameByHandle(const TSafeFile* file)
{
    // The native form of the full destination: "\\?\C:\x" and "C:\x" become "\??\C:\x",
    // "\\server\share" becomes "\??\UNC\server\share".
    const wchar_t* folder = file->FolderPath;
    const wchar_t* prefix = L"\\??\\";
    if (wcsncmp(folder, L"\\\\?\\", 4) == 0) {
        folder += 4;
    } else if (folder[0] == L'\\' && folder[1] == L'\\') {
        folder += 2;
        prefix = L"\\??\\UNC\\";
    }
    size_t prefixLength = wcslen(prefix);
    size_t folderLength = wcslen(folder);
    size_t nameLength = wcslen(file->TargetName);
    size_t units = prefixLength + folderLength + 1 + nameLength;
    size_t bytes = sizeof(TRenameInformation) + units * sizeof(wchar_t);
    auto* rename = static_cast<TRenameInformation*>(HeapAllocZero(bytes));
    if (!rename)
        return ERROR_NOT_ENOUGH_MEMORY;
    wchar_t* at = rename->FileName;
    wmemcpy(at, prefix, prefixLength);
    at += prefixLength;
    wmemcpy(at, folder, folderLength);
    at += folderLength;
    if (folderLength && folder[folderLength - 1] != L'\\')
        *at++ = L'\\';
    wmemcpy(at, file->TargetName, nameLength);
    at += nameLength;
    rename->ReplaceIfExists = TRUE;
    rename->FileNameLength = static_cast<ULONG>((at - rename->FileName) * sizeof(wchar_t));
    IO_STATUS_BLOCK status{};
    NTSTATUS result = NtSetInformationFile(file->File, &status, rename, static_cast<ULONG>(bytes), RenameClass);
    HeapRelease(rename);
    return result >= 0 ? 0 : RtlNtStatusToDosError(result);
}

// A name nobody can guess before it exists.
bool RandomName(wchar_t name[32])
{
    uint8_t bytes[8];
    if (!RtlGenRandom(bytes, sizeof(bytes)))
        return false;
    static const wchar_t Digits[] = L"0123456789ABCDEF";
    wchar_t* at = name;
    for (const wchar_t* part = L"~vtl"; *part; ++part)
        *at++ = *part;
    for (uint8_t byte : bytes) {
        *at++ = Digits[byte >> 4];
        *at++ = Digits[byte & 15];
    }
    for (const wchar_t* part = L".tmp"; *part; ++part)
        *at++ = *part;
    *at = L'\0';
    return true;
}

}  // namespace

DWORD BeginSafeFile(TSafeFile* file, const wchar_t* target)
{
    *file = TSafeFile{};
    DWORD error = OpenFolder(target, file);
    if (!error)
        error = CheckTarget(file);
    for (int attempt = 0; !error && file->File == INVALID_HANDLE_VALUE; ++attempt) {
        wchar_t name[32];
        if (!RandomName(name)) {
            error = ERROR_NOT_ENOUGH_MEMORY;
            break;
        }
        wchar_t* path = JoinPath(file->FolderPath, name);
        if (!path) {
            error = ERROR_NOT_ENOUGH_MEMORY;
            break;
        }
        file->File = CreateFileW(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file->File == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            // Someone took the name first: draw another, a few times.
            if (error == ERROR_FILE_EXISTS && attempt < 8)
                error = 0;
        } else if ((error = CheckOpened(file->File, path)) != 0) {
            DeleteByHandle(file->File);
        }
        HeapRelease(path);
    }
    if (error) {
        Release(file);
        return error;
    }
    return 0;
}

DWORD CommitSafeFile(TSafeFile* file)
{
    if (file->File == INVALID_HANDLE_VALUE) {
        Release(file);
        return ERROR_INVALID_HANDLE;
    }
    DWORD error = FlushFileBuffers(file->File) ? 0 : GetLastError();
    // Looked at again just before: a link planted since the start is still refused. One
    // planted after this look is replaced itself, as renaming replaces a name.
    if (!error)
        error = CheckTarget(file);
    if (!error)
        error = RenameByHandle(file);
    if (error)
        DeleteByHandle(file->File);
    Release(file);
    return error;
}

void AbandonSafeFile(TSafeFile* file)
{
    if (file->File != INVALID_HANDLE_VALUE)
        DeleteByHandle(file->File);
    Release(file);
}

DWORD OpenAppendFile(const wchar_t* path, HANDLE* file, bool* created)
{
    *file = INVALID_HANDLE_VALUE;
    *created = false;
    TSafeFile place;
    DWORD error = OpenFolder(path, &place);
    wchar_t* full = error ? nullptr : JoinPath(place.FolderPath, place.TargetName);
    if (!error && !full)
        error = ERROR_NOT_ENOUGH_MEMORY;
    if (!error)
        error = CheckTarget(&place);
    for (int attempt = 0; !error && *file == INVALID_HANDLE_VALUE; ++attempt) {
        HANDLE opened = CreateFileW(full, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        bool isNew = false;
        if (opened == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
            // CREATE_NEW never creates through a link: a planted one counts as existing.
            opened = CreateFileW(full, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            isNew = true;
        }
        if (opened == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            if (error == ERROR_FILE_EXISTS && attempt < 2) {
                // Created meanwhile, or a link to nowhere: the open above tells which.
                error = GetFileAttributesW(full) == INVALID_FILE_ATTRIBUTES ? SafeFileLinkRefused : 0;
            }
            continue;
        }
        error = CheckOpened(opened, full);
        if (error)
            CloseHandle(opened);
        else {
            *file = opened;
            *created = isNew;
        }
    }
    HeapRelease(full);
    Release(&place);
    return error;
}

DWORD WriteWholeSafeFile(const wchar_t* path, const void* bytes, DWORD count)
{
    TSafeFile file;
    DWORD result = BeginSafeFile(&file, path);
    if (result != 0)
        return result;
    DWORD written = 0;
    if (!WriteFile(file.File, bytes, count, &written, nullptr))
        result = GetLastError();
    else if (written != count)
        result = ERROR_WRITE_FAULT;
    if (result != 0) {
        AbandonSafeFile(&file);
        return result;
    }
    return CommitSafeFile(&file);
}
