// The minifilter's stack and module records, through its port under the stand-in filter
// manager, above the test file system.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drivers/registry_values.h"
#include "mspy_backend_suite.h"
#include "support/driver_install.h"
#include "support/test_fs_command.h"
#include "support/wait.h"
#include "test_fs_protocol.h"

namespace {

constexpr LONG StatusSuccess = 0;
constexpr LONG StatusInvalidParameter = static_cast<LONG>(0xC000000D);
constexpr LONG StatusMisalignment = static_cast<LONG>(0x80000002);

const wchar_t* ServiceKey = L"System\\CurrentControlSet\\Services\\MSpy";

const MSPY_RECORD* AsRecord(const std::vector<uint8_t>& bytes)
{
    return reinterpret_cast<const MSPY_RECORD*>(bytes.data());
}

const MSPY_STACK_RECORD* AsStack(const std::vector<uint8_t>& bytes)
{
    return reinterpret_cast<const MSPY_STACK_RECORD*>(bytes.data());
}

bool IsRequest(const std::vector<uint8_t>& bytes)
{
    return (AsRecord(bytes)->CallbackFlags & (MSPY_CALLBACK_IRP | MSPY_CALLBACK_FAST_IO)) != 0 &&
           (AsRecord(bytes)->Flags & (MSPY_RECORD_STACK | MSPY_RECORD_MODULE)) == 0;
}

std::wstring NameOf(const std::vector<uint8_t>& bytes)
{
    const auto* name = reinterpret_cast<const wchar_t*>(bytes.data() + MSPY_RECORD_NAME_OFFSET);
    size_t units = (bytes.size() - MSPY_RECORD_NAME_OFFSET) / 2;
    return std::wstring(name, wcsnlen(name, units));
}

// The bytes from `from` to the end of the record are zero.
bool ZeroFrom(const std::vector<uint8_t>& bytes, size_t from)
{
    for (size_t at = from; at < bytes.size(); ++at) {
        if (bytes[at])
            return false;
    }
    return true;
}

// An open of the volume, a query the test file system sends itself, a Fast I/O read it
// calls itself, and the close: four requests.
void Requests()
{
    HANDLE file = CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    TestFsCommand({.Command = TESTFS_SEND_QUERY_INFORMATION, .Class = 5, .Length = 128});
    TestFsCommand({.Command = TESTFS_FASTIO_READ, .Length = 8, .Offset = 2});
    CloseHandle(file);
}
constexpr size_t RequestCount = 4;

class MSpyStacks : public TMSpyBackEndSuite {
protected:
    void SetUp() override
    {
        TMSpyBackEndSuite::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Port->ConnectError, 0u);
        ASSERT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, true), 0u);
        Port->Drain();
    }
    void TearDown() override
    {
        if (Port && Port->ConnectError == 0)
            Switch(MSPY_CAPTURE_STACKS_OFF);
        if (Capture)
            Capture->AttachByName(L"", FLTSI_VOLUME_NAME, false);
    }
    uint32_t Switch(uint32_t value)
    {
        TRawPort::TAnswer answer = Port->Command(MSPY_CMD_CAPTURE_STACKS, value, 4);
        EXPECT_EQ(answer.Status, StatusSuccess);
        EXPECT_EQ(answer.Returned, 4u);
        uint32_t inForce = 0xDEAD;
        if (answer.Output.size() >= 4)
            memcpy(&inForce, answer.Output.data(), 4);
        return inForce;
    }
    std::vector<std::vector<uint8_t>> RecordsOf(void (*requests)(), size_t atLeast)
    {
        std::vector<std::vector<uint8_t>> records;
        requests();
        WaitUntil([&] {
            for (auto& record : Port->Drain())
                records.push_back(std::move(record));
            return records.size() >= atLeast;
        });
        return records;
    }

    std::unique_ptr<TRawPort> Port = std::make_unique<TRawPort>();
};

