// The legacy back-end against a scripted driver: device lists, version and statistics
// replies and refused switches that the real driver under test never produces.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/vant_interface.h"
#include "log/device_name_map.h"

namespace {

// Input is a copy, because the caller's buffer may be gone by the time a test looks at the call.
struct TCall {
    DWORD Code;
    std::vector<uint8_t> Input;
};

// What the scripted driver answers, and every call it was sent.
struct TScript {
    std::vector<uint8_t> DeviceList;
    uint32_t Version = VANT_VERSION;
    DWORD VersionBytes = 4;
    DWORD StatisticsBytes = sizeof(TDriverStatistics);
    uint32_t NewVolumes = 0;
    bool NewVolumesFixed = false;  // the driver keeps its value whatever it is sent
    uint32_t CaptureStacks = 1;
    DWORD FailWith = 0;             // every call fails with this error when set
    std::vector<TCall> Calls;
};
// A global, because the replacement for DeviceControl is a plain function with no context
// argument. Constructing a TScriptedVant resets it, so a test creates that object first and fills
// in the script afterwards.
TScript Script;

BOOL WINAPI ScriptedDeviceControl(HANDLE, DWORD code, LPVOID input, DWORD inputBytes, LPVOID output, DWORD outputBytes,
                                  LPDWORD returned, LPOVERLAPPED)
{
    const auto* in = static_cast<const uint8_t*>(input);
    Script.Calls.push_back({code, in ? std::vector<uint8_t>(in, in + inputBytes) : std::vector<uint8_t>()});
    *returned = 0;
    if (Script.FailWith) {
        SetLastError(Script.FailWith);
        return FALSE;
    }
    auto answer = [&](const void* data, DWORD bytes) {
        bytes = bytes < outputBytes ? bytes : outputBytes;
        memcpy(output, data, bytes);
        *returned = bytes;
    };
    switch (code) {
    case VANT_IOCTL_LIST_DEVICES:
        answer(Script.DeviceList.data(), static_cast<DWORD>(Script.DeviceList.size()));
        break;
    case VANT_IOCTL_GET_VERSION:
        answer(&Script.Version, Script.VersionBytes);
        break;
    case VANT_IOCTL_GET_STATISTICS: {
        uint32_t counters[16];
        for (uint32_t i = 0; i < 16; ++i)
            counters[i] = 100 + i;
        answer(counters, Script.StatisticsBytes);
        break;
    }
    case VANT_IOCTL_NEW_VOLUMES: {
        uint32_t request;
        memcpy(&request, input, sizeof(request));
        if (request != VANT_SWITCH_QUERY && !Script.NewVolumesFixed)
            Script.NewVolumes = request;
        answer(&Script.NewVolumes, sizeof(Script.NewVolumes));
        break;
    }
    case VANT_IOCTL_CAPTURE_STACKS: {
        uint32_t request;
        memcpy(&request, input, sizeof(request));
        if (request <= VANT_SWITCH_ON)
            Script.CaptureStacks = request;
        answer(&Script.CaptureStacks, sizeof(Script.CaptureStacks));
        break;
    }
    default:
        break;
    }
    return TRUE;
}

void AppendDevice(std::vector<uint8_t>& list, const wchar_t* name, uint8_t logging)
{
    // The logging flag is in the first byte and the name starts at offset 2. The zeroed rest
    // terminates the name, which therefore has to be shorter than the entry.
    uint8_t entry[VANT_DEVICE_ENTRY_SIZE] = {};
    entry[0] = logging;
    memcpy(entry + 2, name, wcslen(name) * sizeof(wchar_t));
    list.insert(list.end(), entry, entry + sizeof(entry));
}

// Drive E: is the scripted system's only link, to \Device\VantScriptedDisk.
bool OneLink(wchar_t letter, wchar_t* buffer, uint32_t capacityBytes, uint32_t* lengthBytes)
{
    // The capacity has to include the terminator, but the reported length leaves it out, both in
    // bytes: the 24 characters need 50 bytes and are reported as 48.
    const wchar_t target[] = L"\\Device\\VantScriptedDisk";
    if (letter != L'E' || capacityBytes < sizeof(target))
        return false;
    memcpy(buffer, target, sizeof(target));
    *lengthBytes = sizeof(target) - sizeof(wchar_t);
    return true;
}

class TScriptedVant : public TVantInterface {
public:
    TScriptedVant()
    {
        DeviceControl = ScriptedDeviceControl;
        Script = TScript();
    }
};

class VantScriptedDriver : public testing::Test {
protected:
    // The name map is shared by the whole suite and built from OneLink instead of the real drives,
    // so results do not depend on the machine.
    static void SetUpTestSuite() { DeviceNameMap.Create(OneLink); }
    static void TearDownTestSuite() { DeviceNameMap.Destroy(); }
};

std::wstring MenuText(HMENU menu, UINT command)
{
    wchar_t text[300] = L"";
    GetMenuStringW(menu, command, text, 300, MF_BYCOMMAND);
    return text;
}

bool Checked(HMENU menu, UINT command)
{
    return (GetMenuState(menu, command, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

TEST_F(VantScriptedDriver, TheVolumesMenuNamesEachEntryOnce)
{
    // Six entries end up as five items. C: and E: are matched to the existing items by the text
    // before the blank. The CD-ROM appears as Q:, the drive after its comma, while "junk" is no
    // drive and leaves the device name. The tape has no letter and keeps its own name, and q:
    // equals Q: regardless of case.
    TScriptedVant capture;
    AppendDevice(Script.DeviceList, L"C:", 1);
    AppendDevice(Script.DeviceList, L"\\Device\\VantScriptedCdRom, Q:", 1);
    AppendDevice(Script.DeviceList, L"\\Device\\VantScriptedOdd, junk", 1);
    AppendDevice(Script.DeviceList, L"\\Device\\VantScriptedDisk", 0);
    AppendDevice(Script.DeviceList, L"\\Device\\VantScriptedTape", 0);
    AppendDevice(Script.DeviceList, L"q:", 1);  // the same drive again: no second item

    // The drive items the main window makes before the call, with their types after a blank.
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 40100, L"C: DRIVE_FIXED");
    AppendMenuW(menu, MF_STRING, 40101, L"E: DRIVE_FIXED");
    ASSERT_EQ(capture.FillVolumesMenu(menu), 0u);

    EXPECT_EQ(GetMenuItemCount(menu), 5);
    EXPECT_TRUE(Checked(menu, 40100));
    EXPECT_FALSE(Checked(menu, 40101));  // \Device\VantScriptedDisk is E:, not logged
    struct TItem {
        UINT Command;
        const wchar_t* Text;
        bool Checked;
    } added[] = {
        {41027, L"Q:", true},
        {41028, L"\\Device\\VantScriptedOdd", true},
        {41029, L"\\Device\\VantScriptedTape", false},
    };
    for (const TItem& item : added) {
        EXPECT_EQ(MenuText(menu, item.Command), item.Text) << item.Command;
        EXPECT_EQ(Checked(menu, item.Command), item.Checked) << item.Command;
    }
    // A second fill finds every item again.
    ASSERT_EQ(capture.FillVolumesMenu(menu), 0u);
    EXPECT_EQ(GetMenuItemCount(menu), 5);
    DestroyMenu(menu);
}

TEST_F(VantScriptedDriver, AShortOrFailedListingCannotComplete)
{
    TScriptedVant capture;
    // One byte short of a single entry, so the reply holds no complete device.
    Script.DeviceList.assign(VANT_DEVICE_ENTRY_SIZE - 1, 0);
    HMENU menu = CreatePopupMenu();
    EXPECT_EQ(capture.FillVolumesMenu(menu), static_cast<DWORD>(ERROR_CAN_NOT_COMPLETE));
    EXPECT_EQ(capture.DetachAll(), static_cast<DWORD>(ERROR_CAN_NOT_COMPLETE));
    // The driver's own error is not passed on here: both calls report ERROR_CAN_NOT_COMPLETE
    // instead of access denied, and the menu stays empty.
    Script.FailWith = ERROR_ACCESS_DENIED;
    EXPECT_EQ(capture.FillVolumesMenu(menu), static_cast<DWORD>(ERROR_CAN_NOT_COMPLETE));
    EXPECT_EQ(capture.DetachAll(), static_cast<DWORD>(ERROR_CAN_NOT_COMPLETE));
    EXPECT_EQ(GetMenuItemCount(menu), 0);
    DestroyMenu(menu);
}

// Each device is detached by its native name, cut at the comma, in a 512-byte request.
TEST_F(VantScriptedDriver, DetachAllSendsEachNameUpToItsComma)
{
    TScriptedVant capture;
    // The part after the comma is only for display; the driver knows the device by the name before
    // it. The last entry is not being logged but is detached all the same.
    AppendDevice(Script.DeviceList, L"\\Device\\VantScriptedCdRom, Q:", 1);
    AppendDevice(Script.DeviceList, L"C:", 1);
    AppendDevice(Script.DeviceList, L"\\Device\\VantScriptedOdd, junk", 0);
    ASSERT_EQ(capture.DetachAll(), 0u);

    const wchar_t* expected[] = {L"\\Device\\VantScriptedCdRom", L"C:", L"\\Device\\VantScriptedOdd"};
    // One listing followed by one detach request for each of the three devices, in the order of
    // the list.
    ASSERT_EQ(Script.Calls.size(), 4u);
    EXPECT_EQ(Script.Calls[0].Code, VANT_IOCTL_LIST_DEVICES);
    for (size_t i = 0; i < 3; ++i) {
        const TCall& call = Script.Calls[i + 1];
        EXPECT_EQ(call.Code, VANT_IOCTL_DETACH);
        ASSERT_EQ(call.Input.size(), 512u);
        // The whole request of 512 bytes, or 256 characters, is compared, so leftovers of a longer
        // name behind a shorter one would be noticed.
        std::wstring sent(reinterpret_cast<const wchar_t*>(call.Input.data()), 256);
        EXPECT_EQ(sent, std::wstring(expected[i]) + std::wstring(256 - wcslen(expected[i]), L'\0')) << i;
    }
}

TEST_F(VantScriptedDriver, ADriverKeepingItsSwitchRefusesTheChange)
{
    TScriptedVant capture;
    // The switch stays at its initial off value. Asking for on gets off back, which is reported as
    // a refusal; asking for off gets what was asked for and succeeds.
    Script.NewVolumesFixed = true;
    EXPECT_EQ(capture.SetNewVolumes(true), ErrorAttachOptionRefused);
    EXPECT_EQ(capture.SetNewVolumes(false), 0u);  // off is what it keeps
    EXPECT_FALSE(capture.GetNewVolumes());
    ASSERT_EQ(Script.Calls.size(), 3u);
    const uint32_t sent[] = {VANT_SWITCH_ON, VANT_SWITCH_OFF, VANT_SWITCH_QUERY};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Script.Calls[i].Code, VANT_IOCTL_NEW_VOLUMES);
        ASSERT_EQ(Script.Calls[i].Input.size(), 4u);
        uint32_t request;
        memcpy(&request, Script.Calls[i].Input.data(), 4);
        EXPECT_EQ(request, sent[i]) << i;
    }
    // When the call itself fails, the driver's error is returned and not the refusal code.
    Script.FailWith = ERROR_INVALID_FUNCTION;
    EXPECT_EQ(capture.SetNewVolumes(true), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
}

// The stacks' switch goes to the driver as 1 or 0 and holds when the driver answers it.
TEST_F(VantScriptedDriver, TheStacksSwitchIsSentAsTheDriverTakesIt)
{
    TScriptedVant capture;
    EXPECT_EQ(capture.SetCaptureStacks(false), 0u);
    EXPECT_EQ(Script.CaptureStacks, 0u);
    EXPECT_EQ(capture.SetCaptureStacks(true), 0u);
    EXPECT_EQ(Script.CaptureStacks, 1u);
    ASSERT_EQ(Script.Calls.size(), 2u);
    for (const TCall& call : Script.Calls) {
        EXPECT_EQ(call.Code, VANT_IOCTL_CAPTURE_STACKS);
        EXPECT_EQ(call.Input.size(), 4u);
    }
    Script.FailWith = ERROR_INVALID_PARAMETER;
    EXPECT_EQ(capture.SetCaptureStacks(true), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(VantScriptedDriver, StatisticsOfAnotherSizeAreABadFormat)
{
    TScriptedVant capture;
    TDriverStatistics statistics;
    // 48 bytes would be twelve whole counters and 51 is one byte short of the full 52, so neither
    // a whole number of counters nor a near miss is accepted.
    for (DWORD bytes : {0ul, 4ul, 48ul, 51ul}) {
        Script.StatisticsBytes = bytes;
        // The fill pattern makes it visible that the structure was really cleared.
        memset(&statistics, 0xEE, sizeof(statistics));
        EXPECT_EQ(capture.GetStatistics(statistics), static_cast<DWORD>(ERROR_BAD_FORMAT)) << bytes;
        EXPECT_EQ(statistics.Counters[0], 0u) << bytes;  // cleared, not half-filled
    }
    Script.StatisticsBytes = 52;
    ASSERT_EQ(capture.GetStatistics(statistics), 0u);
    for (uint32_t i = 0; i < 13; ++i)
        EXPECT_EQ(statistics.Counters[i], 100 + i) << i;
    Script.FailWith = ERROR_GEN_FAILURE;
    EXPECT_EQ(capture.GetStatistics(statistics), static_cast<DWORD>(ERROR_GEN_FAILURE));
}

TEST_F(VantScriptedDriver, OnlyVersion1Point6000IsCompatible)
{
    TScriptedVant capture;
    // The major number is the low half of the value and the minor the high half: 0x17700001 is
    // major 1 and minor 0x1770, or 6000. In the last row the two bytes returned hold the correct
    // major number, but the answer is still refused for its length.
    struct TCase {
        uint32_t Version;  // u16 major, then u16 minor
        DWORD Bytes;
        DWORD Result;
    } cases[] = {
        {0x17700001, 4, 0},
        {0x176F0001, 4, ERROR_NOT_SUPPORTED},  // 1.5999
        {0x17700002, 4, ERROR_NOT_SUPPORTED},  // 2.6000
        {0x17710001, 4, ERROR_NOT_SUPPORTED},  // 1.6001
        {0x17700001, 2, ERROR_NOT_SUPPORTED},  // a short answer
    };
    for (const TCase& c : cases) {
        Script.Version = c.Version;
        Script.VersionBytes = c.Bytes;
        EXPECT_EQ(capture.CheckVersion(), c.Result) << std::hex << c.Version << " " << c.Bytes;
    }
    // A failed call returns the driver's error, so it can be told apart from a version that is not
    // supported.
    Script.FailWith = ERROR_INVALID_HANDLE;
    EXPECT_EQ(capture.CheckVersion(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
