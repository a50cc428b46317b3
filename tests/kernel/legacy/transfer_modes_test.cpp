#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/driver_install.h"
#include "driver_services.h"

namespace {

constexpr uint8_t IrpMjCreate = 0x00;
constexpr uint8_t IrpMjRead = 0x03;
constexpr uint8_t IrpMjWrite = 0x04;
constexpr uint8_t IrpMjQueryInformation = 0x05;

struct TMode {
    const char* Name;
    const wchar_t* Device;  // as the program names it to attach
    const wchar_t* Path;    // as a program opens it
};
const TMode Modes[] = {
    {"buffered", TESTFS_BUFFERED_DEVICE, L"\\\\.\\VantTestFs"},
    {"direct", TESTFS_DIRECT_DEVICE, L"\\\\.\\VantTestFsDirect"},
    {"neither", TESTFS_NEITHER_DEVICE, L"\\\\.\\VantTestFsNeither"},
};

// The file system's three transfer modes, with requests completed at once or pended below
// the filter and completed later on another thread.
class LegacyTransferModes : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Client.Open());
        for (const TMode& mode : Modes)
            ASSERT_EQ(Client.Attach(mode.Device), 0u) << mode.Name;
        Client.ReadAll();
    }
    // The filter devices stay attached until the driver stops: the other tests expect the
    // buffered device alone.
    static void TearDownTestSuite() { EXPECT_TRUE(RestartVant(nullptr, 0)); }

    TVantClient Client;
};

const VANT_IRP_RECORD* FindRecord(const std::vector<const VANT_RECORD_HEADER*>& records, uint8_t major)
{
    for (const VANT_RECORD_HEADER* record : records) {
        const auto* irp = reinterpret_cast<const VANT_IRP_RECORD*>(record);
        if ((record->Flags & VANT_RECORD_TYPE_MASK) == VANT_RECORD_IRP && irp->MajorFunction == major)
            return irp;
    }
    return nullptr;
}

// A read's data is recorded in every mode, whether the requester waits or not and
// whether the file system completes the request at once or later; an overlapped read of
// a pended request returns at once with ERROR_IO_PENDING. Creates (waited for in the
// dispatch routine) and writes are recorded with their results too.
TEST_F(LegacyTransferModes, ReadsAndWritesAreRecordedWithTheirData)
{
    struct TCase {
        bool Overlapped;
        bool Pended;
    };
    const TCase cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const TMode& mode : Modes) {
        for (const TCase& c : cases) {
            std::string label = std::string(mode.Name) + (c.Overlapped ? ", overlapped" : ", synchronous") +
                                (c.Pended ? ", pended" : ", at once");
            EXPECT_EQ(SetTestFsPending(c.Pended), 0u);
            HANDLE file = CreateFileW(mode.Path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      c.Overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE) << label << ": " << GetLastError();

            uint8_t data[16] = {};
            OVERLAPPED at = {};
            at.Offset = 0x20;
            at.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            DWORD bytes = 0;
            BOOL done = ReadFile(file, data, sizeof(data), c.Overlapped ? nullptr : &bytes, &at);
            if (c.Overlapped && c.Pended) {
                EXPECT_FALSE(done) << label;
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING)) << label;
            }
            if (c.Overlapped && (done || GetLastError() == ERROR_IO_PENDING))
                done = GetOverlappedResult(file, &at, &bytes, TRUE);
            EXPECT_TRUE(done) << label << ": " << GetLastError();
            EXPECT_EQ(bytes, sizeof(data)) << label;
            EXPECT_EQ(data[0], TESTFS_READ_BYTE(0x20)) << label;

            const char written[] = "written in a mode";
            OVERLAPPED writeAt = {};
            writeAt.hEvent = at.hEvent;
            ResetEvent(at.hEvent);
            done = WriteFile(file, written, 8, c.Overlapped ? nullptr : &bytes, &writeAt);
            if (c.Overlapped && (done || GetLastError() == ERROR_IO_PENDING))
                done = GetOverlappedResult(file, &writeAt, &bytes, TRUE);
            EXPECT_TRUE(done) << label << ": " << GetLastError();
            CloseHandle(at.hEvent);
            CloseHandle(file);

            std::string log = Client.ReadAtLeast(4);
            auto records = SplitRecords(log);
            const VANT_IRP_RECORD* create = FindRecord(records, IrpMjCreate);
            ASSERT_NE(create, nullptr) << label;
            EXPECT_EQ(create->Status, 0u) << label;
            EXPECT_EQ(create->Information, 1u) << label;  // FILE_OPENED
            EXPECT_NE(create->FsContext, 0u) << label;    // taken again after the create
            const VANT_IRP_RECORD* read = FindRecord(records, IrpMjRead);
            ASSERT_NE(read, nullptr) << label;
            EXPECT_EQ(read->Status, 0u) << label;
            EXPECT_EQ(read->Information, sizeof(data)) << label;
            ASSERT_EQ(read->DataLength, sizeof(data)) << label;
            for (size_t i = 0; i < sizeof(data); ++i)
                EXPECT_EQ(read->Data[i], TESTFS_READ_BYTE(0x20 + i)) << label << ", byte " << i;
            const VANT_IRP_RECORD* write = FindRecord(records, IrpMjWrite);
            ASSERT_NE(write, nullptr) << label;
            ASSERT_EQ(write->DataLength, 8u) << label;
            EXPECT_EQ(memcmp(write->Data, written, 8), 0) << label;
            EXPECT_EQ(write->Information, 8u) << label;
        }
    }
    EXPECT_EQ(SetTestFsPending(false), 0u);
}

