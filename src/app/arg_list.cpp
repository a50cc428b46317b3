#include "app/arg_list.h"

#include <cstring>
#include <cwchar>

#include <tlhelp32.h>

#include "base/heap.h"
#include "config/startup_state.h"
#include "ui/toolkit/path_helpers.h"

TTrustVerdict IgnoredCommandFile = {TTrust::AdminOnly, 0, L""};
wchar_t IgnoredCommandFilePath[MAX_PATH + 8];

namespace {

wchar_t* CopyToken(const wchar_t* text, size_t length)
{
    wchar_t* copy = static_cast<wchar_t*>(HeapAllocZero((length + 1) * sizeof(wchar_t)));
    if (copy)
        wmemcpy(copy, text, length);
    return copy;
}

bool CommandFilePath(wchar_t* path, size_t capacity)
{
    // Five units are held back for ".cmd" and the terminator, since a name without a dot grows by
    // four. With a capacity of 268 the call gets 263, so a path of up to 262 characters passes; a
    // result equal to the limit means it was cut.
    DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(capacity - 5));
    if (length == 0 || length >= capacity - 5)
        return false;
    // The extension goes; only a dot in the file's own name counts as one.
    wchar_t* name = GetFileNamePart(path);
    if (wchar_t* dot = wcsrchr(name, L'.'))
        *dot = L'\0';
    wcscat(path, L".cmd");
    return true;
}

}  // namespace

wchar_t* ReadCommandFile(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    LARGE_INTEGER size{};
    char* bytes = nullptr;
    // An empty file counts as no file, and the upper bound makes the later casts of the size to
    // DWORD and int lossless.
    if (GetFileSizeEx(file, &size) && size.QuadPart >= 1 && size.QuadPart <= MaxCommandFileBytes) {
        DWORD wanted = static_cast<DWORD>(size.QuadPart);
        bytes = static_cast<char*>(HeapAllocZero(wanted));
        DWORD read = 0;
        // A short read is a failure too, so a partly read file supplies no arguments.
        if (bytes && (!ReadFile(file, bytes, wanted, &read, nullptr) || read != wanted)) {
            HeapRelease(bytes);
            bytes = nullptr;
        }
    }
    CloseHandle(file);
    if (!bytes)
        return nullptr;

    int byteCount = static_cast<int>(size.QuadPart);
    wchar_t* text = nullptr;
    if (byteCount >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // UTF-16 with its byte-order mark, which reads as a blank.
        int units = byteCount / 2;
        // An odd last byte is dropped: 7 bytes give 3 units, the mark and two characters. The
        // extra zeroed unit terminates the text.
        text = static_cast<wchar_t*>(HeapAllocZero((units + 1) * sizeof(wchar_t)));
        if (text) {
            memcpy(text, bytes, static_cast<size_t>(units) * 2);
            text[0] = L' ';
        }
    } else {
        // The byte count is passed explicitly, so the conversion writes no terminator; the zeroed
        // extra unit supplies it.
        int units = MultiByteToWideChar(CP_ACP, 0, bytes, byteCount, nullptr, 0);
        if (units > 0) {
            text = static_cast<wchar_t*>(HeapAllocZero((units + 1) * sizeof(wchar_t)));
            if (text)
                MultiByteToWideChar(CP_ACP, 0, bytes, byteCount, text, units);
        }
    }
    HeapRelease(bytes);
    return text;
}