TEST_F(MSpyStacks, EveryRequestIsFollowedByItsFramesSomeInsideTheFileSystem)
{
    TESTFS_RESULT image = TestFsCommand({.Command = TESTFS_IMAGE_RANGE});
    ASSERT_NE(image.Information, 0u);
    TESTFS_RESULT own = TestFsCommand({.Command = TESTFS_IMAGE_RANGE, .Text = L"\\Driver\\MSpy"});
    ASSERT_EQ(own.Status, 0u);
    ASSERT_NE(own.Answer, 0u);
    ASSERT_EQ(Switch(MSPY_CAPTURE_STACKS_ON), MSPY_CAPTURE_STACKS_ON);
    auto records = RecordsOf(Requests, 2 * RequestCount);
    ASSERT_EQ(records.size(), 2 * RequestCount);
    size_t insideFileSystem = 0;
    for (size_t i = 0; i < records.size(); i += 2) {
        ASSERT_TRUE(IsRequest(records[i])) << i;
        const std::vector<uint8_t>& bytes = records[i + 1];
        const MSPY_STACK_RECORD* stack = AsStack(bytes);
        ASSERT_EQ(stack->Flags, MSPY_RECORD_STACK) << i;
        EXPECT_EQ(stack->Sequence, AsRecord(records[i])->Sequence);
        EXPECT_EQ(stack->RequestSequence, AsRecord(records[i])->Sequence);
        EXPECT_GE(stack->KernelFrames, 1u);
        EXPECT_LE(stack->KernelFrames, MSPY_STACK_MAX_KERNEL_FRAMES);
        EXPECT_EQ(stack->UserFrames, 0u) << "Wine runs no request in its requester's thread";
        uint32_t frames = stack->KernelFrames + stack->UserFrames;
        EXPECT_EQ(stack->Length, MSPY_STACK_RECORD_LENGTH(frames));
        // An older reader finds an operation of kind 0 here, which it drops.
        EXPECT_EQ(AsRecord(bytes)->MajorFunction, 0u);
        EXPECT_EQ(AsRecord(bytes)->CallbackFlags, 0u);
        for (size_t at = 0x18; at < MSPY_RECORD_NAME_OFFSET; ++at)
            EXPECT_EQ(bytes[at], 0u) << at;
        EXPECT_TRUE(ZeroFrom(bytes, MSPY_RECORD_NAME_OFFSET + 8 * frames)) << "the tail is empty";
        bool inside = false;
        for (uint32_t f = 0; f < frames; ++f) {
            EXPECT_NE(stack->Frames[f], 0u) << f;
            EXPECT_FALSE(stack->Frames[f] >= own.Information && stack->Frames[f] < own.Information + own.Answer)
                << f << ": the driver's own frames are left out";
            inside = inside || (stack->Frames[f] >= image.Information && stack->Frames[f] < image.Information + image.Answer);
        }
        insideFileSystem += inside;
    }
    EXPECT_EQ(insideFileSystem, 2u) << "the query and the Fast I/O read come from the file system's code";
}

TEST_F(MSpyStacks, SwitchedOffTheRecordsAreThoseOfTheRequestsAlone)
{
    ASSERT_EQ(Switch(MSPY_CAPTURE_STACKS_OFF), MSPY_CAPTURE_STACKS_OFF);
    auto off = RecordsOf(Requests, RequestCount);
    ASSERT_EQ(off.size(), RequestCount);
    ASSERT_EQ(Switch(MSPY_CAPTURE_STACKS_ON), MSPY_CAPTURE_STACKS_ON);
    auto on = RecordsOf(Requests, 2 * RequestCount);
    ASSERT_EQ(on.size(), 2 * RequestCount);
    for (size_t i = 0; i < off.size(); ++i) {
        const MSPY_RECORD* a = AsRecord(off[i]);
        const MSPY_RECORD* b = AsRecord(on[2 * i]);
        EXPECT_EQ(a->Flags, 0u) << i;
        EXPECT_EQ(a->Length, b->Length) << i;
        EXPECT_EQ(a->Flags, b->Flags) << i;
        EXPECT_EQ(a->MajorFunction, b->MajorFunction) << i;
        EXPECT_EQ(a->CallbackFlags, b->CallbackFlags) << i;
        EXPECT_EQ(a->DataLength, b->DataLength) << i;
        EXPECT_EQ(memcmp(a->Data, b->Data, sizeof(a->Data)), 0) << i;
        EXPECT_EQ(NameOf(off[i]), NameOf(on[2 * i])) << i;
        if (i > 0) {
            EXPECT_EQ(a->Sequence, AsRecord(off[i - 1])->Sequence + 1) << i;
        }
    }
}