// A query's answer is recorded also when the file system completes it later.
TEST_F(LegacyTransferModes, QueriesAreRecordedWithTheirAnswer)
{
    for (bool pended : {false, true}) {
        EXPECT_EQ(SetTestFsPending(pended), 0u);
        HANDLE file = CreateFileW(Modes[0].Path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // FileStandardInformation
        TESTFS_RESULT result = TestFsCommand({.Command = TESTFS_SEND_QUERY_INFORMATION, .Class = 5, .Length = 24});
        EXPECT_EQ(result.Status, 0u);
        CloseHandle(file);
        std::string log = Client.ReadAtLeast(3);
        auto records = SplitRecords(log);
        const VANT_IRP_RECORD* query = FindRecord(records, IrpMjQueryInformation);
        ASSERT_NE(query, nullptr) << pended;
        ASSERT_EQ(query->DataLength, 24u) << pended;
        int64_t allocation = 0;
        memcpy(&allocation, query->Data, 8);
        EXPECT_EQ(allocation, TESTFS_ALLOCATION_SIZE) << pended;
    }
    EXPECT_EQ(SetTestFsPending(false), 0u);
}

// A filter device takes the transfer mode of the device it attaches to, the top of the
// stack (here another driver's buffered filter above the neither-mode file system), not
// the stack's base: requests come to it as the device below takes them.
TEST(LegacyTransferFlags, AFilterTakesTheTransferModeOfTheDeviceItAttachesTo)
{
    constexpr uint64_t DoBufferedIo = 0x4;
    constexpr uint64_t DoDirectIo = 0x10;
    ASSERT_TRUE(RestartVant(nullptr, 0));  // nothing of ours above the neither-mode device
    ASSERT_EQ(TestFsCommand({.Command = TESTFS_ATTACH_UPPER, .Count = 1}).Status, 0u);
    {
        TVantClient client;
        ASSERT_TRUE(client.Open());
        ASSERT_EQ(client.Attach(TESTFS_NEITHER_DEVICE), 0u);
        const uint64_t flags = TestFsCommand({.Command = TESTFS_ATTACH_UPPER, .Count = 2}).Information;
        EXPECT_EQ(flags & (DoBufferedIo | DoDirectIo), DoBufferedIo) << std::hex << flags;
        // Requests still pass through both filters to the file system.
        HANDLE file = CreateFileW(L"\\\\.\\VantTestFsNeither", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        char data[4] = {};
        DWORD read = 0;
        EXPECT_TRUE(ReadFile(file, data, sizeof(data), &read, nullptr)) << GetLastError();
        EXPECT_EQ(std::string(data, read), "ABCD");
        CloseHandle(file);
        std::string log = client.ReadAtLeast(2);
        EXPECT_NE(FindRecord(SplitRecords(log), IrpMjRead), nullptr);
    }
    EXPECT_TRUE(RestartVant(nullptr, 0));
    EXPECT_EQ(TestFsCommand({.Command = TESTFS_ATTACH_UPPER, .Count = 0}).Status, 0u);
}

}  // namespace
