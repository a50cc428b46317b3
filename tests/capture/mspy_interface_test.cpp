// The minifilter back-end's commands against a scripted filter-manager library: the
// message each call sends and what it makes of the replies.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "capture/mspy_interface.h"
#include "capture/optional_functions.h"
#include "support/wait.h"
#include "drivers/registry_values.h"

namespace {

// One recorded FilterSendMessage call. FakeSend copies the input, so tests can inspect the message
// after the caller's buffer is gone.
struct TSent {
    std::vector<uint8_t> Message;
    // Size of the reply buffer the caller offered, not the number of bytes the call reported back.
    DWORD ReplyBytes;
    // Time of the call from NowMs, used to measure the gaps between the reader's sends.
    double AtMs;
};

// What the scripted library answers to the next messages.
struct TScript {
    HRESULT Result = S_OK;
    // Copied into the caller's buffer; when empty, that buffer is left exactly as the caller
    // prepared it.
    std::vector<uint8_t> Reply;
    DWORD Returned = 0;  // bytes the call reports
    std::vector<TSent> Sent;
    HRESULT AttachResult = S_OK;
    // Attach and detach calls in one list, so their relative order can be checked too.
    std::vector<std::wstring> Attached;
} Script;

// How many messages were sent, readable while the reader thread sends.
std::atomic<uint32_t> SendCount{0};

// Milliseconds from the performance counter; only differences matter. With a frequency of
// 10,000,000, 25,000,000 ticks give 2500.
double NowMs()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Records the message, then plays back the script. The reply, the reported byte count and the
// result are independent, so a test can pair a full reply with a wrong count or a failure code.
HRESULT WINAPI FakeSend(HANDLE, LPVOID input, DWORD inputBytes, LPVOID output, DWORD outputBytes, LPDWORD returned)
{
    const auto* bytes = static_cast<const uint8_t*>(input);
    Script.Sent.push_back({std::vector<uint8_t>(bytes, bytes + inputBytes), outputBytes, NowMs()});
    // Copies the smaller of the two sizes, so a reply longer than the offered buffer cannot
    // overrun it.
    if (output && !Script.Reply.empty())
        memcpy(output, Script.Reply.data(), Script.Reply.size() < outputBytes ? Script.Reply.size() : outputBytes);
    *returned = Script.Returned;
    // Raised only after the message is recorded, so a thread that sees the new count knows that
    // the entry has been added.
    SendCount.fetch_add(1);
    return Script.Result;
}

// Logs "filter|volume|instance", with "-" for a null instance name.
HRESULT WINAPI FakeAttach(LPCWSTR filter, LPCWSTR volume, LPCWSTR instance, DWORD, LPWSTR)
{
    Script.Attached.push_back(std::wstring(filter) + L"|" + volume + L"|" + (instance ? instance : L"-"));
    return Script.AttachResult;
}

// Logs the volume and fails on purpose, so a test can see how the caller treats a failed detach.
HRESULT WINAPI FakeDetach(LPCWSTR, LPCWSTR volume, LPCWSTR)
{
    Script.Attached.push_back(std::wstring(L"detach|") + volume);
    return E_FAIL;
}

class MSpyCommands : public testing::Test {
protected:
    void SetUp() override
    {
        // Optional is shared by the whole program, so its entries are kept here and put back in
        // TearDown. Script is reset for each test, but SendCount runs on.
        Saved = Optional;
        Script = TScript{};
        Optional.FilterSendMessage = FakeSend;
        Optional.FilterAttach = FakeAttach;
        Optional.FilterDetach = FakeDetach;
        // A made-up, non-null value that the fakes never use. TearDown clears it before Capture is
        // destroyed.
        Capture.Handle = reinterpret_cast<HANDLE>(0x1234);
    }
    void TearDown() override
    {
        Capture.Handle = nullptr;
        Optional = Saved;
    }
    // Sets what every following send answers until the next call. The byte count is given
    // separately and need not match the size of the bytes.
    void Reply(std::vector<uint8_t> bytes, DWORD returned, HRESULT result = S_OK)
    {
        Script.Reply = std::move(bytes);
        Script.Returned = returned;
        Script.Result = result;
    }
    // The command code and value of the last message, and its length.
    void ExpectSent(uint32_t command, size_t length, uint32_t value = 0)
    {
        // An ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_FALSE(Script.Sent.empty());
        const std::vector<uint8_t>& message = Script.Sent.back().Message;
        ASSERT_EQ(message.size(), length);
        uint32_t code;
        memcpy(&code, message.data(), 4);
        EXPECT_EQ(code, command);
        // The layout checked is the command in bytes 0 to 3, zeros in bytes 4 to 11 and, in
        // 16-byte messages only, the value in bytes 12 to 15.
        for (size_t i = 4; i < 12; ++i)
            EXPECT_EQ(message[i], 0) << "reserved byte " << i;
        if (length == 16) {
            uint32_t sent;
            memcpy(&sent, message.data() + 12, 4);
            EXPECT_EQ(sent, value);
        }
    }

