// The elevated program writes into folders that other users can write: whatever they
// plant there, the program writes only the file it was asked to write.
#include <gtest/gtest.h>

#include "base/safe_file.h"
#include "support/planted_links.h"

namespace {

DWORD Replace(const std::wstring& target, const std::string& bytes)
{
    TSafeFile file;
    DWORD error = BeginSafeFile(&file, target.c_str());
    if (error)
        return error;
    DWORD written = 0;
    if (!WriteFile(file.File, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        AbandonSafeFile(&file);
        return GetLastError();
    }
    return CommitSafeFile(&file);
}

DWORD Append(const std::wstring& target, const std::string& bytes, bool* created)
{
    HANDLE file;
    DWORD error = OpenAppendFile(target.c_str(), &file, created);
    if (error)
        return error;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}

TEST(SafeFile, ReplacesThePlainTargetAndLeavesNothingBeside)
{
    TPlantedLinks place(L"safe_file_plain");
    std::wstring target = place.In(L"capture.txt");
    EXPECT_EQ(Replace(target, "first"), 0u);  // no target yet
    EXPECT_EQ(Replace(target, "second"), 0u);
    EXPECT_EQ(ReadFileBytes(target), "second");
    EXPECT_EQ(place.Names(), (std::vector<std::wstring>{L"capture.txt", L"protected"}));

    // An abandoned replacement is deleted by its handle; the target keeps its bytes.
    TSafeFile file;
    ASSERT_EQ(BeginSafeFile(&file, target.c_str()), 0u);
    EXPECT_EQ(place.Names().size(), 3u);
    AbandonSafeFile(&file);
    EXPECT_EQ(file.File, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadFileBytes(target), "second");
    EXPECT_EQ(place.Names(), (std::vector<std::wstring>{L"capture.txt", L"protected"}));
}

TEST(SafeFile, NewFilesHaveNamesNobodyCanPlantBeforehand)
{
    TPlantedLinks place(L"safe_file_names");
    std::wstring target = place.In(L"capture.txt");
    TSafeFile first, second;
    ASSERT_EQ(BeginSafeFile(&first, target.c_str()), 0u);
    ASSERT_EQ(BeginSafeFile(&second, target.c_str()), 0u);
    std::vector<std::wstring> names = place.Names();
    AbandonSafeFile(&first);
    AbandonSafeFile(&second);
    ASSERT_EQ(names.size(), 3u);  // protected and two new files of different names
    for (const std::wstring& name : names)
        EXPECT_TRUE(name == L"protected" || name.find(L"capture.txt") == std::wstring::npos) << name;
}

// Each planted thing must leave the protected file as it was and be refused with the
// program's own code.
TEST(SafeFile, RefusesATargetThatIsALinkOrHasSeveralNames)
{
    struct TCase {
        const wchar_t* What;
        bool Hard;
        bool Folder;
        DWORD Expected;
    };
    const TCase cases[] = {
        {L"symbolic link to a protected file", false, false, SafeFileLinkRefused},
        {L"link to a protected folder", false, true, SafeFileLinkRefused},
        {L"hard link to a protected file", true, false, SafeFileHardLinkRefused},
    };
    for (const TCase& c : cases) {
        TPlantedLinks place(L"safe_file_refuse");
        std::wstring victim = place.InProtected(L"startup.cmd");
        ASSERT_TRUE(WriteFileBytes(victim, "protected"));
        std::wstring target = place.In(L"Vantrel.ini");
        ASSERT_TRUE(c.Hard     ? place.HardLink(victim, target)
                    : c.Folder ? place.Symlink(place.Protected, target)
                               : place.Symlink(victim, target))
            << c.What;
        EXPECT_EQ(Replace(target, "attacker's line"), c.Expected) << c.What;
        bool created = true;
        EXPECT_EQ(Append(target, "attacker's line", &created), c.Expected) << c.What;
        EXPECT_EQ(ReadFileBytes(victim), "protected") << c.What;
        EXPECT_EQ(place.Names(), (std::vector<std::wstring>{L"Vantrel.ini", L"protected"})) << c.What;
    }
}

TEST(SafeFile, AppendsCreatesAndNeverCreatesThroughALink)
{
    TPlantedLinks place(L"safe_file_append");
    std::wstring target = place.In(L"capture.txt.error.txt");
    bool created = false;
    EXPECT_EQ(Append(target, "one ", &created), 0u);
    EXPECT_TRUE(created);
    EXPECT_EQ(Append(target, "two", &created), 0u);
    EXPECT_FALSE(created);
    EXPECT_EQ(ReadFileBytes(target), "one two");

    // A link to a file that does not exist yet: creating the file would create it
    // wherever the link leads.
    std::wstring dangling = place.In(L"other.error.txt");
    std::wstring wouldBe = place.InProtected(L"new.cmd");
    ASSERT_TRUE(WriteFileBytes(wouldBe, ""));
    ASSERT_TRUE(place.Symlink(wouldBe, dangling));
    ASSERT_TRUE(DeleteFileW(wouldBe.c_str()));
    EXPECT_EQ(Append(dangling, "attacker's line", &created), SafeFileLinkRefused);
    EXPECT_EQ(GetFileAttributesW(wouldBe.c_str()), INVALID_FILE_ATTRIBUTES);
    TSafeFile file;
    EXPECT_EQ(BeginSafeFile(&file, dangling.c_str()), 0u);  // replacing the link itself is harmless
    CommitSafeFile(&file);
    EXPECT_EQ(GetFileAttributesW(wouldBe.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(SafeFile, AMissingFolderOrANameWithoutFileFails)
{
    TSafeFile file;
    EXPECT_NE(BeginSafeFile(&file, L"Z:\\tmp\\no such folder here\\x.txt"), 0u);
    EXPECT_EQ(file.File, INVALID_HANDLE_VALUE);
    EXPECT_NE(BeginSafeFile(&file, L"Z:\\tmp\\"), 0u);
    HANDLE handle;
    bool created;
    EXPECT_NE(OpenAppendFile(L"Z:\\tmp\\no such folder here\\x.txt", &handle, &created), 0u);
}

}  // namespace
