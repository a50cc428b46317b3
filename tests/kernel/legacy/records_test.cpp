#include <gtest/gtest.h>

#include <cstring>

#include "driver_services.h"

namespace {

constexpr uint8_t IrpMjCreate = 0x00;
constexpr uint8_t IrpMjClose = 0x02;
constexpr uint8_t IrpMjRead = 0x03;
constexpr uint8_t IrpMjWrite = 0x04;
constexpr uint8_t IrpMjQueryInformation = 0x05;
constexpr uint8_t IrpMjDirectoryControl = 0x0C;
constexpr uint8_t IrpMjDeviceControl = 0x0E;

const VANT_IRP_RECORD* AsIrp(const VANT_RECORD_HEADER* header)
{
    return reinterpret_cast<const VANT_IRP_RECORD*>(header);
}

const VANT_FAST_IO_RECORD* AsFastIo(const VANT_RECORD_HEADER* header)
{
    return reinterpret_cast<const VANT_FAST_IO_RECORD*>(header);
}

int64_t Now()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (static_cast<int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// An attached test file system and an open file on it.
class LegacyRecords : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Client.Open());
        ASSERT_EQ(Client.SetMaxRecords(10000), 0u);
        ASSERT_EQ(Client.Attach(TestFsDevice), 0u);
        Client.ReadAll();
    }
    void TearDown() override { CloseFile(); }

    void OpenFile()
    {
        File = CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(File, INVALID_HANDLE_VALUE) << GetLastError();
    }
    void CloseFile()
    {
        if (File != INVALID_HANDLE_VALUE)
            CloseHandle(File);
        File = INVALID_HANDLE_VALUE;
    }
    // A read of the open file, answered before ReadFile returns.
    void ReadAt(uint32_t offset)
    {
        char data[8];
        DWORD bytes = 0;
        OVERLAPPED at = {};
        at.Offset = offset;
        EXPECT_TRUE(ReadFile(File, data, sizeof(data), &bytes, &at));
    }
    TESTFS_RESULT Send(uint32_t commandCode, uint32_t infoClass = 0, uint32_t length = 0, int64_t offset = 0,
                       uint32_t count = 0, const wchar_t* mask = L"")
    {
        return TestFsCommand(
            {.Command = commandCode, .Class = infoClass, .Length = length, .Offset = offset, .Count = count, .Text = mask});
    }

    TVantClient Client;
    HANDLE File = INVALID_HANDLE_VALUE;
};