    TOptionalFunctions Saved;
    TMSpyInterface Capture;
};

// Two 16-bit values, low byte first: 3 and 6000 (0x1770) become 03 00 70 17.
std::vector<uint8_t> Words16(uint16_t a, uint16_t b)
{
    return {uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8)};
}

std::vector<uint8_t> Word32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

TEST_F(MSpyCommands, TheConstructorSetsTheMinifiltersValues)
{
    EXPECT_STREQ(Capture.ServiceName, L"MSpy");
    EXPECT_STREQ(Capture.ServiceKey, L"System\\CurrentControlSet\\Services\\MSpy");
    EXPECT_EQ(Capture.ResourceId, 127u);
    EXPECT_EQ(Capture.Features, 0x6Fu);
}

// The last three cases carry the right version, so only the byte count or the failed result can
// cause the refusal.
TEST_F(MSpyCommands, CheckVersionAcceptsOnlyThreeAndSixThousandInFourBytes)
{
    struct TCase {
        std::vector<uint8_t> Reply;
        DWORD Returned;
        HRESULT Result;
        DWORD Expected;
    } const cases[] = {
        {Words16(3, 6000), 4, S_OK, 0},
        {Words16(3, 6001), 4, S_OK, 50},
        {Words16(2, 6000), 4, S_OK, 50},
        {Words16(3, 6000), 2, S_OK, 50},
        {Words16(3, 6000), 8, S_OK, 50},
        {Words16(3, 6000), 4, E_FAIL, 50},
    };
    for (const TCase& c : cases) {
        Reply(c.Reply, c.Returned, c.Result);
        EXPECT_EQ(Capture.CheckVersion(), c.Expected) << c.Returned << " " << c.Result;
        ExpectSent(MSPY_CMD_GET_VERSION, 12);
        EXPECT_EQ(Script.Sent.back().ReplyBytes, 4u);
    }
}

TEST_F(MSpyCommands, ValueCommandsSendSixteenBytes)
{
    Reply({}, 0);
    // Only the first argument travels in the message; 99 appears nowhere in it.
    EXPECT_EQ(Capture.SetOptions(777, 99), 0u);
    ExpectSent(MSPY_CMD_SET_MAX_RECORDS, 16, 777);
    EXPECT_EQ(Capture.SetNameQueryMethod(0x300), 0u);
    ExpectSent(MSPY_CMD_SET_NAME_QUERY_METHOD, 16, 0x300);
    EXPECT_EQ(Capture.ResetStatistics(), 0u);
    ExpectSent(MSPY_CMD_RESET_STATISTICS, 12);
    // Filter-manager results pass through unchanged.
    Reply({}, 0, static_cast<HRESULT>(0x80070057));
    EXPECT_EQ(Capture.SetOptions(1, 0), 0x80070057u);
}