TEST_F(MSpyStacks, TheCommandAnswersWhatIsInForce)
{
    EXPECT_EQ(Switch(MSPY_CAPTURE_STACKS_ON), MSPY_CAPTURE_STACKS_ON);
    EXPECT_EQ(Switch(MSPY_CAPTURE_STACKS_QUERY), MSPY_CAPTURE_STACKS_ON);
    EXPECT_EQ(Switch(MSPY_CAPTURE_STACKS_OFF), MSPY_CAPTURE_STACKS_OFF);
    EXPECT_EQ(Switch(MSPY_CAPTURE_STACKS_QUERY), MSPY_CAPTURE_STACKS_OFF);
    // Any other value writes nothing.
    TRawPort::TAnswer other = Port->Command(MSPY_CMD_CAPTURE_STACKS, 3, 4);
    EXPECT_EQ(other.Status, StatusSuccess);
    EXPECT_EQ(other.Returned, 0u);
    // The message is 16 bytes, the output 4, both aligned to 4.
    std::vector<uint8_t> message(16);
    uint32_t code = MSPY_CMD_CAPTURE_STACKS;
    uint32_t on = MSPY_CAPTURE_STACKS_ON;
    memcpy(message.data(), &code, 4);
    memcpy(message.data() + 12, &on, 4);
    EXPECT_EQ(Port->Send(std::vector<uint8_t>(message.begin(), message.end() - 1), 4).Status, StatusInvalidParameter);
    EXPECT_EQ(Port->Send(message, 3).Status, StatusInvalidParameter);
    EXPECT_EQ(Port->Send(message, 5).Status, StatusInvalidParameter);
    EXPECT_EQ(Port->Send(message, 4, 0, 2).Status, StatusMisalignment);
    EXPECT_EQ(Port->Send(message, 4, 2, 0).Status, StatusMisalignment);
    EXPECT_EQ(Switch(MSPY_CAPTURE_STACKS_QUERY), MSPY_CAPTURE_STACKS_OFF);
}

// A stack record takes its place in the allowance; where there is none the request goes
// without its frames, and nothing counts as lost.
TEST_F(MSpyStacks, AFullAllowanceLeavesTheRequestWithoutFramesNotLost)
{
    ASSERT_EQ(Switch(MSPY_CAPTURE_STACKS_ON), MSPY_CAPTURE_STACKS_ON);
    HANDLE file = CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    WaitUntil([&] { return Port->Drain().size() >= 2; });
    for (uint32_t allowance : {1u, 2u}) {
        ASSERT_EQ(Port->Command(MSPY_CMD_SET_MAX_RECORDS, allowance, 0).Status, StatusSuccess);
        TestFsCommand({.Command = TESTFS_SEND_QUERY_INFORMATION, .Class = 5, .Length = 128});
        auto records = Port->Drain();
        ASSERT_EQ(records.size(), allowance) << allowance;
        EXPECT_EQ(AsRecord(records[0])->Flags, 0u) << allowance;
        if (allowance == 2) {
            EXPECT_EQ(AsRecord(records[1])->Flags, MSPY_RECORD_STACK);
        }
    }
    ASSERT_EQ(Port->Command(MSPY_CMD_SET_MAX_RECORDS, 10000, 0).Status, StatusSuccess);
    CloseHandle(file);
    WaitUntil([&] { return Port->Drain().size() >= 2; });
}

// A request and its frames come in one reply, unless the buffer holds no more than the request.
TEST_F(MSpyStacks, ARequestAndItsFramesAreFetchedTogether)
{
    ASSERT_EQ(Switch(MSPY_CAPTURE_STACKS_ON), MSPY_CAPTURE_STACKS_ON);
    HANDLE file = CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    WaitUntil([&] { return Port->Drain().size() >= 2; });
    auto sendQueries = [] {
        for (int i = 0; i < 2; ++i)
            TestFsCommand({.Command = TESTFS_SEND_QUERY_INFORMATION, .Class = 5, .Length = 128});
    };
    sendQueries();
    auto records = Port->Drain();
    ASSERT_EQ(records.size(), 4u);
    uint32_t request = AsRecord(records[0])->Length;
    uint32_t pair = request + AsRecord(records[1])->Length;

    sendQueries();
    // Room for a pair and the next request: the next request waits for its frames.
    TRawPort::TAnswer first = Port->Command(MSPY_CMD_GET_RECORDS, pair + request);
    EXPECT_EQ(first.Status, StatusSuccess);
    EXPECT_EQ(first.Returned, pair);
    // Room for the request alone: it comes alone, and its frames next.
    TRawPort::TAnswer alone = Port->Command(MSPY_CMD_GET_RECORDS, request);
    EXPECT_EQ(alone.Returned, request);
    ASSERT_GE(alone.Output.size(), 12u);
    EXPECT_EQ(AsRecord(alone.Output)->Flags, 0u);
    TRawPort::TAnswer frames = Port->Command(MSPY_CMD_GET_RECORDS, 4096);
    EXPECT_EQ(frames.Returned, pair - request);
    ASSERT_GE(frames.Output.size(), 12u);
    EXPECT_EQ(AsRecord(frames.Output)->Flags, MSPY_RECORD_STACK);
    CloseHandle(file);
    WaitUntil([&] { return Port->Drain().size() >= 2; });
}

