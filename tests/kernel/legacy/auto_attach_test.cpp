#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/driver_install.h"
#include "support/wait.h"
#include "driver_services.h"

namespace {

constexpr uint8_t IrpMjCreate = 0x00;
constexpr uint8_t IrpMjFileSystemControl = 0x0D;
constexpr uint8_t IrpMnMountVolume = 0x01;
constexpr uint32_t StatusUnrecognizedVolume = 0xC000014F;

using TListed = TVantClient::TListedDevice;

TESTFS_RESULT Command(uint32_t code, uint32_t count = 0, const wchar_t* mask = L"", const wchar_t* name = nullptr)
{
    return TestFsCommand({.Command = code, .Count = count, .Text = name ? name : mask});
}

std::wstring Disk(uint64_t number)
{
    return std::wstring(TESTFS_DISK_DEVICE_PREFIX) + std::to_wstring(number);
}

// The volume file system of the test file system, followed by the driver ("AttachMode" 2):
// it registers, and mounts disks through whatever is attached above it.
class LegacyAutoAttach : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Client.Open());
        ASSERT_EQ(SetSwitch(VANT_IOCTL_CONTROL_DEVICES, VANT_SWITCH_OFF), VANT_SWITCH_OFF);
        ASSERT_EQ(SetSwitch(VANT_IOCTL_NEW_VOLUMES, VANT_SWITCH_OFF), VANT_SWITCH_OFF);
        Command(TESTFS_REGISTER_FILE_SYSTEM, 1);
        Client.ReadAll();
    }
    void TearDown() override
    {
        Command(TESTFS_SET_TARGET, 0);
        SetSwitch(VANT_IOCTL_CONTROL_DEVICES, VANT_SWITCH_OFF);
        SetSwitch(VANT_IOCTL_NEW_VOLUMES, VANT_SWITCH_OFF);
    }

    uint32_t SetSwitch(uint32_t code, uint32_t value)
    {
        uint32_t answer = 0xDEAD;
        EXPECT_EQ(Client.Control(code, &value, 4, &answer, 4), 0u);
        return answer;
    }
    std::vector<TListed> Listed() { return Client.ListDevices(); }
    // The entry of a device's native name, once it shows `name` (its DOS name comes from a
    // delayed work item); an empty name when it never does.
    TListed WaitForListed(const std::wstring& nativeName, const std::wstring& name)
    {
        TListed found = {};
        WaitUntil([&] {
            for (const TListed& device : Listed()) {
                if (device.Name.compare(0, nativeName.size(), nativeName) == 0 &&
                    (device.Name.size() == nativeName.size() || device.Name[nativeName.size()] == L','))
                    found = device;
            }
            return found.Name == name;
        });
        return found;
    }
    uint64_t Mount(const wchar_t* letter = L"", bool refused = false)
    {
        TESTFS_RESULT result = Command(TESTFS_MOUNT, refused ? 1 : 0, letter);
        EXPECT_EQ(result.Status, refused ? StatusUnrecognizedVolume : 0u);
        return result.Information;
    }
    // Opens and closes a file on the newest volume; the paths logged.
    std::vector<std::wstring> OpenOnNewestVolume(const wchar_t* fileName)
    {
        Command(TESTFS_SET_TARGET, 1);
        TESTFS_RESULT created = Command(TESTFS_CREATE_FILE, 0, L"", fileName);
        EXPECT_EQ(created.Status, 0u);
        Command(TESTFS_SEND_CLOSE);
        Command(TESTFS_SET_TARGET, 0);
        std::string log = Client.ReadAtLeast(2);
        std::vector<std::wstring> paths;
        for (const VANT_RECORD_HEADER* record : SplitRecords(log))
            paths.push_back(RecordPath(record));
        return paths;
    }

    TVantClient Client;
};