TEST_F(LegacyRecords, RequestsOfTheFileSystemBecomeRecords)
{
    int64_t before = Now();
    OpenFile();
    char data[16];
    DWORD bytes = 0;
    OVERLAPPED at = {};
    at.Offset = 0x10;
    ASSERT_TRUE(ReadFile(File, data, sizeof(data), &bytes, &at));
    ASSERT_TRUE(WriteFile(File, "written!", 8, &bytes, nullptr));
    ASSERT_TRUE(DeviceIoControl(File, 0x222004, nullptr, 0, nullptr, 0, &bytes, nullptr));
    TESTFS_RESULT standard = Send(TESTFS_SEND_QUERY_INFORMATION, 5, 24);
    EXPECT_EQ(standard.Status, 0u);
    TESTFS_RESULT directory = Send(TESTFS_SEND_QUERY_DIRECTORY, 3, 64, 0, 0, L"*.txt");
    EXPECT_EQ(directory.Status, 0x80000006u);  // STATUS_NO_MORE_FILES
    TESTFS_RESULT fastRead = Send(TESTFS_FASTIO_READ, 0, 20, 0x100);
    EXPECT_EQ(fastRead.Answer, 1u);
    TESTFS_RESULT fastControl = Send(TESTFS_FASTIO_DEVICE_CONTROL, 0x90018, 0);
    EXPECT_EQ(fastControl.Answer, 1u);
    CloseFile();
    int64_t after = Now();

    std::string log = Client.ReadAtLeast(9);
    auto records = SplitRecords(log);
    ASSERT_EQ(records.size(), 9u);
    uint32_t sequence = records[0]->Sequence;
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]->Sequence, sequence + i) << i;
        EXPECT_EQ(records[i]->Flags & ~VANT_RECORD_TYPE_MASK, 0u) << i;
        EXPECT_EQ(RecordPath(records[i]), TestFsDevice) << i;
    }

    const uint8_t expectedMajors[] = {IrpMjCreate, IrpMjRead, IrpMjWrite, IrpMjDeviceControl, IrpMjQueryInformation,
                                      IrpMjDirectoryControl};
    for (size_t i = 0; i < 6; ++i) {
        const VANT_IRP_RECORD* irp = AsIrp(records[i]);
        EXPECT_EQ(irp->Header.Flags, VANT_RECORD_IRP) << i;
        EXPECT_EQ(irp->MajorFunction, expectedMajors[i]) << i;
        EXPECT_GE(irp->TimeSent, before) << i;
        EXPECT_LE(irp->TimeSent, irp->TimeCompleted) << i;
        EXPECT_LE(irp->TimeCompleted, after) << i;
        EXPECT_NE(irp->FileObject, 0u) << i;
        EXPECT_NE(irp->DeviceObject, 0u) << i;
        EXPECT_NE(irp->Irp, 0u) << i;
        EXPECT_NE(irp->ThreadId, 0u) << i;
        if (i == 0)
            continue;  // a create reaches us before the file system has given the file its FCB
        // The file system's FCB header travels with every request on the file.
        uint16_t nodeType = 0;
        memcpy(&nodeType, irp->FcbHeader, 2);
        EXPECT_EQ(nodeType, TESTFS_NODE_TYPE) << i;
        EXPECT_EQ(irp->SectionPointers[0], 0x1110u) << i;
    }

    const VANT_IRP_RECORD* create = AsIrp(records[0]);
    EXPECT_EQ(create->Status, 0u);
    EXPECT_EQ(create->Information, 1u);  // FILE_OPENED
    EXPECT_NE(create->FsContext, 0u);    // taken again after the create

    const VANT_IRP_RECORD* read = AsIrp(records[1]);
    EXPECT_EQ(read->Parameters[0], 16u);  // length
    EXPECT_EQ(read->Parameters[2], 0x10u);  // byte offset
    EXPECT_EQ(read->Information, 16u);
    ASSERT_EQ(read->DataLength, 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(read->Data[i], TESTFS_READ_BYTE(0x10 + i)) << i;

    const VANT_IRP_RECORD* write = AsIrp(records[2]);
    ASSERT_EQ(write->DataLength, 8u);
    EXPECT_EQ(memcmp(write->Data, "written!", 8), 0);
    EXPECT_EQ(write->Information, 8u);

    EXPECT_EQ(AsIrp(records[3])->Parameters[2], 0x222004u);  // the control code

    const VANT_IRP_RECORD* query = AsIrp(records[4]);
    EXPECT_EQ(query->Parameters[1], 5u);  // FileStandardInformation
    ASSERT_EQ(query->DataLength, 24u);    // what the file system returned
    int64_t allocation = 0;
    memcpy(&allocation, query->Data, 8);
    EXPECT_EQ(allocation, TESTFS_ALLOCATION_SIZE);

    const VANT_IRP_RECORD* listing = AsIrp(records[5]);
    EXPECT_EQ(listing->MinorFunction, 1u);
    EXPECT_EQ(listing->Status, 0x80000006u);
    ASSERT_EQ(listing->DataLength, 10u);
    EXPECT_EQ(memcmp(listing->Data, L"*.txt", 10), 0);

    const VANT_FAST_IO_RECORD* fastIoRead = AsFastIo(records[6]);
    EXPECT_EQ(fastIoRead->Header.Flags, VANT_RECORD_FAST_IO);
    EXPECT_EQ(fastIoRead->FastIoCode, 2u);
    EXPECT_EQ(fastIoRead->FileOffset, 0x100);
    EXPECT_EQ(fastIoRead->Length, 20u);
    EXPECT_EQ(fastIoRead->Wait, 1u);
    EXPECT_EQ(fastIoRead->Status, 0u);
    EXPECT_EQ(fastIoRead->Information, 20u);
    EXPECT_EQ(fastIoRead->Data[0], TESTFS_READ_BYTE(0x100));
    EXPECT_EQ(fastIoRead->Data[19], TESTFS_READ_BYTE(0x100 + 19));
    EXPECT_NE(fastIoRead->FsContext, 0u);
    for (size_t i : {6, 7}) {
        const VANT_FAST_IO_RECORD* fastIo = AsFastIo(records[i]);
        EXPECT_GE(fastIo->TimeSent, before) << i;
        EXPECT_LE(fastIo->TimeSent, fastIo->TimeCompleted) << i;
        EXPECT_LE(fastIo->TimeCompleted, after) << i;
    }

    const VANT_FAST_IO_RECORD* fastIoControl = AsFastIo(records[7]);
    EXPECT_EQ(fastIoControl->FastIoCode, 10u);
    uint32_t code = 0;
    memcpy(&code, fastIoControl->Data, 4);
    EXPECT_EQ(code, 0x90018u);

    EXPECT_EQ(AsIrp(records[8])->MajorFunction, IrpMjClose);

    uint32_t statistics[13] = {};
    ASSERT_EQ(Client.Control(VANT_IOCTL_GET_STATISTICS, nullptr, 0, statistics, 52), 0u);
    EXPECT_GE(statistics[0], 7u);
    EXPECT_GE(statistics[1], 2u);
}

