#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "log/device_name_map.h"

namespace {

// Link targets by drive letter for the injected query; null = no link.
const wchar_t* FakeTargets[DriveLetterCount];

// Reports the length in bytes and copies no terminator, so the map has to add its own:
// \Device\CdRom0 is 14 units and gives 28 bytes. The letter must be an upper-case A to Z, as it
// indexes the table.
bool FakeQuery(wchar_t letter, wchar_t* buffer, uint32_t capacityBytes, uint32_t* lengthBytes)
{
    const wchar_t* target = FakeTargets[letter - L'A'];
    if (!target)
        return false;
    uint32_t bytes = static_cast<uint32_t>(wcslen(target) * sizeof(wchar_t));
    if (bytes > capacityBytes)
        return false;  // as the system answers STATUS_BUFFER_TOO_SMALL
    memcpy(buffer, target, bytes);
    *lengthBytes = bytes;
    return true;
}

class DeviceNameMapTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The table is global and tests change it, so each test starts from an empty one. It is
        // filled before Create, which already reads the links.
        for (auto& target : FakeTargets)
            target = nullptr;
        FakeTargets['C' - 'A'] = L"\\Device\\HarddiskVolume1";
        FakeTargets['D' - 'A'] = L"\\Device\\HarddiskVolume3";
        FakeTargets['E' - 'A'] = L"\\Device\\HarddiskVolume10";
        FakeTargets['Y' - 'A'] = L"\\Device\\LanmanRedirector\\;Y:000000000003e7\\other\\share";
        FakeTargets['Z' - 'A'] = L"\\Device\\LanmanRedirector\\;Z:000000000003e7\\server\\share";
        Map.Create(FakeQuery);
    }
    void TearDown() override { Map.Destroy(); }

    // Returns the text even when the translation fails, since a failed one can still have changed
    // it. The buffer bounds the path at 599 units.
    std::wstring Translated(const wchar_t* path, bool* result)
    {
        wchar_t buffer[600];
        wcscpy(buffer, path);
        *result = Map.Translate(buffer);
        return buffer;
    }

    TDeviceNameMap Map{};
};

struct TTranslateCase {
    const wchar_t* Before;
    const wchar_t* After;
    // Says whether the path was accepted, not whether it changed: C:\x gives true untouched, while
    // the unserved Q: share gives false with its logon-id part already removed.
    bool Result;
};

// One letter's name may be the start of another's (a share and a folder of it): the
// letter matched last must not take a path that the longer name matches.
TEST_F(DeviceNameMapTest, TheLongestNameWinsAfterAShorterOneMatched)
{
    FakeTargets['F' - 'A'] = L"\\Device\\Mup\\srv";
    FakeTargets['G' - 'A'] = L"\\Device\\Mup\\srv\\share";
    TDeviceNameMap map{};
    map.Create(FakeQuery);
    const TTranslateCase cases[] = {
        {L"\\Device\\Mup\\srv\\x", L"F:\\x", true},
        {L"\\Device\\Mup\\srv\\share\\y", L"G:\\y", true},
        {L"\\Device\\Mup\\srv\\z", L"F:\\z", true},
        {L"\\Device\\Mup\\srv\\share", L"G:", true},
    };
    for (const TTranslateCase& c : cases) {
        wchar_t buffer[100];
        wcscpy(buffer, c.Before);
        EXPECT_EQ(map.Translate(buffer), c.Result);
        EXPECT_STREQ(buffer, c.After);
    }
    map.Destroy();
}

