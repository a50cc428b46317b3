/*
 * Exercises driver installation against the real file system, registry and service manager. The
 * copy tests share a fixture with a folder of its own: PlaceImage lets CopyDriverFile write the
 * embedded image, changes the version inside it and appends a marker byte, and a second
 * CopyDriverFile call then shows by the marker whether the file was kept or replaced. The registry
 * test builds and removes a small key tree under HKEY_LOCAL_MACHINE, so it needs the right to
 * create keys there. The remaining tests check path building, absent services and privilege names
 * by their return values.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/driver_service.h"
#include "drivers/privileges.h"
#include "drivers/registry_values.h"
#include "support/file_bytes.h"

namespace {

constexpr uint32_t DriverResource = 125;  // the Wine build of Vant.sys, embedded in this executable

// The MissingFile sentinel becomes an empty vector, so callers see a missing file and an empty one
// alike.
std::vector<char> ReadAll(const std::wstring& path)
{
    std::string bytes = ReadFileBytes(path);
    return bytes == MissingFile ? std::vector<char>() : std::vector<char>(bytes.begin(), bytes.end());
}

void WriteAll(const std::wstring& path, const std::vector<char>& bytes)
{
    WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

// A driver folder of its own, removed afterwards.
class CopyDriverFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // GetTempPathW ends its result with a backslash, so the folder name can follow directly.
        Folder = std::wstring(temp) + L"vantrel_drivers_test\\";
        CreateDirectoryW(Folder.c_str(), nullptr);
        Target = Folder + L"Vant.sys";
        // A file left by an interrupted run would take part in the version comparison of the first
        // copy.
        DeleteFileW(Target.c_str());
    }
    void TearDown() override
    {
        DeleteFileW(Target.c_str());
        // RemoveDirectoryW removes only an empty folder, so the file has to go first.
        RemoveDirectoryW(Folder.c_str());
    }

    // The embedded image with its file version changed by `delta` in the low word,
    // and a marker byte behind it so that a replaced file can be told apart.
    void PlaceImage(int delta)
    {
        ASSERT_EQ(CopyDriverFile(GetModuleHandleW(nullptr), Target.c_str(), L"Vant", DriverResource), 0u);
        std::vector<char> image = ReadAll(Target);
        // The signature that opens VS_FIXEDFILEINFO; the low half of the file version lies 12
        // bytes after it. memcpy is used because that place in the byte vector need not be
        // aligned.
        const uint32_t signature = 0xFEEF04BD;
        auto found = std::search(image.begin(), image.end(), reinterpret_cast<const char*>(&signature),
                                 reinterpret_cast<const char*>(&signature) + 4);
        ASSERT_NE(found, image.end());
        uint32_t low;
        memcpy(&low, &*found + 12, 4);
        // A delta of -1 subtracts one by unsigned wraparound, which means "older" only while the
        // embedded low half is not 0.
        low += delta;
        memcpy(&*found + 12, &low, 4);
        image.push_back('#');
        WriteAll(Target, image);
    }
    // The emptiness test comes first because back() on an empty vector is undefined.
    bool HasMarker() { return !ReadAll(Target).empty() && ReadAll(Target).back() == '#'; }
    bool TemporaryGone() { return GetFileAttributesW((Folder + L"Vant_tmp.sys").c_str()) == INVALID_FILE_ATTRIBUTES; }

    std::wstring Folder;
    std::wstring Target;
};

TEST_F(CopyDriverFileTest, PlacesTheImageWhenThereIsNone)
{
    ASSERT_EQ(CopyDriverFile(GetModuleHandleW(nullptr), Target.c_str(), L"Vant", DriverResource), 0u);
    EXPECT_GT(GetFileVersion64(Target.c_str()), 0);
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(DriverResource), DriverImageType);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(ReadAll(Target).size(), SizeofResource(nullptr, resource));
    EXPECT_TRUE(TemporaryGone());
}

TEST_F(CopyDriverFileTest, ReplacesOnlyAnOlderFile)
{
    // The delta is that of the file in place against the embedded image: an equal or newer file
    // keeps its marker, an older one is overwritten and loses it.
    struct TCase {
        int Delta;
        bool Kept;
    } cases[] = {{0, true}, {+1, true}, {-1, false}};
    for (const TCase& c : cases) {
        PlaceImage(c.Delta);
        // A fatal assertion inside PlaceImage returns only from PlaceImage, so this check stops
        // the test when the file was not prepared.
        ASSERT_TRUE(HasMarker());
        EXPECT_EQ(CopyDriverFile(GetModuleHandleW(nullptr), Target.c_str(), L"Vant", DriverResource), 0u);
        EXPECT_EQ(HasMarker(), c.Kept) << c.Delta;
        EXPECT_TRUE(TemporaryGone());
        // Without this, the file kept after +1 would stay, and the next -1 would merely bring it
        // back to the embedded version, which is kept.
        DeleteFileW(Target.c_str());
    }
}

TEST_F(CopyDriverFileTest, ReportsAMissingImage)
{
    DWORD result = CopyDriverFile(GetModuleHandleW(nullptr), Target.c_str(), L"Vant", 999);
    EXPECT_TRUE(result == ERROR_RESOURCE_NAME_NOT_FOUND || result == ERROR_RESOURCE_TYPE_NOT_FOUND) << result;
    EXPECT_EQ(GetFileAttributesW(Target.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(TemporaryGone());
}

TEST(DriverPaths, FollowTheSystemFolders)
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    wchar_t path[MAX_PATH];
    GetInstalledDriverPath(L"Vant", path, MAX_PATH);
    // The comparison is case-sensitive: "Drivers" here, but "drivers" in the image path below.
    EXPECT_EQ(std::wstring(path), std::wstring(system) + L"\\Drivers\\Vant.sys");
    GetDriverImagePath(L"Vant", path, MAX_PATH);
    EXPECT_STREQ(path, L"\\SystemRoot\\System32\\drivers\\Vant.sys");
}

TEST(Registry, KeyTreesAreDeletedDepthFirst)
{
    const wchar_t* root = L"Software\\VantrelTest";
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\VantrelTest\\a\\b\\c", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(WriteRegistryDword(key, L"Value", 7), 0u);
    EXPECT_EQ(ReadRegistryDword(key, L"Value", 3), 7u);
    EXPECT_EQ(ReadRegistryDword(key, L"Missing", 3), 3u);
    RegCloseKey(key);
    // A second branch beside a\b\c, so the deletion has to handle siblings as well as depth.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\VantrelTest\\d", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(ReadMachineDword(L"Software\\VantrelTest\\a\\b\\c", L"Value", 0), 7u);

    EXPECT_EQ(DeleteKeyTree(HKEY_LOCAL_MACHINE, root), 0u);
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, root, 0, KEY_READ, &key), ERROR_SUCCESS);
    // Deleting a tree that is already gone is reported as an error, unlike deleting an absent
    // service.
    EXPECT_NE(DeleteKeyTree(HKEY_LOCAL_MACHINE, root), 0u);
}

TEST(Services, AbsentServicesAreNeitherRunningNorInTheWay)
{
    EXPECT_FALSE(ServiceExists(L"VantrelNoSuchService"));
    EXPECT_FALSE(IsServiceRunning(L"VantrelNoSuchService"));
    EXPECT_EQ(DeleteDriverService(L"VantrelNoSuchService"), 0u);
}

TEST(Privileges, AreEnabledByName)
{
    EXPECT_EQ(EnablePrivilege(L"SeLoadDriverPrivilege"), 0u);
    EXPECT_EQ(EnablePrivilege(L"SeNoSuchPrivilege"), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
}

}  // namespace
