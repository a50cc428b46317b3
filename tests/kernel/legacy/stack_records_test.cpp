#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>

#include "driver_services.h"
#include "support/driver_install.h"

namespace {

constexpr uint32_t Off = VANT_SWITCH_OFF;
constexpr uint32_t On = VANT_SWITCH_ON;
constexpr uint32_t Query = VANT_SWITCH_QUERY;

uint32_t TypeOf(const VANT_RECORD_HEADER* record)
{
    return record->Flags & VANT_RECORD_TYPE_MASK;
}

const VANT_STACK_RECORD* AsStack(const VANT_RECORD_HEADER* record)
{
    return reinterpret_cast<const VANT_STACK_RECORD*>(record);
}

// The last 8 bytes of a record, where the program's walker writes its path terminator.
bool TailIsEmpty(const VANT_RECORD_HEADER* record)
{
    const uint8_t* end = reinterpret_cast<const uint8_t*>(record) + record->Length;
    for (const uint8_t* at = end - 8; at < end; ++at) {
        if (*at)
            return false;
    }
    return true;
}

bool IsRequest(const VANT_RECORD_HEADER* record)
{
    return TypeOf(record) == VANT_RECORD_IRP || TypeOf(record) == VANT_RECORD_FAST_IO;
}

// An attached test file system, an open file on it, and the stack switch set by the test.
class StackRecords : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Client.Open());
        ASSERT_EQ(Client.SetMaxRecords(10000), 0u);
        ASSERT_EQ(Client.Attach(TestFsDevice), 0u);
        Client.ReadAll();
    }
    void TearDown() override
    {
        CloseFile();
        Switch(Off);
        Client.SetMaxRecords(10000);
    }

    uint32_t Switch(uint32_t value)
    {
        uint32_t inForce = 0xDEAD;
        DWORD returned = 0;
        EXPECT_EQ(Client.Control(VANT_IOCTL_CAPTURE_STACKS, &value, sizeof(value), &inForce, sizeof(inForce), &returned),
                  0u);
        EXPECT_EQ(returned, 4u);
        return inForce;
    }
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
    // An open, then requests the test file system sends itself (its own code is on the
    // thread's stack) and one from this program.
    void SendRequests()
    {
        OpenFile();
        TESTFS_RESULT query = TestFsCommand({.Command = TESTFS_SEND_QUERY_INFORMATION, .Class = 5, .Length = 24});
        EXPECT_EQ(query.Status, 0u);
        TESTFS_RESULT fastRead = TestFsCommand({.Command = TESTFS_FASTIO_READ, .Length = 20, .Offset = 0x100});
        EXPECT_EQ(fastRead.Answer, 1u);
        char data[8];
        DWORD bytes = 0;
        OVERLAPPED at = {};
        EXPECT_TRUE(ReadFile(File, data, sizeof(data), &bytes, &at));
    }
    static constexpr size_t Requests = 4;

    TVantClient Client;
    HANDLE File = INVALID_HANDLE_VALUE;
};