TEST_F(DeviceNameMapTest, TranslatesPathsToDriveLetters)
{
    const TTranslateCase cases[] = {
        {L"C:\\x", L"C:\\x", true},
        {L"\\Device\\HarddiskVolume3\\file", L"D:\\file", true},
        {L"\\Device\\HarddiskVolume3", L"D:", true},
        // The volume matched last is tried first, yet only as a whole component; and a
        // name that another name starts with never ends the search early.
        {L"\\Device\\HarddiskVolume30\\b", L"\\Device\\HarddiskVolume30\\b", false},
        {L"\\Device\\HarddiskVolume3\\c", L"D:\\c", true},
        {L"\\Device\\HarddiskVolume1\\c", L"C:\\c", true},
        {L"\\Device\\HarddiskVolume10\\c", L"E:\\c", true},
        // A name matches only as a whole component: Volume10 is E:, never C: plus "0".
        {L"\\Device\\HarddiskVolume10\\a", L"E:\\a", true},
        {L"\\Device\\HarddiskVolume1\\a", L"C:\\a", true},
        {L"\\Device\\HarddiskVolume30\\a", L"\\Device\\HarddiskVolume30\\a", false},
        {L"\\Device\\HarddiskVolume7\\a", L"\\Device\\HarddiskVolume7\\a", false},
        {L"\\device\\harddiskvolume3\\a", L"\\device\\harddiskvolume3\\a", false},
        {L"\\Device\\Harddisk", L"\\Device\\Harddisk", false},
        {L"", L"", false},
        {L"<NO NAME> and more text", L"<NO NAME>", true},
        {L"<NO NAME>", L"<NO NAME>", true},
        {L"<NO", L"<NO", true},  // too short to cut: left as it is
        // Network paths lose the redirector's logon-id part and try their own letter first.
        {L"\\Device\\LanmanRedirector\\;Z:000000000003e7\\server\\share\\f.txt", L"Z:\\f.txt", true},
        {L"\\Device\\LanmanRedirector\\;z:000000000003e7\\server\\share", L"Z:", true},
        // Letter Y does not serve this share: every letter is tried on the stripped path.
        {L"\\Device\\LanmanRedirector\\;Y:000000000003e7\\server\\share\\f", L"Z:\\f", true},
        {L"\\Device\\LanmanRedirector\\;Q:000000000003e7\\nobody\\x", L"\\Device\\LanmanRedirector\\nobody\\x", false},
    };
    for (const TTranslateCase& c : cases) {
        bool result = false;
        std::wstring after = Translated(c.Before, &result);
        EXPECT_EQ(after, c.After) << testing::PrintToString(std::wstring(c.Before));
        EXPECT_EQ(result, c.Result) << testing::PrintToString(std::wstring(c.Before));
    }
    EXPECT_EQ(Map.LockDepth, 0u);
}

TEST_F(DeviceNameMapTest, StoresNetworkTargetsWithoutTheLogonId)
{
    const wchar_t* expected = L"\\Device\\LanmanRedirector\\server\\share";
    EXPECT_STREQ(Map.Targets['Z' - 'A'].Text, expected);
    // The length is in bytes and leaves out the terminator: 37 units make 74 bytes. Zero, as for
    // B, marks a letter without a target.
    EXPECT_EQ(Map.Targets['Z' - 'A'].TargetBytes, wcslen(expected) * sizeof(wchar_t));
    EXPECT_EQ(Map.Targets['B' - 'A'].TargetBytes, 0u);
}

TEST_F(DeviceNameMapTest, RefreshPicksUpChangedLinks)
{
    // D loses its link and F gains one, so a refresh must clear old entries as well as add new
    // ones.
    FakeTargets['D' - 'A'] = nullptr;
    FakeTargets['F' - 'A'] = L"\\Device\\CdRom0";
    Map.RefreshLocked();
    bool result = false;
    EXPECT_EQ(Translated(L"\\Device\\HarddiskVolume3\\x", &result), L"\\Device\\HarddiskVolume3\\x");
    EXPECT_FALSE(result);
    EXPECT_EQ(Translated(L"\\Device\\CdRom0\\x", &result), L"F:\\x");
}

TEST_F(DeviceNameMapTest, KeepsTargetsOnlyWhenTheirTerminatorFits)
{
    std::wstring longest = L"\\Device\\" + std::wstring(DeviceTargetUnits - 1 - 8, L'L');  // 259 units
    std::wstring tooLong = L"\\Device\\" + std::wstring(DeviceTargetUnits - 8, L'M');      // 260 units
    // The table keeps bare pointers, so both strings must outlive the refresh that reads them;
    // SetUp clears the pointers before the next test.
    FakeTargets['G' - 'A'] = longest.c_str();
    FakeTargets['H' - 'A'] = tooLong.c_str();
    FakeTargets['I' - 'A'] = L"\\";  // shorter than "X:": a rewrite could not grow the path
    Map.RefreshLocked();
    EXPECT_EQ(Map.Targets['G' - 'A'].TargetBytes, longest.size() * sizeof(wchar_t));
    EXPECT_EQ(Map.Targets['H' - 'A'].TargetBytes, 0u);
    EXPECT_EQ(Map.Targets['I' - 'A'].TargetBytes, 0u);
    bool result = false;
    EXPECT_EQ(Translated((longest + L"\\f").c_str(), &result), L"G:\\f");
    std::wstring unmapped = tooLong + L"\\f";
    EXPECT_EQ(Translated(unmapped.c_str(), &result), unmapped);
    EXPECT_FALSE(result);
}