// The value sent is 2 to ask for the state and 1 to switch it on. Replies report 0 bytes
// throughout, so the answer has to come from the buffer's content, not from the count.
TEST_F(MSpyCommands, NewVolumesReadsTheStateAfterTheCommand)
{
    Reply(Word32(1), 0);
    EXPECT_TRUE(Capture.GetNewVolumes());
    ExpectSent(MSPY_CMD_NEW_VOLUMES, 16, 2);
    EXPECT_EQ(Script.Sent.back().ReplyBytes, 4u);
    Reply(Word32(0), 0);
    EXPECT_FALSE(Capture.GetNewVolumes());
    Reply(Word32(1), 0);
    EXPECT_EQ(Capture.SetNewVolumes(true), 0u);
    ExpectSent(MSPY_CMD_NEW_VOLUMES, 16, 1);
    // A driver that keeps the old state, or writes nothing, did not take the change.
    Reply(Word32(0), 0);
    EXPECT_EQ(Capture.SetNewVolumes(true), 1003u);
    // Nothing is written to the buffer here, so a buffer that started at 0 would pass for a
    // confirmed "off".
    Reply({}, 0);
    EXPECT_EQ(Capture.SetNewVolumes(false), 1003u);
    // The state matches the request, yet the failed result must still win.
    Reply(Word32(0), 0, E_FAIL);
    EXPECT_EQ(Capture.SetNewVolumes(false), 1003u);
    EXPECT_FALSE(Capture.GetControlDevices());
    EXPECT_EQ(Capture.SetControlDevices(true), 50u);
}

// The stacks' switch is sent as 1 or 0 and holds only when the driver answers that value.
TEST_F(MSpyCommands, TheStacksSwitchHoldsWhenTheDriverAnswersIt)
{
    Reply(Word32(0), 0);
    EXPECT_EQ(Capture.SetCaptureStacks(false), 0u);
    ExpectSent(MSPY_CMD_CAPTURE_STACKS, 16, 0);
    EXPECT_EQ(Script.Sent.back().ReplyBytes, 4u);
    Reply(Word32(1), 0);
    EXPECT_EQ(Capture.SetCaptureStacks(true), 0u);
    ExpectSent(MSPY_CMD_CAPTURE_STACKS, 16, 1);
    Reply(Word32(0), 0);
    EXPECT_EQ(Capture.SetCaptureStacks(true), 1003u);
    Reply({}, 0);
    EXPECT_EQ(Capture.SetCaptureStacks(false), 1003u);
    Reply(Word32(1), 0, E_FAIL);
    EXPECT_EQ(Capture.SetCaptureStacks(true), 1003u);
}

TEST_F(MSpyCommands, StatisticsNeedExactlyFiftyTwoBytes)
{
    std::vector<uint8_t> counters(52);
    // Bytes 1 to 52 make each counter distinct: counter 0 is built from 01 02 03 04, counter 12
    // from 31 32 33 34 hex, both low byte first.
    for (size_t i = 0; i < 52; ++i)
        counters[i] = static_cast<uint8_t>(i + 1);
    TDriverStatistics statistics;
    Reply(counters, 52);
    EXPECT_EQ(Capture.GetStatistics(statistics), 0u);
    ExpectSent(MSPY_CMD_GET_STATISTICS, 12);
    EXPECT_EQ(statistics.Counters[0], 0x04030201u);
    EXPECT_EQ(statistics.Counters[12], 0x34333231u);
    // One counter too few and one too many. The struct still holds the values of the successful
    // call, so the zeros show that a failure clears it.
    for (DWORD returned : {48u, 56u}) {
        Reply(counters, returned);
        EXPECT_EQ(Capture.GetStatistics(statistics), 1003u);
        for (uint32_t counter : statistics.Counters)
            EXPECT_EQ(counter, 0u);
    }
}

// The name passed in is not used: the log shows MSpy as the filter. One attach failure code counts
// as success, the neighbouring one is returned unchanged, and the failing detach still yields 0.
TEST_F(MSpyCommands, AttachingWhereAnInstanceExistsSucceedsAndDetachFailuresAreQuiet)
{
    Script.AttachResult = static_cast<HRESULT>(0x801F0012);
    EXPECT_EQ(Capture.AttachByName(L"ignored", L"C:", true), 0u);
    Script.AttachResult = static_cast<HRESULT>(0x801F0011);
    EXPECT_EQ(Capture.AttachByName(L"ignored", L"D:", true), 0x801F0011u);
    EXPECT_EQ(Capture.AttachByName(L"ignored", L"E:", false), 0u);
    std::vector<std::wstring> expected = {L"MSpy|C:|-", L"MSpy|D:|-", L"detach|E:"};
    EXPECT_EQ(Script.Attached, expected);
}