TEST_F(StackRecords, EveryRequestIsFollowedByItsFramesOneOfThemInsideTheFileSystem)
{
    TESTFS_RESULT image = TestFsCommand({.Command = TESTFS_IMAGE_RANGE});
    ASSERT_NE(image.Information, 0u);
    TESTFS_RESULT own = TestFsCommand({.Command = TESTFS_IMAGE_RANGE, .Text = L"\\Driver\\Vant"});
    ASSERT_EQ(own.Status, 0u);
    ASSERT_NE(own.Answer, 0u);
    ASSERT_NE(image.Answer, 0u);
    ASSERT_EQ(Switch(On), On);
    SendRequests();
    std::string log = Client.ReadAtLeast(2 * Requests);
    auto records = SplitRecords(log);
    ASSERT_EQ(records.size(), 2 * Requests);  // the close comes later

    size_t insideFileSystem = 0;
    for (size_t i = 0; i < records.size(); i += 2) {
        const VANT_RECORD_HEADER* request = records[i];
        ASSERT_TRUE(IsRequest(request)) << i;
        ASSERT_EQ(TypeOf(records[i + 1]), VANT_RECORD_STACK) << i;
        const VANT_STACK_RECORD* stack = AsStack(records[i + 1]);
        EXPECT_EQ(stack->Header.Flags, VANT_RECORD_STACK) << "never counted as lost";
        EXPECT_EQ(stack->Header.Sequence, request->Sequence);
        EXPECT_EQ(stack->RequestSequence, request->Sequence);
        EXPECT_GE(stack->KernelFrames, 1u);
        EXPECT_LE(stack->KernelFrames, VANT_STACK_MAX_KERNEL_FRAMES);
        EXPECT_EQ(stack->UserFrames, 0u) << "Wine runs no request in its requester's thread";
        EXPECT_EQ(stack->Reserved, 0u);
        uint32_t frames = stack->KernelFrames + stack->UserFrames;
        EXPECT_EQ(stack->Header.Length, VANT_STACK_RECORD_LENGTH(frames));
        EXPECT_TRUE(TailIsEmpty(records[i + 1]));
        bool inside = false;
        for (uint32_t f = 0; f < frames; ++f) {
            EXPECT_NE(stack->Frames[f], 0u) << f;
            EXPECT_FALSE(stack->Frames[f] >= own.Information && stack->Frames[f] < own.Information + own.Answer)
                << f << ": the driver's own frames are left out";
            inside = inside || (stack->Frames[f] >= image.Information && stack->Frames[f] < image.Information + image.Answer);
        }
        for (uint32_t at = VANT_STACK_FRAMES_OFFSET + 8 * frames; at < stack->Header.Length; ++at)
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(stack)[at], 0u) << "byte " << at << " behind the frames";
        insideFileSystem += inside;
    }
    // The query and the Fast I/O read come from the file system's own code; the read from
    // this program comes through the driver host's.
    EXPECT_EQ(insideFileSystem, 2u);
    // Requests take the sequence numbers; their frames take none.
    for (size_t i = 2; i < records.size(); i += 2)
        EXPECT_EQ(records[i]->Sequence, records[i - 2]->Sequence + 1) << i;
}

// What the records of the same requests are with the switch off and on: the same, but for
// the stack records.
struct TShape {
    uint32_t Flags;
    uint32_t Length;
    uint8_t Major;
    uint32_t DataLength;
    std::string Data;
    std::wstring Path;
    bool operator==(const TShape&) const = default;
};

std::vector<TShape> Shapes(const std::vector<const VANT_RECORD_HEADER*>& records)
{
    std::vector<TShape> shapes;
    for (const VANT_RECORD_HEADER* record : records) {
        if (TypeOf(record) == VANT_RECORD_STACK)
            continue;
        TShape shape = {record->Flags, record->Length, 0, 0, {}, RecordPath(record)};
        if (TypeOf(record) == VANT_RECORD_IRP) {
            auto* irp = reinterpret_cast<const VANT_IRP_RECORD*>(record);
            shape.Major = irp->MajorFunction;
            shape.DataLength = irp->DataLength;
            shape.Data.assign(reinterpret_cast<const char*>(irp->Data), sizeof(irp->Data));
        } else if (TypeOf(record) == VANT_RECORD_FAST_IO) {
            auto* fastIo = reinterpret_cast<const VANT_FAST_IO_RECORD*>(record);
            shape.Major = static_cast<uint8_t>(fastIo->FastIoCode);
            shape.Data.assign(reinterpret_cast<const char*>(fastIo->Data), sizeof(fastIo->Data));
        }
        shapes.push_back(shape);
    }
    return shapes;
}

TEST_F(StackRecords, SwitchedOffTheRecordsAreThoseOfTheRequestsAlone)
{
    ASSERT_EQ(Switch(Off), Off);
    SendRequests();
    CloseFile();
    std::string offLog = Client.ReadAtLeast(Requests + 1);
    auto off = SplitRecords(offLog);
    ASSERT_EQ(off.size(), Requests + 1);  // the close too

    ASSERT_EQ(Switch(On), On);
    SendRequests();
    CloseFile();
    std::string onLog = Client.ReadAtLeast(2 * (Requests + 1));
    auto on = SplitRecords(onLog);
    ASSERT_EQ(on.size(), 2 * (Requests + 1));

    for (size_t i = 0; i < off.size(); ++i) {
        EXPECT_NE(TypeOf(off[i]), VANT_RECORD_STACK) << i;
        if (i > 0) {
            EXPECT_EQ(off[i]->Sequence, off[i - 1]->Sequence + 1) << i;
        }
    }
    EXPECT_EQ(Shapes(off), Shapes(on));
}

