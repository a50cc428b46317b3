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

constexpr uint8_t IrpMjQueryInformation = 0x05;
constexpr uint32_t FastIoDetachDevice = 11;
constexpr uint32_t FileStandardInformation = 5;
constexpr uint32_t StandardInformationBytes = 24;

TESTFS_RESULT Command(uint32_t code, const wchar_t* mask = L"", uint32_t infoClass = 0, uint32_t length = 0)
{
    TESTFS_COMMAND command = {};
    command.Command = code;
    command.Class = infoClass;
    command.Length = length;
    wcsncpy(reinterpret_cast<wchar_t*>(command.Mask), mask, 31);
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
    ASSERT_EQ(Command(TESTFS_CREATE_FILE, TESTFS_FILE_NAME).Status, 0u);
    client.ReadAll();

    // A query held by the file system while the filter device above it is detached and
    // deleted; the file system completes it in a later request.
    constexpr uint32_t StatusPending = 0x103;
    EXPECT_EQ(Command(TESTFS_DETACH_PENDED, L"", FileStandardInformation, StandardInformationBytes).Status,
              StatusPending);
    TESTFS_RESULT query = Command(TESTFS_COMPLETE_HELD);
    EXPECT_EQ(query.Status, 0u);
    EXPECT_EQ(query.Information, StandardInformationBytes);

    // The detach is logged, then the query with its answer.
    std::string log = client.ReadAtLeast(2);
    auto records = SplitRecords(log);
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(records[0]->Flags, VANT_RECORD_FAST_IO);
    EXPECT_EQ(reinterpret_cast<const VANT_FAST_IO_RECORD*>(records[0])->FastIoCode, FastIoDetachDevice);
    ASSERT_EQ(records[1]->Flags, VANT_RECORD_IRP);
    const auto* record = reinterpret_cast<const VANT_IRP_RECORD*>(records[1]);
    EXPECT_EQ(record->MajorFunction, IrpMjQueryInformation);
    EXPECT_EQ(record->Status, 0u);
    EXPECT_EQ(record->Information, StandardInformationBytes);
    ASSERT_EQ(record->DataLength, StandardInformationBytes);
    EXPECT_EQ(memcmp(record->Data, query.Data, StandardInformationBytes), 0);
    EXPECT_EQ(RecordPath(records[1]), std::wstring(TestFsDevice) + TESTFS_FILE_NAME);

    // The file is closed below the filter, which is gone; attaching again makes a new one.
    Command(TESTFS_SEND_CLOSE);
    EXPECT_EQ(client.Attach(TestFsDevice), 0u);
}

}  // namespace