// A mount on a followed file system: the new volume gets a filter device named after its
// disk, with the disk's drive letter beside it; the switches decide what is logged.
TEST_F(LegacyAutoAttach, MountedVolumesAreAttachedAndListedWithTheirDrives)
{
    ASSERT_EQ(SetSwitch(VANT_IOCTL_CONTROL_DEVICES, VANT_SWITCH_ON), VANT_SWITCH_ON);
    ASSERT_EQ(SetSwitch(VANT_IOCTL_NEW_VOLUMES, VANT_SWITCH_ON), VANT_SWITCH_ON);
    size_t listedBefore = Listed().size();
    uint64_t disk = Mount(L"Q");

    // The mount request went through the file system's control device: logged with the switch on.
    std::string log = Client.ReadAtLeast(1);
    auto records = SplitRecords(log);
    ASSERT_EQ(records.size(), 1u);
    auto* mount = reinterpret_cast<const VANT_IRP_RECORD*>(records[0]);
    EXPECT_EQ(mount->MajorFunction, IrpMjFileSystemControl);
    EXPECT_EQ(mount->MinorFunction, IrpMnMountVolume);
    EXPECT_EQ(mount->Status, 0u);

    // The control device itself is not listed (a disk file system's); the volume is, by its disk.
    TListed volume = WaitForListed(Disk(disk), Disk(disk) + L", Q:");
    EXPECT_EQ(volume.Name, Disk(disk) + L", Q:");
    EXPECT_EQ(volume.Logging, 1);
    EXPECT_EQ(Listed().size(), listedBefore + 1);

    auto paths = OpenOnNewestVolume(L"\\on\\volume.txt");
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], Disk(disk) + L"\\on\\volume.txt");
    EXPECT_EQ(paths[1], Disk(disk) + L"\\on\\volume.txt");

    // Without the control-devices switch the mount is not logged; without a drive letter
    // the volume is listed by its disk alone.
    ASSERT_EQ(SetSwitch(VANT_IOCTL_CONTROL_DEVICES, VANT_SWITCH_OFF), VANT_SWITCH_OFF);
    uint64_t second = Mount();
    EXPECT_EQ(WaitForListed(Disk(second), Disk(second)).Logging, 1);
    // A marker on the new volume: a mount record would be queued before its records.
    paths = OpenOnNewestVolume(L"\\marker.txt");
    EXPECT_EQ(paths, (std::vector<std::wstring>{Disk(second) + L"\\marker.txt", Disk(second) + L"\\marker.txt"}));

    // Without the new-volumes switch a new volume is attached but not logged.
    ASSERT_EQ(SetSwitch(VANT_IOCTL_NEW_VOLUMES, VANT_SWITCH_OFF), VANT_SWITCH_OFF);
    uint64_t third = Mount(L"R");
    TListed quiet = WaitForListed(Disk(third), Disk(third) + L", R:");
    EXPECT_EQ(quiet.Name, Disk(third) + L", R:");
    EXPECT_EQ(quiet.Logging, 0);
    Command(TESTFS_SET_TARGET, 1);
    Command(TESTFS_CREATE_FILE, 0, L"", L"\\unlogged.txt");
    Command(TESTFS_SEND_CLOSE);
    Command(TESTFS_SET_TARGET, 0);
    // The file system's commands send their requests and wait for them: whatever the filter
    // made of them is queued by now.
    EXPECT_TRUE(Client.ReadAll().empty());
}

// A volume that the file system refuses leaves no filter device behind.
TEST_F(LegacyAutoAttach, ARefusedMountLeavesNothingAttached)
{
    size_t listedBefore = Listed().size();
    uint64_t disk = Mount(L"", true);
    // A marker: the next, accepted, volume is listed only after the refused one was handled.
    uint64_t accepted = Mount();
    EXPECT_EQ(WaitForListed(Disk(accepted), Disk(accepted)).Name, Disk(accepted));
    auto listed = Listed();
    EXPECT_EQ(listed.size(), listedBefore + 1);
    for (const TListed& device : listed)
        EXPECT_NE(device.Name, Disk(disk));
}

// A file system that unregisters is no longer followed; when it registers again, the
// volumes it mounted meanwhile are found among its devices and attached.
TEST_F(LegacyAutoAttach, VolumesMountedAlreadyAreAttachedWhenTheFileSystemRegisters)
{
    Command(TESTFS_REGISTER_FILE_SYSTEM, 0);
    size_t listedBefore = Listed().size();
    uint64_t disk = Mount(L"S");
    // The mount was answered before Mount returned, and nothing follows an unregistered file system.
    EXPECT_EQ(Listed().size(), listedBefore);
    Command(TESTFS_REGISTER_FILE_SYSTEM, 1);
    TListed volume = WaitForListed(Disk(disk), Disk(disk) + L", S:");
    EXPECT_EQ(volume.Name, Disk(disk) + L", S:");
    EXPECT_EQ(Listed().size(), listedBefore + 1);

    // A driver that starts finds every volume of the file systems registered before it.
    std::vector<std::wstring> names;
    for (const TListed& device : Listed())
        names.push_back(device.Name);
    CloseHandle(Client.Handle);
    Client.Handle = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(RestartVant(nullptr, 0));
    TVantClient next;
    Client.Handle = next.Handle;
    next.Handle = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(Client.Open());
    // The drive letters come from delayed work items: wait until every disk is listed as before.
    std::vector<std::wstring> disks;
    for (const std::wstring& name : names)
        if (name.compare(0, wcslen(TESTFS_DISK_DEVICE_PREFIX), TESTFS_DISK_DEVICE_PREFIX) == 0)
            disks.push_back(name);
    std::vector<std::wstring> after;
    WaitUntil([&] {
        after.clear();
        for (const TListed& device : Listed())
            after.push_back(device.Name);
        for (const std::wstring& name : disks)
            if (std::find(after.begin(), after.end(), name) == after.end())
                return false;
        return true;
    });
    EXPECT_NE(std::find(after.begin(), after.end(), Disk(disk) + L", S:"), after.end());
    for (const std::wstring& name : names) {
        if (name.compare(0, wcslen(TESTFS_DISK_DEVICE_PREFIX), TESTFS_DISK_DEVICE_PREFIX) == 0) {
            EXPECT_NE(std::find(after.begin(), after.end(), name), after.end()) << testing::PrintToString(name);
        }
    }
}

}  // namespace
