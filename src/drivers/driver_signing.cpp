/*
 * Finds out whether the running system accepts test-signed drivers and whether the caller acts as
 * an administrator, and can switch test signing on through bcdedit. The first answer comes from
 * the options the current boot was started with, so a change made by RunBcdedit shows there only
 * after a restart.
 */
#include "drivers/driver_signing.h"

#include <cwchar>

#include "base/heap.h"
#include "base/text_format.h"

namespace {

constexpr DWORD BcdeditTimeoutMs = 30000;

// Case-insensitive search for an ASCII word.
bool ContainsWord(const wchar_t* text, const wchar_t* word)
{
    // Only the text is folded to upper case, so the word must be given in upper case. It may match
    // at any position in the text.
    size_t wordLength = wcslen(word);
    for (; *text; ++text) {
        size_t i = 0;
        for (; i < wordLength && text[i]; ++i) {
            wchar_t c = text[i];
            if (c >= L'a' && c <= L'z')
                c = static_cast<wchar_t>(c - L'a' + L'A');
            if (c != word[i])
                break;
        }
        // A text that ends early stops the inner loop with i below the word's length, so a partial
        // match at the end does not count.
        if (i == wordLength)
            return true;
    }
    return false;
}

}  // namespace

bool BootOptionsAllowTestSigned(const wchar_t* options)
{
    return options && (ContainsWord(options, L"TESTSIGNING") || ContainsWord(options, L"DISABLE_INTEGRITY_CHECKS"));
}

bool CurrentBootAllowsTestSigned()
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control", 0, KEY_QUERY_VALUE, &key) != 0)
        return false;
    DWORD type = 0;
    DWORD bytes = 0;
    bool allowed = false;
    // This first call asks only for the type and size; an empty value or one of 64 KiB or more is
    // not read.
    if (RegQueryValueExW(key, L"SystemStartOptions", nullptr, &type, nullptr, &bytes) == 0 && type == REG_SZ &&
        bytes > 0 && bytes < 65536) {
        // Room for a terminator the stored value may lack.
        auto* text = static_cast<wchar_t*>(HeapAllocZero(bytes + 2 * sizeof(wchar_t)));
        // The size from the first call serves as the buffer's capacity. A value that has grown
        // since then makes the call fail, and the answer stays false.
        if (text && RegQueryValueExW(key, L"SystemStartOptions", nullptr, &type, reinterpret_cast<BYTE*>(text),
                                     &bytes) == 0)
            allowed = BootOptionsAllowTestSigned(text);
        HeapRelease(text);
    }
    RegCloseKey(key);
    return allowed;
}

// Builds a descriptor that grants access to the Administrators group alone and lets AccessCheck
// decide. A token in which the group is present but not enabled, as in a process that is not
// elevated, therefore gives false.
bool IsUserAdministrator()
{
    HANDLE token = nullptr;
    // An impersonating thread is judged by its own token; the process token is used only when the
    // thread has none.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_DUPLICATE, TRUE, &token)) {
        if (GetLastError() != ERROR_NO_TOKEN ||
            !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token))
            return false;
    }
    HANDLE impersonation = nullptr;
    bool granted = false;
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    PACL acl = nullptr;
    // AccessCheck accepts only an impersonation token, hence the duplicate.
    if (DuplicateToken(token, SecurityImpersonation, &impersonation) &&
        AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                 0, 0, 0, &administrators)) {
        // The entry structure already contains the SID's first 4 bytes, so they are subtracted: 8
        // + 12 + 16 - 4 = 32 bytes.
        DWORD aclBytes = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(administrators) - sizeof(DWORD);
        acl = static_cast<PACL>(HeapAllocZero(aclBytes));
        SECURITY_DESCRIPTOR descriptor;
        // These bits have a meaning only within this descriptor and its mapping.
        constexpr DWORD AccessRead = 1;
        constexpr DWORD AccessWrite = 2;
        GENERIC_MAPPING mapping = {AccessRead, AccessWrite, 0, AccessRead | AccessWrite};
        PRIVILEGE_SET privileges;
        DWORD privilegesBytes = sizeof(privileges);
        DWORD grantedAccess = 0;
        BOOL status = FALSE;
        // AccessCheck rejects a descriptor without an owner and a group, so both are set although
        // only the access list matters.
        if (acl && InitializeAcl(acl, aclBytes, ACL_REVISION) &&
            AddAccessAllowedAce(acl, ACL_REVISION, AccessRead | AccessWrite, administrators) &&
            InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
            SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
            SetSecurityDescriptorOwner(&descriptor, administrators, FALSE) &&
            SetSecurityDescriptorGroup(&descriptor, administrators, FALSE) &&
            AccessCheck(&descriptor, impersonation, AccessRead, &mapping, &privileges, &privilegesBytes,
                        &grantedAccess, &status))
            granted = status != FALSE;
    }
    HeapRelease(acl);
    if (administrators)
        FreeSid(administrators);
    if (impersonation)
        CloseHandle(impersonation);
    CloseHandle(token);
    return granted;
}

DWORD RunBcdedit()
{
    // Only the system's own bcdedit: the program runs elevated, so a bcdedit.exe in
    // the current folder or on the search path must never be started instead.
    wchar_t path[520];
    // At most 499 characters are accepted; the 12 of "\bcdedit.exe" and a terminator then fit into
    // 520.
    UINT length = GetSystemDirectoryW(path, 500);
    if (length == 0 || length >= 500)
        return length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW;
    wcscat(path, L"\\bcdedit.exe");
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_FILE_NOT_FOUND;

    // CreateProcessW may write to the command line, so it must be a writable buffer. The quotes
    // keep a path with blanks in one piece.
    wchar_t commandLine[600];
    FormatText(commandLine, 600, L"\"%s\" -set testsigning on", path);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USEPOSITION;
    startup.wShowWindow = SW_HIDE;
    startup.dwX = 0;
    startup.dwY = static_cast<DWORD>(GetSystemMetrics(SM_CYSCREEN));
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return GetLastError();
    // When the wait runs out, STILL_ACTIVE is returned and bcdedit keeps running. Otherwise the
    // result is bcdedit's own exit code, where 0 means success.
    DWORD exitCode = STILL_ACTIVE;
    if (WaitForSingleObject(process.hProcess, BcdeditTimeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return exitCode;
}