TEST(StripRedirectorPart, RemovesOnlyAWellFormedPart)
{
    struct TCase {
        const wchar_t* Before;
        const wchar_t* After;
        // True means a well-formed letter part was found, even if the text stays whole because
        // nothing follows it. The letter comes back in upper case: k gives K.
        bool Result;
        wchar_t Letter;
    } cases[] = {
        {L"\\Device\\LanmanRedirector\\;Z:0003e7\\srv\\share", L"\\Device\\LanmanRedirector\\srv\\share", true, L'Z'},
        {L"\\Device\\Mup\\;k:0003e7\\srv", L"\\Device\\Mup\\srv", true, L'K'},
        {L"\\Device\\Mup\\;K:0003e7", L"\\Device\\Mup\\;K:0003e7", true, L'K'},  // nothing follows
        {L"\\Device\\Mup\\;1:0003e7\\srv", L"\\Device\\Mup\\;1:0003e7\\srv", false, 0},
        {L"\\Device\\Mup\\;\u00C9:0003e7\\srv", L"\\Device\\Mup\\;\u00C9:0003e7\\srv", false, 0},
        {L"\\Device\\Mup\\;K0003e7\\srv", L"\\Device\\Mup\\;K0003e7\\srv", false, 0},
        {L"\\Device\\Mup\\srv", L"\\Device\\Mup\\srv", false, 0},
        {L"\\;", L"\\;", false, 0},
    };
    for (const TCase& c : cases) {
        wchar_t text[100];
        wcscpy(text, c.Before);
        wchar_t letter = 0;
        EXPECT_EQ(StripRedirectorPart(text, &letter), c.Result) << testing::PrintToString(std::wstring(c.Before));
        EXPECT_STREQ(text, c.After);
        EXPECT_EQ(letter, c.Letter);
    }
}

// Drive letters defined for real in the object manager, read through the system's links.
class RealDriveLetters : public testing::Test {
protected:
    // One name is the beginning of the other, so a match by mere prefix would send Volume10 paths
    // to R:.
    static constexpr const wchar_t* Volume10 = L"\\Device\\VantrelTestVolume10";
    static constexpr const wchar_t* Volume1 = L"\\Device\\VantrelTestVolume1";

    void SetUp() override
    {
        // The raw flag stores the device name as given instead of converting it from a DOS path.
        ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, L"Q:", Volume10));
        ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, L"R:", Volume1));
    }
    void TearDown() override
    {
        // The definitions outlive the test unless removed. The exact match removes these targets
        // and leaves other definitions of the letters alone.
        DWORD flags = DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE;
        DefineDosDeviceW(flags, L"Q:", Volume10);
        DefineDosDeviceW(flags, L"R:", Volume1);
    }
};

TEST_F(RealDriveLetters, AreReadAndTranslated)
{
    TDeviceNameMap map{};
    map.Create();
    EXPECT_STREQ(map.Targets['Q' - 'A'].Text, Volume10);
    EXPECT_STREQ(map.Targets['R' - 'A'].Text, Volume1);

    // The system drive agrees with what QueryDosDevice reports.
    wchar_t systemTarget[MAX_PATH] = {};
    ASSERT_NE(QueryDosDeviceW(L"C:", systemTarget, MAX_PATH), 0u);
    // QueryDosDevice can return several strings in a row; the comparison stops at the first
    // terminator, which ends the current mapping.
    EXPECT_STREQ(map.Targets['C' - 'A'].Text, systemTarget);

    wchar_t path[100] = L"\\Device\\VantrelTestVolume10\\dir\\file.txt";
    EXPECT_TRUE(map.Translate(path));
    EXPECT_STREQ(path, L"Q:\\dir\\file.txt");
    wcscpy(path, L"\\Device\\VantrelTestVolume1\\x");
    EXPECT_TRUE(map.Translate(path));
    EXPECT_STREQ(path, L"R:\\x");
    map.Destroy();
}

}  // namespace