TEST_F(StackRecords, TheSwitchAnswersWhatIsInForce)
{
    EXPECT_EQ(Switch(On), On);
    EXPECT_EQ(Switch(Query), On);
    EXPECT_EQ(Switch(Off), Off);
    EXPECT_EQ(Switch(Query), Off);
    // Any other value changes nothing and answers nothing.
    uint32_t value = 3;
    uint32_t inForce = 0xDEAD;
    DWORD returned = 7;
    EXPECT_EQ(Client.Control(VANT_IOCTL_CAPTURE_STACKS, &value, 4, &inForce, 4, &returned), 0u);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(Switch(Query), Off);
    // Input and output hold 4 bytes each.
    value = On;
    EXPECT_EQ(Client.Control(VANT_IOCTL_CAPTURE_STACKS, &value, 3, &inForce, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Client.Control(VANT_IOCTL_CAPTURE_STACKS, &value, 4, &inForce, 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Switch(Query), Off);
}

// A stack record takes its place in the allowance; where there is none, the request
// goes without its frames and nothing counts as lost.
TEST_F(StackRecords, AFullAllowanceLeavesTheRequestWithoutFramesNotLost)
{
    ASSERT_EQ(Switch(On), On);
    OpenFile();
    Client.ReadAtLeast(1);
    for (uint32_t allowance : {1u, 2u}) {
        ASSERT_EQ(Client.SetMaxRecords(allowance), 0u);
        TESTFS_RESULT query = TestFsCommand({.Command = TESTFS_SEND_QUERY_INFORMATION, .Class = 5, .Length = 24});
        EXPECT_EQ(query.Status, 0u);
        std::string log = Client.ReadAtLeast(allowance);
        auto records = SplitRecords(log);
        ASSERT_EQ(records.size(), allowance) << allowance;
        EXPECT_EQ(records[0]->Flags, VANT_RECORD_IRP) << allowance;
        if (allowance == 2) {
            EXPECT_EQ(records[1]->Flags, VANT_RECORD_STACK);
        }
    }
}

// A request and its frames come in one read, unless the buffer holds no more than the request.
TEST_F(StackRecords, ARequestAndItsFramesAreReadTogether)
{
    ASSERT_EQ(Switch(On), On);
    OpenFile();
    Client.ReadAtLeast(1);
    auto sendQuery = [] {
        return TestFsCommand({.Command = TESTFS_SEND_QUERY_INFORMATION, .Class = 5, .Length = 24}).Status;
    };
    ASSERT_EQ(sendQuery(), 0u);
    ASSERT_EQ(sendQuery(), 0u);
    // Peek at the lengths: one read of everything, then the same requests again.
    std::string all = Client.ReadAtLeast(4);
    auto records = SplitRecords(all);
    ASSERT_EQ(records.size(), 4u);
    DWORD pair = records[0]->Length + records[1]->Length;
    DWORD request = records[0]->Length;

    ASSERT_EQ(sendQuery(), 0u);
    ASSERT_EQ(sendQuery(), 0u);
    std::vector<char> buffer(4096);
    DWORD returned = 0;
    // Room for a pair and the next request: the next request waits for its frames.
    ASSERT_EQ(Client.Control(VANT_IOCTL_READ_LOG, nullptr, 0, buffer.data(), pair + request, &returned), 0u);
    EXPECT_EQ(returned, pair);
    // Room for the request alone: it comes alone, and its frames next.
    ASSERT_EQ(Client.Control(VANT_IOCTL_READ_LOG, nullptr, 0, buffer.data(), request, &returned), 0u);
    EXPECT_EQ(returned, request);
    EXPECT_EQ(reinterpret_cast<const VANT_RECORD_HEADER*>(buffer.data())->Flags, VANT_RECORD_IRP);
    ASSERT_EQ(Client.Control(VANT_IOCTL_READ_LOG, nullptr, 0, buffer.data(), 4096, &returned), 0u);
    EXPECT_EQ(returned, pair - request);
    EXPECT_EQ(reinterpret_cast<const VANT_RECORD_HEADER*>(buffer.data())->Flags, VANT_RECORD_STACK);
}

uint32_t FileTimeStamp(const std::wstring& path)
{
    std::vector<char> bytes(4096);
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file)
        return 0;
    bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
    fclose(file);
    if (bytes.size() < 0x40)
        return 0;
    uint32_t newHeader = 0;
    uint32_t stamp = 0;
    memcpy(&newHeader, bytes.data() + 0x3C, 4);
    if (newHeader + 12 > bytes.size())
        return 0;
    memcpy(&stamp, bytes.data() + newHeader + 8, 4);
    return stamp;
}

std::wstring OwnFolder()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

bool EndsWith(std::wstring text, std::wstring end)
{
    for (auto* s : {&text, &end})
        CharLowerBuffW(s->data(), static_cast<DWORD>(s->size()));
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Wine tells the routines that watch images of every driver its host loads (with no
// process: a kernel image), not of the images programs map.
TEST_F(StackRecords, ALoadedImageGivesAModuleRecordWhileStacksAreOn)
{
    uint32_t stamp = FileTimeStamp(OwnFolder() + TESTFS_IMAGE_FILE);
    ASSERT_NE(stamp, 0u);
    for (uint32_t state : {On, Off}) {
        ASSERT_EQ(Switch(state), state);
        std::wstring error;
        ASSERT_TRUE(LoadTestImage(&error)) << testing::PrintToString(error);
        RemoveTestImage();
        std::string log = Client.ReadAll();
        std::vector<const VANT_MODULE_RECORD*> modules;
        for (const VANT_RECORD_HEADER* record : SplitRecords(log)) {
            if (TypeOf(record) == VANT_RECORD_MODULE && EndsWith(RecordPath(record), std::wstring(L"\\") + TESTFS_IMAGE_FILE))
                modules.push_back(reinterpret_cast<const VANT_MODULE_RECORD*>(record));
        }
        if (state == Off) {
            EXPECT_TRUE(modules.empty());
            continue;
        }
        ASSERT_EQ(modules.size(), 1u);
        const VANT_MODULE_RECORD* module = modules[0];
        EXPECT_EQ(module->Header.Flags, VANT_RECORD_MODULE);
        EXPECT_EQ(module->ProcessId, 0u) << "a kernel image";
        EXPECT_NE(module->ImageBase, 0u);
        EXPECT_GE(module->ImageSize, 0x1000u);
        EXPECT_EQ(module->TimeDateStamp, stamp);
        EXPECT_EQ(module->Reserved, 0u);
        EXPECT_GE(module->Header.Length, VANT_RECORD_MIN_LENGTH);
        EXPECT_EQ(module->Header.Length % 8, 0u);
        EXPECT_TRUE(TailIsEmpty(&module->Header));
        for (size_t at = 0x30; at < VANT_RECORD_PATH_OFFSET; ++at)
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(module)[at], 0u) << at;
    }
}

std::wstring ServiceKey()
{
    return L"SYSTEM\\CurrentControlSet\\Services\\Vant";
}

void DeleteOption(const wchar_t* name)
{
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, ServiceKey().c_str(), 0, KEY_SET_VALUE, &key), 0);
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

// "CaptureStacks" is read at start: on unless it is 0.
TEST(StackOption, TheServiceKeySetsTheSwitchAtStart)
{
    struct TCase {
        bool Present;
        DWORD Value;
        uint32_t InForce;
    };
    for (TCase c : {TCase{true, 0, Off}, TCase{true, 1, On}, TCase{true, 2, On}, TCase{false, 0, On}}) {
        if (c.Present) {
            ASSERT_TRUE(RestartVant(L"CaptureStacks", c.Value));
        } else {
            DeleteOption(L"CaptureStacks");
            ASSERT_TRUE(RestartVant(nullptr, 0));
        }
        TVantClient client;
        uint32_t query = Query;
        uint32_t inForce = 0xDEAD;
        EXPECT_EQ(client.Control(VANT_IOCTL_CAPTURE_STACKS, &query, 4, &inForce, 4), 0u);
        EXPECT_EQ(inForce, c.InForce) << c.Present << " " << c.Value;
    }
    ASSERT_TRUE(RestartVant(L"CaptureStacks", 0));
}

}  // namespace