// Only what a read really transferred is copied, however long the buffer was.
TEST_F(LegacyRecords, AReadKeepsOnlyTheBytesTransferred)
{
    OpenFile();
    char data[64];
    memset(data, 0x5A, sizeof(data));
    DWORD bytes = 0;
    OVERLAPPED nearEnd = {};
    nearEnd.Offset = TESTFS_FILE_SIZE - 5;
    ASSERT_TRUE(ReadFile(File, data, sizeof(data), &bytes, &nearEnd));
    EXPECT_EQ(bytes, 5u);
    CloseFile();
    std::string log = Client.ReadAtLeast(3);
    auto records = SplitRecords(log);
    ASSERT_EQ(records.size(), 3u);
    const VANT_IRP_RECORD* read = AsIrp(records[1]);
    EXPECT_EQ(read->MajorFunction, IrpMjRead);
    EXPECT_EQ(read->Parameters[0], 64u);
    EXPECT_EQ(read->Information, 5u);
    ASSERT_EQ(read->DataLength, 5u);
    EXPECT_EQ(read->Data[4], TESTFS_READ_BYTE(TESTFS_FILE_SIZE - 1));
    EXPECT_EQ(read->Data[5], 0);
}

// No byte of a record comes from stale pool memory: past the path everything is zero.
TEST_F(LegacyRecords, RecordsAreZeroFilledUpToTheirRoundedLength)
{
    OpenFile();
    CloseFile();
    std::string log = Client.ReadAtLeast(2);
    for (const VANT_RECORD_HEADER* record : SplitRecords(log)) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(record);
        size_t pathEnd = VANT_RECORD_PATH_OFFSET + (RecordPath(record).size() + 1) * sizeof(wchar_t);
        for (size_t i = pathEnd; i < record->Length; ++i)
            ASSERT_EQ(bytes[i], 0) << "byte " << i;
        EXPECT_EQ(AsIrp(record)->Reserved1, 0);
        EXPECT_EQ(AsIrp(record)->Reserved3, 0u);
    }
}

