/*
 * Checks the conditions for loading test-signed drivers: what the boot options say, where bcdedit
 * is run from, and whether the caller is an administrator. The option words are first tested as
 * plain strings, then through the registry value SystemStartOptions, which the fixture saves
 * before and restores after the test. The administrator test switches the current thread to a
 * restricted token for a single call and then reverts. These tests change machine-wide registry
 * data and the thread's identity, so the order of saving, changing and restoring matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "drivers/driver_signing.h"

namespace {

TEST(DriverSigning, BootOptionsWordsInAnyCase)
{
    struct TCase {
        const wchar_t* Options;
        bool Allowed;
    };
    // The words are found behind spaces, a slash or other options. A word one letter short, such
    // as TESTSIGNIN, does not count, and neither do an empty string or null.
    const TCase cases[] = {
        {L" NOEXECUTE=OPTIN  TESTSIGNING", true},
        {L"/testsigning", true},
        {L" NOEXECUTE=OPTIN  DISABLE_INTEGRITY_CHECKS", true},
        {L"disable_integrity_checks", true},
        {L"TestSigning", true},
        {L" NOEXECUTE=OPTIN", false},
        {L"TESTSIGNIN", false},
        {L"DISABLE_INTEGRITY", false},
        {L"", false},
        {nullptr, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(BootOptionsAllowTestSigned(c.Options), c.Allowed) << (c.Options ? c.Options : L"(none)");
}

// The boot options as the system keeps them; the test restores what was there.
class BootOptionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control", 0,
                                KEY_QUERY_VALUE | KEY_SET_VALUE, &Key),
                  0);
        // In: the capacity of Saved in bytes. Out: the size of the value read.
        DWORD bytes = sizeof(Saved);
        HadValue = RegQueryValueExW(Key, L"SystemStartOptions", nullptr, nullptr, reinterpret_cast<BYTE*>(Saved),
                                    &bytes) == 0;
    }
    void TearDown() override
    {
        // A value that was absent before is deleted again rather than left behind as an empty one.
        if (HadValue)
            RegSetValueExW(Key, L"SystemStartOptions", 0, REG_SZ, reinterpret_cast<const BYTE*>(Saved),
                           static_cast<DWORD>((wcslen(Saved) + 1) * sizeof(wchar_t)));
        else
            RegDeleteValueW(Key, L"SystemStartOptions");
        RegCloseKey(Key);
    }
    void Set(const wchar_t* text)
    {
        // The size is in bytes and includes the terminator, so an empty text is stored as 2 bytes.
        RegSetValueExW(Key, L"SystemStartOptions", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    }
    HKEY Key = nullptr;
    wchar_t Saved[1024] = L"";
    bool HadValue = false;
};

TEST_F(BootOptionsTest, ReadFromTheRegistry)
{
    // Without the value the answer must be no, the same as for an empty one.
    RegDeleteValueW(Key, L"SystemStartOptions");
    EXPECT_FALSE(CurrentBootAllowsTestSigned());
    Set(L"");
    EXPECT_FALSE(CurrentBootAllowsTestSigned());
    Set(L" NOEXECUTE=OPTIN  testsigning");
    EXPECT_TRUE(CurrentBootAllowsTestSigned());
    // A value stored without its terminator is still read safely.
    const wchar_t raw[] = {L'T', L'E', L'S', L'T', L'S', L'I', L'G', L'N', L'I', L'N', L'G'};
    // Eleven letters make 22 bytes with no zero character at the end; RegSetValueExW stores the
    // bytes as given.
    RegSetValueExW(Key, L"SystemStartOptions", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw), sizeof(raw));
    EXPECT_TRUE(CurrentBootAllowsTestSigned());
}

TEST(DriverSigning, BcdeditComesOnlyFromTheSystemFolder)
{
    // Wine's system folder has no bcdedit.exe; one on the search path is not used.
    wchar_t folder[MAX_PATH];
    // CreateProcess searches the current folder for a bare file name, so a copy of notepad placed
    // there would be started if bcdedit were called without its full path.
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::wstring planted = std::wstring(folder) + L"\\bcdedit.exe";
    ASSERT_TRUE(CopyFileW(L"C:\\windows\\system32\\notepad.exe", planted.c_str(), FALSE));
    EXPECT_EQ(RunBcdedit(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    DeleteFileW(planted.c_str());
}

TEST(DriverSigning, OnlyATokenWithTheAdministratorsGroupIsAnAdministrator)
{
    // The prefix's user holds the Administrators group, as an elevated user would.
    EXPECT_TRUE(IsUserAdministrator());
    // The same user with that group for deny only (as an unelevated token has it) is not.
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    // Two sub-authorities are used, giving S-1-5-32-544; the six zeros after them are ignored.
    ASSERT_TRUE(AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                         0, 0, 0, 0, &administrators));
    HANDLE process = nullptr, restricted = nullptr, impersonation = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process));
    SID_AND_ATTRIBUTES disabled = {administrators, 0};
    // A group passed in the list of SIDs to disable stays in the new token but can only deny
    // access.
    ASSERT_TRUE(CreateRestrictedToken(process, 0, 1, &disabled, 0, nullptr, 0, nullptr, &restricted));
    // SetThreadToken takes an impersonation token, while restricting the primary process token
    // gives another primary token.
    ASSERT_TRUE(DuplicateToken(restricted, SecurityImpersonation, &impersonation));
    ASSERT_TRUE(SetThreadToken(nullptr, impersonation));
    // The answer is kept in a variable so that the thread reverts before any assertion runs.
    bool restrictedIsAdministrator = IsUserAdministrator();
    RevertToSelf();
    EXPECT_FALSE(restrictedIsAdministrator);
    // Shows that the restriction ended with RevertToSelf and did not touch the process token.
    EXPECT_TRUE(IsUserAdministrator());
    CloseHandle(impersonation);
    CloseHandle(restricted);
    CloseHandle(process);
    FreeSid(administrators);
}

}  // namespace
