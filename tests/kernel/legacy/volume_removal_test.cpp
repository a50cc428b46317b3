// A file system may delete its volume device while a request that went through the
// driver is still under way (a removed disk, the last close of a dismounted volume): the
// system calls the driver's Fast I/O detach, which deletes the filter device, and the
// request completes afterwards through the driver's completion routine. The driver hosts
// of these tests poison freed memory (support/driver_install.cpp), so a filter device
// freed before that completion ends the host.
#include <gtest/gtest.h>

#include <cstring>

#include "driver_services.h"

namespace {

constexpr uint8_t IrpMjRead = 0x03;
constexpr uint32_t FastIoDetachDevice = 11;
constexpr uint32_t PendUntilDetach = 2;

TESTFS_RESULT Command(uint32_t code, uint32_t count = 0)
{
    TESTFS_COMMAND command = {};
    command.Command = code;
    command.Count = count;
    DWORD error = 0;
    TESTFS_RESULT result = SendTestCommand(command, &error);
    EXPECT_EQ(error, 0u) << "command " << code << ": the driver host answers";
    return result;
}

TEST(LegacyVolumeRemoval, ARequestUnderWayWhenItsVolumeGoesStillCompletesIntoItsRecord)
{
    TVantClient client;
    ASSERT_TRUE(client.Open());
    ASSERT_EQ(client.Attach(TestFsDevice), 0u);
    HANDLE volume = CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(volume, INVALID_HANDLE_VALUE);
    Command(TESTFS_SET_PENDING, PendUntilDetach);
    client.ReadAll();

    uint8_t data[16] = {};
    OVERLAPPED at = {};
    at.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL finished = ReadFile(volume, data, sizeof(data), nullptr, &at);
    ASSERT_TRUE(finished || GetLastError() == ERROR_IO_PENDING);
    // The read is held below the filter while its device is detached and deleted; then
    // the file system completes it.
    EXPECT_EQ(Command(TESTFS_DETACH_PENDED).Status, 0u);
    Command(TESTFS_SET_PENDING, 0);
    ASSERT_EQ(WaitForSingleObject(at.hEvent, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD bytes = 0;
    EXPECT_TRUE(GetOverlappedResult(volume, &at, &bytes, FALSE));
    EXPECT_EQ(bytes, sizeof(data));
    CloseHandle(at.hEvent);
    CloseHandle(volume);

    // The detach is logged, then the read with what it transferred.
    std::string log = client.ReadAtLeast(2);
    auto records = SplitRecords(log);
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(records[0]->Flags, VANT_RECORD_FAST_IO);
    EXPECT_EQ(reinterpret_cast<const VANT_FAST_IO_RECORD*>(records[0])->FastIoCode, FastIoDetachDevice);
    ASSERT_EQ(records[1]->Flags, VANT_RECORD_IRP);
    const auto* read = reinterpret_cast<const VANT_IRP_RECORD*>(records[1]);
    EXPECT_EQ(read->MajorFunction, IrpMjRead);
    EXPECT_EQ(read->Status, 0u);
    EXPECT_EQ(read->Information, sizeof(data));
    ASSERT_EQ(read->DataLength, sizeof(data));
    EXPECT_EQ(memcmp(read->Data, "ABCDEFGHIJKLMNOP", sizeof(data)), 0);

    // The file system's device is no longer attached: a new attachment is a new device.
    EXPECT_EQ(client.Attach(TestFsDevice), 0u);
}

}  // namespace