uint32_t FileTimeStamp(const std::wstring& path)
{
    std::vector<char> bytes(4096);
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file)
        return 0;
    bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
    fclose(file);
    uint32_t newHeader = 0;
    uint32_t stamp = 0;
    if (bytes.size() < 0x40)
        return 0;
    memcpy(&newHeader, bytes.data() + 0x3C, 4);
    if (newHeader + 12 > bytes.size())
        return 0;
    memcpy(&stamp, bytes.data() + newHeader + 8, 4);
    return stamp;
}

// Wine tells the routines that watch images of every driver its host loads (with no
// process: a kernel image), not of the images programs map.
TEST_F(MSpyStacks, ALoadedImageGivesAModuleRecordWhileStacksAreOn)
{
    uint32_t stamp = FileTimeStamp(OwnFolder() + TESTFS_IMAGE_FILE);
    ASSERT_NE(stamp, 0u);
    for (uint32_t state : {MSPY_CAPTURE_STACKS_ON, MSPY_CAPTURE_STACKS_OFF}) {
        ASSERT_EQ(Switch(state), state);
        std::wstring error;
        ASSERT_TRUE(LoadTestImage(&error)) << testing::PrintToString(error);
        RemoveTestImage();
        std::vector<std::vector<uint8_t>> modules;
        for (auto& record : Port->Drain()) {
            std::wstring name = NameOf(record);
            CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
            if ((AsRecord(record)->Flags & MSPY_RECORD_MODULE) && name.find(L"\\vanttestimage.sys") != std::wstring::npos)
                modules.push_back(record);
        }
        if (state == MSPY_CAPTURE_STACKS_OFF) {
            EXPECT_TRUE(modules.empty());
            continue;
        }
        ASSERT_EQ(modules.size(), 1u);
        auto* module = reinterpret_cast<const MSPY_MODULE_RECORD*>(modules[0].data());
        EXPECT_EQ(module->Flags, MSPY_RECORD_MODULE);
        EXPECT_EQ(module->ProcessId, 0u) << "a kernel image";
        EXPECT_NE(module->ImageBase, 0u);
        EXPECT_GE(module->ImageSize, 0x1000u);
        EXPECT_EQ(module->TimeDateStamp, stamp);
        EXPECT_EQ(module->Length % 8, 0u);
        EXPECT_GE(module->Length, MSPY_RECORD_FIXED_LENGTH);
        EXPECT_TRUE(ZeroFrom(modules[0], module->Length - 8)) << "the tail is empty";
        for (size_t at = 0x2C; at < MSPY_RECORD_NAME_OFFSET; ++at)
            EXPECT_EQ(modules[0][at], 0u) << at;
    }
}

// "CaptureStacks" is read at load: on unless it is 0.
TEST_F(MSpyStacks, TheServiceKeySetsTheSwitchAtLoad)
{
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, ServiceKey, 0, KEY_SET_VALUE, &key), 0);
    struct TCase {
        bool Present;
        DWORD Value;
        uint32_t InForce;
    };
    for (TCase c : {TCase{true, 1, 1}, TCase{true, 0, 0}, TCase{true, 7, 1}, TCase{false, 0, 1}}) {
        Capture->AttachByName(L"", FLTSI_VOLUME_NAME, false);
        Port.reset();
        ASSERT_TRUE(WaitUntil([] { return StandInState().Clients == 0; }));
        if (c.Present) {
            ASSERT_EQ(WriteRegistryDword(key, L"CaptureStacks", c.Value), 0u);
        } else {
            RegDeleteValueW(key, L"CaptureStacks");
        }
        ASSERT_EQ(Optional.FilterUnload(L"MSpy"), S_OK) << c.Value;
        ASSERT_EQ(Optional.FilterLoad(L"MSpy"), S_OK) << c.Value;
        Port = std::make_unique<TRawPort>();
        ASSERT_EQ(Port->ConnectError, 0u);
        EXPECT_EQ(Switch(MSPY_CAPTURE_STACKS_QUERY), c.InForce) << c.Present << " " << c.Value;
    }
    ASSERT_EQ(WriteRegistryDword(key, L"CaptureStacks", 0), 0u);
    RegCloseKey(key);
}

}  // namespace