TEST_F(LegacyRecords, ATooSmallReadLeavesTheRecordQueued)
{
    OpenFile();
    char small[64];
    DWORD returned = 1;
    EXPECT_EQ(Client.Control(VANT_IOCTL_READ_LOG, nullptr, 0, small, sizeof(small), &returned),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::string log = Client.ReadAll();
    auto records = SplitRecords(log);
    ASSERT_EQ(records.size(), 1u);
    // Exactly the rounded length fits: a second open makes a record of the same size.
    HANDLE second = CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    std::vector<char> exact(records[0]->Length);
    ASSERT_EQ(Client.Control(VANT_IOCTL_READ_LOG, nullptr, 0, exact.data(), static_cast<DWORD>(exact.size()), &returned), 0u);
    EXPECT_EQ(returned, exact.size());
    CloseHandle(second);
}

TEST_F(LegacyRecords, DetachingStopsLoggingAndAttachingResumesIt)
{
    auto devices = Client.ListDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].Logging, 1);
    EXPECT_EQ(devices[0].Name, TestFsDevice);

    ASSERT_EQ(Client.Detach(TestFsDevice), 0u);
    // An open and a read, both answered before their calls return (a close reaches the
    // device later, perhaps once it is attached again): judged by the records below.
    OpenFile();
    ReadAt(0x10);
    devices = Client.ListDevices();
    ASSERT_EQ(devices.size(), 1u);  // still attached
    EXPECT_EQ(devices[0].Logging, 0);

    ASSERT_EQ(Client.Attach(TestFsDevice), 0u);
    devices = Client.ListDevices();
    ASSERT_EQ(devices.size(), 1u);  // the same filter device, logging again
    EXPECT_EQ(devices[0].Logging, 1);
    ReadAt(0x20);
    CloseFile();
    std::string log = Client.ReadAtLeast(2);
    auto records = SplitRecords(log);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(AsIrp(records[0])->MajorFunction, IrpMjRead);
    EXPECT_EQ(AsIrp(records[0])->Parameters[2], 0x20u);
    EXPECT_EQ(AsIrp(records[1])->MajorFunction, IrpMjClose);
}

// A device attached by name is not a file system's control device: with the
// control-devices switch on, a detach still stops its logging.
TEST_F(LegacyRecords, DetachStopsLoggingAlsoWithTheControlDevicesSwitchOn)
{
    uint32_t request = VANT_SWITCH_ON;
    uint32_t answer = 0;
    ASSERT_EQ(Client.Control(VANT_IOCTL_CONTROL_DEVICES, &request, 4, &answer, 4), 0u);
    ASSERT_EQ(answer, VANT_SWITCH_ON);
    ASSERT_EQ(Client.Detach(TestFsDevice), 0u);
    // An open and a read, both answered before their calls return (a close would reach the
    // device only later, perhaps once it is attached again).
    OpenFile();
    ReadAt(0x10);
    // A marker: attached again, a read of its own; the detached requests would come before it.
    EXPECT_EQ(Client.Attach(TestFsDevice), 0u);
    ReadAt(0x20);
    std::string log = Client.ReadAtLeast(1);
    auto records = SplitRecords(log);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(AsIrp(records[0])->MajorFunction, IrpMjRead);
    EXPECT_EQ(AsIrp(records[0])->Parameters[2], 0x20u);
    // The file's close comes through the attached device.
    CloseFile();
    std::string closed = Client.ReadAtLeast(1);
    EXPECT_EQ(SplitRecords(closed).size(), 1u);
    request = VANT_SWITCH_OFF;
    EXPECT_EQ(Client.Control(VANT_IOCTL_CONTROL_DEVICES, &request, 4, &answer, 4), 0u);
}

