// Which files the elevated program takes orders from: only those nobody but the
// administrators and the system can change. The rule is tested on real descriptors;
// the reading of a file's security is stood in for (support/file_security_standin.cpp),
// for Wine gives every file the same owner and access list.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <string>

#include "base/admin_only_files.h"
#include "support/file_bytes.h"

namespace {

TTrust Judge(const wchar_t* sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        << sddl;
    TTrust trust = JudgeSecurity(descriptor);
    LocalFree(descriptor);
    return trust;
}

TEST(AdminOnlyFiles, OnlyAdministratorsAndTheSystemMayOwnOrChange)
{
    struct TCase {
        const wchar_t* Sddl;
        TTrust Expected;
    };
    const TCase cases[] = {
        // A program folder as the system makes one: users read and run.
        {L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;GA;;;CO)", TTrust::AdminOnly},
        // The system's own files belong to the installer service.
        {L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:P(A;;FA;;;S-1-5-80-956008885-"
         L"3418522649-1831038044-1853292631-2271478464)(A;;0x1200a9;;;BA)",
         TTrust::AdminOnly},
        {L"O:SYD:(A;;FA;;;SY)", TTrust::AdminOnly},
        // Denials only take away.
        {L"O:BAD:(D;;FA;;;WD)(A;;FA;;;BA)", TTrust::AdminOnly},
        // Users may add files to the folder, append, delete, re-secure or take it.
        {L"O:BAD:(A;;FA;;;BA)(A;;0x2;;;BU)", TTrust::WritableByOthers},
        {L"O:BAD:(A;;FA;;;BA)(A;;0x4;;;AU)", TTrust::WritableByOthers},
        {L"O:BAD:(A;;FA;;;BA)(A;;SD;;;WD)", TTrust::WritableByOthers},
        {L"O:BAD:(A;;FA;;;BA)(A;;WD;;;S-1-5-21-1-2-3-1001)", TTrust::WritableByOthers},
        {L"O:BAD:(A;;FA;;;BA)(A;;WO;;;BU)", TTrust::WritableByOthers},
        {L"O:BAD:(A;;FA;;;BA)(A;;GW;;;BU)", TTrust::WritableByOthers},
        {L"O:BAD:(A;;FA;;;BA)(A;;0x40;;;BU)", TTrust::WritableByOthers},  // delete child
        // Reading, running and writing attributes change nothing that is run.
        {L"O:BAD:(A;;FA;;;BA)(A;;0x1201a9;;;WD)", TTrust::AdminOnly},
        // An entry only for new children does not apply to the folder itself.
        {L"O:BAD:(A;;FA;;;BA)(A;OICIIO;FA;;;BU)", TTrust::AdminOnly},
        // An empty access list lets nobody in.
        {L"O:BAD:P", TTrust::AdminOnly},
        // A user who owns the file can grant themselves anything.
        {L"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;BA)", TTrust::OwnedByOthers},
        {L"O:BUD:(A;;FA;;;BA)", TTrust::OwnedByOthers},
        {L"D:(A;;FA;;;BA)", TTrust::OwnedByOthers},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Judge(c.Sddl), c.Expected) << c.Sddl;

    // No access list at all lets everybody do everything.
    SECURITY_DESCRIPTOR open{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD bytes = sizeof(administrators);
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &bytes));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&open, administrators, FALSE));
    EXPECT_EQ(JudgeSecurity(&open), TTrust::WritableByOthers);  // no access list given
    ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    EXPECT_EQ(JudgeSecurity(&open), TTrust::WritableByOthers);  // a null one
}

class AdminOnlyFileCheck : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temporary[MAX_PATH];
        GetTempPathW(MAX_PATH, temporary);
        Folder = std::wstring(temporary) + L"vantrel-admin-only-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(Folder.c_str(), nullptr);
        File = Folder + L"\\Vantrel.cmd";
        ASSERT_TRUE(WriteFileBytes(File, "/attach:C:"));
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(L"VANTREL_TEST_SECURITY", nullptr);
        DeleteFileW(File.c_str());
        RemoveDirectoryW(Folder.c_str());
    }
    static void Say(const std::wstring& table) { SetEnvironmentVariableW(L"VANTREL_TEST_SECURITY", table.c_str()); }
    std::wstring Folder, File;
};

TEST_F(AdminOnlyFileCheck, TheFolderThenTheFileMustQualify)
{
    const std::wstring writable = L"O:BAD:(A;;FA;;;BA)(A;;FA;;;BU)";
    EXPECT_EQ(CheckAdminOnlyFile(File.c_str()).Trust, TTrust::AdminOnly);

    Say(File + L"=" + writable);
    TTrustVerdict verdict = CheckAdminOnlyFile(File.c_str());
    EXPECT_EQ(verdict.Trust, TTrust::WritableByOthers);
    EXPECT_EQ(std::wstring(verdict.Path), File);

    Say(Folder + L"=O:BUD:(A;;FA;;;BA)");
    verdict = CheckAdminOnlyFile(File.c_str());
    EXPECT_EQ(verdict.Trust, TTrust::OwnedByOthers);
    EXPECT_EQ(std::wstring(verdict.Path), Folder);
    EXPECT_EQ(CheckAdminOnlyFolder(Folder.c_str()).Trust, TTrust::OwnedByOthers);

    // A file that cannot be read says so.
    Say(L"");
    verdict = CheckAdminOnlyFile((Folder + L"\\missing.exe").c_str());
    EXPECT_EQ(verdict.Trust, TTrust::Unreadable);
    EXPECT_EQ(verdict.Error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(AdminOnlyFileCheck, TheSystemFolderAlwaysQualifies)
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring program = std::wstring(system) + L"\\notepad.exe";
    Say(std::wstring(system) + L"=O:BUD:(A;;FA;;;WD)|" + program + L"=O:BUD:(A;;FA;;;WD)");
    EXPECT_EQ(CheckAdminOnlyFolder(system).Trust, TTrust::AdminOnly);
    EXPECT_EQ(CheckAdminOnlyFile(program.c_str()).Trust, TTrust::AdminOnly);
}

}  // namespace