DWORD BuildArgList(const wchar_t* commandLine)
{
    FreeArgList();
    wchar_t* fileText = nullptr;
    const wchar_t* source = commandLine ? commandLine : L"";
    IgnoredCommandFile.Trust = TTrust::AdminOnly;
    if (*source == L'\0') {
        // The switches of an elevated run come only from a file that nobody but the
        // administrators and the system can change.
        wchar_t path[MAX_PATH + 8];
        if (CommandFilePath(path, MAX_PATH + 8) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
            TTrustVerdict verdict = CheckAdminOnlyFile(path);
            if (verdict.Trust == TTrust::AdminOnly)
                fileText = ReadCommandFile(path);
            else {
                IgnoredCommandFile = verdict;
                wcscpy(IgnoredCommandFilePath, path);
            }
        }
        source = fileText ? fileText : L"";
    }

    uint32_t tokens = ScanTokens(source, [](const wchar_t*, size_t) {});
    // Room for the executable's path, the tokens and one spare entry.
    ArgList = static_cast<wchar_t**>(HeapAllocZero((tokens + 2) * sizeof(wchar_t*)));
    DWORD result = ArgList ? 0 : ERROR_NOT_ENOUGH_MEMORY;
    if (result == 0) {
        wchar_t path[MAX_PATH];
        DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
        if (length >= MAX_PATH)
            length = MAX_PATH - 1;
        ArgList[0] = CopyToken(path, length);
        uint32_t index = 1;
        ScanTokens(source, [&](const wchar_t* token, size_t tokenLength) {
            ArgList[index++] = CopyToken(token, tokenLength);
        });
        for (uint32_t i = 0; i <= tokens && result == 0; ++i)
            if (!ArgList[i])
                result = ERROR_NOT_ENOUGH_MEMORY;
        ArgCount = tokens + 1;
    }
    HeapRelease(fileText);
    if (result != 0)
        FreeArgList();
    return result;
}

void FreeArgList()
{
    if (ArgList) {
        for (uint32_t i = 0; i < ArgCount; ++i)
            HeapRelease(ArgList[i]);
        HeapRelease(ArgList);
    }
    ArgList = nullptr;
    ArgCount = 0;
}

bool IsSystemAccount()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    // The SID that TOKEN_USER points to lies behind it in the same buffer; room for the largest
    // SID spares a separate size query.
    alignas(8) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD needed = 0;
    bool system = false;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &needed)) {
        const TOKEN_USER* user = reinterpret_cast<const TOKEN_USER*>(buffer);
        system = IsWellKnownSid(user->User.Sid, WinLocalSystemSid) != FALSE;
    }
    CloseHandle(token);
    return system;
}

DWORD ParentProcessId()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    DWORD self = GetCurrentProcessId(), parent = 0;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is filled in first.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    CloseHandle(snapshot);
    return parent;
}

// Compares the parent's full image path, ignoring case, so a services.exe in another folder does
// not match. A step that fails answers false.
bool IsStartedByServiceManager()
{
    wchar_t expected[MAX_PATH + 16];
    UINT length = GetSystemDirectoryW(expected, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    wcscat(expected, L"\\services.exe");
    DWORD parentId = ParentProcessId();
    HANDLE parent = parentId ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parentId) : nullptr;
    if (!parent)
        return false;
    wchar_t image[MAX_PATH + 16];
    DWORD size = MAX_PATH + 16;
    bool match = QueryFullProcessImageNameW(parent, 0, image, &size) && lstrcmpiW(image, expected) == 0;
    CloseHandle(parent);
    return match;
}

void ScanArguments()
{
    // The account is recognised by its SID: the names "System" and "LocalSystem" are
    // translated on other-language systems. A process that the service manager started
    // under another account is a service as well (Wine starts every service under the
    // user's own account); without the service protocol the manager would give up on it.
    RunningAsService = IsSystemAccount() || IsStartedByServiceManager();
    for (uint32_t i = 1; i < ArgCount; ++i) {
        const wchar_t* argument = ArgList[i];
        if (argument[0] != L'/' && argument[0] != L'-')
            continue;
        // The whole token has to match, ignoring case: "/WINLOGON" sets the flag, "/winlogon:1"
        // does not.
        if (lstrcmpiW(argument + 1, L"winlogon") == 0)
            WinlogonDesktop = true;
        else if (lstrcmpiW(argument + 1, L"psoff") == 0)
            ProcessesOffAtStart = true;
    }
}