// The FCB header is read through FsContext only when its flags say it is a file system's
// common header: what FsContext points to is not the driver's to guess.
TEST_F(LegacyRecords, TheFcbHeaderIsCopiedOnlyWhenItsFlagsSaySo)
{
    struct TCase {
        uint32_t Flags;
        bool Copied;
    };
    const TCase cases[] = {{0x40, true}, {0x00, false}, {0x40, true}};  // FSRTL_FLAG_ADVANCED_HEADER
    OpenFile();
    for (const TCase& c : cases) {
        Send(TESTFS_SET_FCB_FLAGS, 0, 0, 0, c.Flags);
        Client.ReadAll();
        TESTFS_RESULT read = Send(TESTFS_FASTIO_READ, 0, 4);
        EXPECT_EQ(read.Answer, 1u);
        std::string log = Client.ReadAll();
        auto records = SplitRecords(log);
        ASSERT_EQ(records.size(), 1u) << c.Flags;
        const VANT_FAST_IO_RECORD* record = AsFastIo(records[0]);
        EXPECT_NE(record->FsContext, 0u) << c.Flags;
        uint16_t nodeType = 0xFFFF;
        memcpy(&nodeType, record->FcbHeader, 2);
        EXPECT_EQ(nodeType, c.Copied ? TESTFS_NODE_TYPE : 0u) << c.Flags;
        EXPECT_EQ(record->FcbHeader[4], c.Copied ? c.Flags : 0u) << c.Flags;  // the header's Flags
    }
    Send(TESTFS_SET_FCB_FLAGS, 0, 0, 0, 0x40);
}

TEST_F(LegacyRecords, TheAllowanceYieldsOneEmergencyRecordUntilItIsRead)
{
    OpenFile();
    Client.ReadAll();
    ASSERT_EQ(Client.SetMaxRecords(3), 0u);
    Send(TESTFS_FASTIO_READ_MANY, 0, 4, 0, 6);
    std::string log = Client.ReadAll();
    auto records = SplitRecords(log);
    ASSERT_EQ(records.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(records[i]->Flags, VANT_RECORD_FAST_IO) << i;
    EXPECT_EQ(records[3]->Flags, 0xA0000000u | VANT_RECORD_FAST_IO);
    EXPECT_EQ(records[3]->Sequence, records[2]->Sequence + 1);

    // Once read, records flow again, and the lost ones show as a gap in the sequence.
    Send(TESTFS_FASTIO_READ, 0, 4);
    std::string nextLog = Client.ReadAll();
    auto next = SplitRecords(nextLog);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0]->Flags, VANT_RECORD_FAST_IO);
    EXPECT_EQ(next[0]->Sequence, records[3]->Sequence + 3);
    ASSERT_EQ(Client.SetMaxRecords(10000), 0u);
}

// A program that stops reading while requests go on: however high the allowance, the
// records and the cached names (at most the 1,000 the client allows) take no more pool
// entries than the ceiling, and the emergency record tells of the rest.
TEST_F(LegacyRecords, RecordsStopAtThePoolCeilingWhateverTheAllowance)
{
    OpenFile();
    Client.ReadAll();
    ASSERT_EQ(Client.SetMaxRecords(VANT_MAX_RECORDS_LIMIT), 0u);
    Send(TESTFS_FASTIO_READ_MANY, 0, 4, 0, VANT_POOL_CEILING_ENTRIES + 100);
    std::string log = Client.ReadAll(1u << 20);
    auto records = SplitRecords(log);
    ASSERT_GE(records.size(), 2u);
    EXPECT_LE(records.size() - 1, VANT_POOL_CEILING_ENTRIES);
    EXPECT_GE(records.size() - 1, VANT_POOL_CEILING_ENTRIES - 1000);
    EXPECT_EQ(records[records.size() - 2]->Flags, VANT_RECORD_FAST_IO);
    EXPECT_EQ(records.back()->Flags, 0xA0000000u | VANT_RECORD_FAST_IO);
    ASSERT_EQ(Client.SetMaxRecords(10000), 0u);
}