// An idle driver: the reader sleeps between empty replies and leaves at the stop.
TEST_F(MSpyCommands, TheReaderWaitsOnEmptyRepliesAndLeavesAtTheStop)
{
    Reply({}, 0);
    TReaderControl control = {};
    // Manual reset, so the event stays signalled for every later wait on it.
    control.StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    control.MaxRecords = 10;
    Optional.FilterConnectCommunicationPort = [](LPCWSTR name, DWORD, LPCVOID, WORD, LPSECURITY_ATTRIBUTES,
                                                 HANDLE* port) -> HRESULT {
        if (wcscmp(name, L"\\MSpyPort") != 0)
            return E_INVALIDARG;
        *port = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // any handle the shared stop can close
        return S_OK;
    };
    // Drops the made-up handle from SetUp, so that Connect starts without one and gets its handle
    // from the fake port.
    Capture.Handle = nullptr;
    uint32_t before = SendCount.load();
    ASSERT_EQ(Capture.Connect(control), 0u);
    // Four empty replies in a row, then the stop.
    EXPECT_TRUE(WaitUntil([&] { return SendCount.load() >= before + 4; }));
    SetEvent(control.StopEvent);
    // Script.Sent has no lock. It may be read below only because the thread that appends to it has
    // ended.
    EXPECT_EQ(WaitForSingleObject(Capture.ReaderThread, WaitLimitMs), WAIT_OBJECT_0);
    // About one read per 100 ms, not a spin: a loaded machine can only stretch the gaps.
    std::vector<double> reads;
    // Keeps only the record reads, so that other commands cannot distort the gaps.
    for (const TSent& sent : Script.Sent) {
        uint32_t command = 0;
        if (sent.Message.size() >= sizeof(command))
            memcpy(&command, sent.Message.data(), sizeof(command));
        if (command == MSPY_CMD_GET_RECORDS)
            reads.push_back(sent.AtMs);
    }
    ASSERT_GE(reads.size(), 4u);
    // Only a lower bound is checked, with 20 ms of tolerance below the nominal 100.
    for (size_t i = 1; i < reads.size(); ++i)
        EXPECT_GE(reads[i] - reads[i - 1], 80.0) << i;
    ExpectSent(MSPY_CMD_GET_RECORDS, 12);
    // The buffer has room for MaxRecords records of 652 bytes, here 6520 bytes.
    EXPECT_EQ(Script.Sent.back().ReplyBytes, 10u * 652u);
    Capture.Disconnect();
    CloseHandle(control.StopEvent);
}

TEST_F(MSpyCommands, TheInstanceKeysNameThreeInstancesAtTheirAltitudes)
{
    // Starts from an empty key in the real machine registry, so the values found below must come
    // from this WriteInstanceKeys call.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\MSpy");
    ASSERT_EQ(Capture.WriteInstanceKeys(), 0u);
    const wchar_t* base = L"System\\CurrentControlSet\\Services\\MSpy\\Instances";
    wchar_t text[64];
    DWORD bytes = sizeof(text);
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, base, L"DefaultInstance", RRF_RT_REG_SZ, nullptr, text, &bytes), 0);
    EXPECT_STREQ(text, L"MSpy - Top instance");
    struct TCase {
        const wchar_t* Name;
        const wchar_t* Altitude;
    } const cases[] = {{L"MSpy - Bottom instance", L"365000"},
                       {L"MSpy - Middle instance", L"370000"},
                       {L"MSpy - Top instance", L"385000"}};
    for (const TCase& c : cases) {
        std::wstring key = std::wstring(base) + L"\\" + c.Name;
        // RegGetValueW overwrites the size with the length it returned, 14 bytes for "365000" with
        // its terminator, so the full buffer size is set again before each read.
        bytes = sizeof(text);
        ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Altitude", RRF_RT_REG_SZ, nullptr, text, &bytes), 0)
            << c.Name;
        EXPECT_STREQ(text, c.Altitude);
        // The fallback of 0 differs from the expected 1, so a missing value fails the check.
        EXPECT_EQ(ReadMachineDword(key.c_str(), L"Flags", 0), 1u) << c.Name;
    }
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\MSpy");
}

}  // namespace
