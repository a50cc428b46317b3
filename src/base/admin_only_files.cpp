#include "base/admin_only_files.h"

#include <cstring>
#include <cwchar>

#include "base/text_format.h"

namespace {

// Administrators, the system, and the installer service that owns the system's files.
bool IsAdministration(PSID sid)
{
    if (!sid || !IsValidSid(sid))
        return false;
    if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid))
        return true;
    static const DWORD Installer[] = {80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464};
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (*GetSidSubAuthorityCount(sid) != 6 || memcmp(GetSidIdentifierAuthority(sid), &nt, sizeof(nt)) != 0)
        return false;
    for (DWORD i = 0; i < 6; ++i)
        if (*GetSidSubAuthority(sid, i) != Installer[i])
            return false;
    return true;
}

// Rights that change a file or what a folder holds, or who may do so.
constexpr ACCESS_MASK ChangingRights = GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER | DELETE |
                                       FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | MAXIMUM_ALLOWED;

bool IsSystemFolder(const wchar_t* folder)
{
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    size_t folderLength = wcslen(folder);
    while (folderLength > 0 && folder[folderLength - 1] == L'\\')
        --folderLength;
    return folderLength == length && CompareStringOrdinal(folder, static_cast<int>(folderLength), system,
                                                          static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

TTrustVerdict Judge(const wchar_t* path)
{
    TTrustVerdict verdict{TTrust::AdminOnly, 0, L""};
    FormatText(verdict.Path, MAX_PATH, L"%s", path);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    verdict.Error = ReadAdminOnlySecurity(path, &descriptor);
    if (verdict.Error != 0 || !descriptor) {
        verdict.Trust = TTrust::Unreadable;
        if (!verdict.Error)
            verdict.Error = ERROR_INVALID_SECURITY_DESCR;
    } else {
        verdict.Trust = JudgeSecurity(descriptor);
    }
    if (descriptor)
        LocalFree(descriptor);
    return verdict;
}

}  // namespace

TTrust JudgeSecurity(PSECURITY_DESCRIPTOR descriptor)
{
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !IsAdministration(owner))
        return TTrust::OwnedByOthers;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
        return TTrust::WritableByOthers;
    // No access list lets everybody do everything.
    if (!present || !dacl)
        return TTrust::WritableByOthers;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)))
            return TTrust::WritableByOthers;
        // Entries that only pass to new children do not apply here; denials only take away.
        if ((header->AceFlags & INHERIT_ONLY_ACE) || header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        PSID sid = &ace->SidStart;
        // "Owner rights" grant only what the owner has, and the owner was checked.
        if ((ace->Mask & ChangingRights) && !IsAdministration(sid) && !IsWellKnownSid(sid, WinCreatorOwnerRightsSid))
            return TTrust::WritableByOthers;
    }
    return TTrust::AdminOnly;
}

TTrustVerdict CheckAdminOnlyFolder(const wchar_t* folder)
{
    if (IsSystemFolder(folder)) {
        TTrustVerdict verdict{TTrust::AdminOnly, 0, L""};
        FormatText(verdict.Path, MAX_PATH, L"%s", folder);
        return verdict;
    }
    return Judge(folder);
}

TTrustVerdict CheckAdminOnlyFile(const wchar_t* path)
{
    wchar_t folder[MAX_PATH];
    if (FormatText(folder, MAX_PATH, L"%s", path) < 0)
        return TTrustVerdict{TTrust::Unreadable, ERROR_FILENAME_EXCED_RANGE, L""};
    wchar_t* slash = wcsrchr(folder, L'\\');
    if (!slash)
        return TTrustVerdict{TTrust::Unreadable, ERROR_INVALID_NAME, L""};
    // A root keeps its backslash.
    slash[wcschr(folder, L'\\') == slash ? 1 : 0] = L'\0';
    TTrustVerdict verdict = CheckAdminOnlyFolder(folder);
    if (verdict.Trust != TTrust::AdminOnly || IsSystemFolder(folder))
        return verdict;
    return Judge(path);
}