// A Fast I/O routine may answer without writing the status block or the buffer; the
// caller's uninitialised bytes (the test file system fills them with TESTFS_STALE_BYTE)
// must not reach the record.
TEST_F(LegacyRecords, FastIoRecordsKeepNothingTheCallDidNotWrite)
{
    struct TCase {
        const char* Name;
        uint32_t Command;
        uint32_t Count;
        uint32_t FastIoCode;
        uint32_t Status;
        bool HasData;
    };
    constexpr uint64_t BasicInformationBytes = 40;  // FILE_BASIC_INFORMATION
    constexpr size_t AttributesOffset = 32;
    const TCase cases[] = {
        {"check if possible", TESTFS_FASTIO_CHECK_IF_POSSIBLE, 0, 1, 0, false},
        {"failed basic query", TESTFS_FASTIO_QUERY_BASIC, 1, 4, 0xC0000022u, false},
        {"basic query", TESTFS_FASTIO_QUERY_BASIC, 0, 4, 0, true},
    };
    OpenFile();
    Client.ReadAll();
    for (const TCase& c : cases) {
        TESTFS_RESULT result = Send(c.Command, 0, 8, 0x40, c.Count);
        EXPECT_EQ(result.Answer, 1u) << c.Name;
        std::string log = Client.ReadAll();
        auto records = SplitRecords(log);
        ASSERT_EQ(records.size(), 1u) << c.Name;
        const VANT_FAST_IO_RECORD* record = AsFastIo(records[0]);
        EXPECT_EQ(record->FastIoCode, c.FastIoCode) << c.Name;
        EXPECT_EQ(record->Status, c.Status) << c.Name;
        EXPECT_EQ(record->Information, c.HasData ? BasicInformationBytes : 0u) << c.Name;
        for (size_t i = 0; i < sizeof(record->Data); ++i) {
            ASSERT_NE(record->Data[i], TESTFS_STALE_BYTE) << c.Name << ", data byte " << i;
            if (!c.HasData) {
                ASSERT_EQ(record->Data[i], 0) << c.Name << ", data byte " << i;
            }
        }
        if (c.HasData) {
            uint32_t attributes = 0;
            memcpy(&attributes, record->Data + AttributesOffset, 4);
            EXPECT_EQ(attributes, static_cast<uint32_t>(TESTFS_ATTRIBUTES)) << c.Name;
        }
    }
}

// Records reuse pool entries: after a record with a full data area, records of requests
// without data have zero data areas and zero reserved fields.
TEST_F(LegacyRecords, RecordsWithoutDataCarryNoStaleBytes)
{
    OpenFile();
    Client.ReadAll();
    char written[VANT_RECORD_DATA_SIZE];
    for (size_t i = 0; i < sizeof(written); ++i)
        written[i] = static_cast<char>(0xA0 + i % 32);
    DWORD bytes = 0;
    ASSERT_TRUE(WriteFile(File, written, sizeof(written), &bytes, nullptr));
    ASSERT_TRUE(DeviceIoControl(File, 0x222004, nullptr, 0, nullptr, 0, &bytes, nullptr));
    char data[16];
    OVERLAPPED pastTheEnd = {};
    pastTheEnd.Offset = TESTFS_FILE_SIZE;
    EXPECT_FALSE(ReadFile(File, data, sizeof(data), &bytes, &pastTheEnd));
    FlushFileBuffers(File);
    CloseFile();
    std::string log = Client.ReadAtLeast(5);
    auto records = SplitRecords(log);
    ASSERT_GE(records.size(), 4u);
    const VANT_IRP_RECORD* write = AsIrp(records[0]);
    ASSERT_EQ(write->MajorFunction, IrpMjWrite);
    ASSERT_EQ(write->DataLength, VANT_RECORD_DATA_SIZE);
    EXPECT_EQ(memcmp(write->Data, written, sizeof(written)), 0);
    for (size_t r = 1; r < records.size(); ++r) {
        const VANT_IRP_RECORD* record = AsIrp(records[r]);
        EXPECT_EQ(record->DataLength, 0u) << "record " << r << ", major " << int(record->MajorFunction);
        for (size_t i = 0; i < sizeof(record->Data); ++i)
            ASSERT_EQ(record->Data[i], 0) << "record " << r << ", data byte " << i;
        EXPECT_EQ(record->Header.Reserved, 0u) << r;
        EXPECT_EQ(record->Reserved1, 0) << r;
        EXPECT_EQ(record->Reserved2, 0u) << r;
        EXPECT_EQ(record->Reserved3, 0u) << r;
    }
}

}  // namespace
