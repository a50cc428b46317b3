// MSpy.sys (its Wine build) running for real under the stand-in filter manager, above
// the test file system, driven through its port and through the program's back-end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/startup_state.h"
#include "capture/create_capture_interface.h"
#include "capture/mspy_interface.h"
#include "capture/optional_functions.h"
#include "drivers/registry_values.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/process_list.h"
#include "mspy_backend_suite.h"
#include "support/test_fs_command.h"
#include "support/wait.h"
#include "test_fs_protocol.h"

namespace {

// Exercises the driver from two sides: a raw port client sends single messages and reads records
// as bytes, and the capture back-end turns the same kind of records into log entries. Small
// request functions produce a known series of operations on the test volume; a typical test
// attaches an instance, drains old records, runs such a series, waits for the late close and
// compares what came back. The driver, its settings and its service key are shared by the whole
// suite, so tests put back what they change. The port accepts one client at a time. The
// uninstallation test comes after those that use the suite's installation, and the tests behind it
// install the driver themselves.
constexpr LONG StatusSuccess = 0;
// The casts turn these codes into negative LONGs, matching the signed status in a port answer.
constexpr LONG StatusInvalidParameter = static_cast<LONG>(0xC000000D);
constexpr LONG StatusMisalignment = static_cast<LONG>(0x80000002);
constexpr LONG StatusBufferTooSmall = static_cast<LONG>(0xC0000023);
constexpr LONG StatusNoMoreEntries = static_cast<LONG>(0x8000001A);
constexpr LONG StatusAccessViolation = static_cast<LONG>(0xC0000005);

const wchar_t* ServiceKey = L"System\\CurrentControlSet\\Services\\MSpy";
// The name expected in records. OpenVolume opens the device by its DOS name, so this text comes
// from the name lookup and not from the path given to CreateFileW.
const std::wstring FileName = std::wstring(FLTSI_VOLUME_NAME) + TESTFS_FILE_NAME;

// Opened without FILE_FLAG_OVERLAPPED, so reads and writes on the handle finish before the call
// returns. The caller closes the handle, and that close is itself a logged operation.
HANDLE OpenVolume()
{
    return CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// On a synchronous handle the OVERLAPPED structure serves just to give the position; ReadFile
// still waits. OffsetHigh stays 0, so the offset must fit in 32 bits. A read that fails at the end
// of the file returns 0.
DWORD ReadAt(HANDLE file, uint64_t offset, uint8_t* buffer, DWORD length)
{
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    DWORD read = 0;
    ReadFile(file, buffer, length, &read, &at);
    return read;
}

// The system time, as the drivers' records keep it.
int64_t Now()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (static_cast<int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// A view into the vector, not a copy: it is valid as long as the vector lives and is not resized.
const MSPY_RECORD* AsRecord(const std::vector<uint8_t>& bytes)
{
    return reinterpret_cast<const MSPY_RECORD*>(bytes.data());
}

// The name has no length field of its own here. The space for it is the record length less the
// name's offset, in two-byte units, and wcsnlen stops at the terminator, so the zero padding at
// the end is left out. The record must be at least as long as the name offset.
std::wstring NameOf(const std::vector<uint8_t>& bytes)
{
    const auto* record = AsRecord(bytes);
    const auto* name = reinterpret_cast<const wchar_t*>(record->Name);
    size_t units = (record->Length - MSPY_RECORD_NAME_OFFSET) / 2;
    return std::wstring(name, wcsnlen(name, units));
}

// Builds a port message of zeros with the code at byte 0 and, when there is room, a value at byte
// 12. Odd lengths are allowed so that tests can send malformed input: length 3 carries part of the
// code, 12 carries no value, and 20 leaves four zero bytes behind the value.
std::vector<uint8_t> Message(uint32_t code, size_t length, uint32_t value = 0)
{
    std::vector<uint8_t> message(length);
    memcpy(message.data(), &code, length < 4 ? length : 4);
    if (length >= 16)
        memcpy(message.data() + 12, &value, 4);
    return message;
}

// The driver is installed once, by the program's own back-end, from its resource 127.
class MSpyDriver : public TMSpyBackEndSuite {
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp leaves just that function, so the failure has to be
        // asked for before going on.
        TMSpyBackEndSuite::SetUp();
        if (!HasFatalFailure())
            SetDefaultFilters();
    }

    // Attaches the instance, runs `requests` and returns the records they made.
    std::vector<std::vector<uint8_t>> RecordsOf(const TRawPort& port, void (*requests)(), size_t atLeast)
    {
        std::vector<std::vector<uint8_t>> records;
        // Drops what earlier requests left, so that the result begins with the first record of
        // `requests`. Callers attach the instance beforehand.
        port.Drain();
        requests();
        // Gathers records over several polls because the close is logged after CloseHandle has
        // returned. More than `atLeast` may come back, and after a timeout fewer, so callers check
        // the size.
        WaitUntil([&] {
            for (auto& record : port.Drain())
                records.push_back(std::move(record));
            return records.size() >= atLeast;
        });
        return records;
    }
    // IRPs the driver has seen so far, by its own statistics.
    static uint32_t IrpsSeen(const TRawPort& port)
    {
        // The answer is 13 counters of 4 bytes, 52 in all, and the first counts IRPs. A failed
        // command gives 0.
        TRawPort::TAnswer statistics = port.Command(MSPY_CMD_GET_STATISTICS, 52);
        uint32_t irps = 0;
        if (statistics.Returned == 52)
            memcpy(&irps, statistics.Output.data(), sizeof(irps));
        return irps;
    }
    // Runs `requests` and waits until the driver has seen `irps` more IRPs: the close
    // arrives after CloseHandle has returned, and nothing may be judged before it.
    static void RunAndWaitForIrps(const TRawPort& port, void (*requests)(), uint32_t irps)
    {
        // Measured as a difference, so earlier traffic does not matter. Unlike RecordsOf this
        // fetches no records, which the tests need that let the driver's list fill up, and it also
        // counts operations the driver saw but did not log.
        uint32_t before = IrpsSeen(port);
        requests();
        EXPECT_TRUE(WaitUntil([&] { return IrpsSeen(port) >= before + irps; }));
    }
};

// The library comes from the system directory: a FltLib.dll planted beside the program
// (which answers FilterLoad with 0x8BADF00D) or in the current folder is not taken.
TEST_F(MSpyDriver, TheFilterLibraryComesFromTheSystemDirectoryOnly)
{
    std::wstring planted = OwnFolder() + L"FltLib.dll";
    ASSERT_TRUE(CopyFileW((OwnFolder() + L"planted\\FltLib.dll").c_str(), planted.c_str(), FALSE));
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    // The program's folder is now also the current folder, so the planted library lies in both
    // places a plain search would look.
    SetCurrentDirectoryW(OwnFolder().c_str());

    // The library loaded for the suite must go first, so that the next call has to find the file
    // again.
    FreeOptionalFunctions();
    LoadOptionalFunctions();
    ASSERT_NE(Optional.FilterLoad, nullptr);
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(Optional.FltLib, path, MAX_PATH);
    EXPECT_EQ(_wcsnicmp(path, SystemFolder().c_str(), SystemFolder().size()), 0) << path;
    // The planted library gives this code for a load, so another result shows that the call went
    // elsewhere.
    EXPECT_NE(Optional.FilterLoad(L"NoSuchFilter"), static_cast<HRESULT>(0x8BADF00D));
    EXPECT_NE(GetProcAddress(Optional.FltLib, "FilterSendMessage"), nullptr);

    // The plain search order would have taken the planted one.
    FreeOptionalFunctions();
    // Works as a counter-check only after the release above: LoadLibraryW with a bare name returns
    // a module of that name that is already loaded, without searching.
    HMODULE plain = LoadLibraryW(L"FltLib.dll");
    ASSERT_NE(plain, nullptr);
    auto load = reinterpret_cast<TFilterLoad>(reinterpret_cast<void*>(GetProcAddress(plain, "FilterLoad")));
    EXPECT_EQ(load(L"NoSuchFilter"), static_cast<HRESULT>(0x8BADF00D));
    FreeLibrary(plain);

    // Later tests use the same process state: the folder is restored, the planted file removed and
    // the function table loaded again. The file can be deleted because FreeLibrary has unmapped
    // it.
    SetCurrentDirectoryW(current);
    DeleteFileW(planted.c_str());
    LoadOptionalFunctions();
}

TEST_F(MSpyDriver, InstallationMadeTheServiceItsInstancesAndLoadedTheDriver)
{
    EXPECT_EQ(DetermineAvailableDrivers() & AvailableMinifilter, AvailableMinifilter);
    EXPECT_STREQ(Capture->ServiceName, L"MSpy");
    wchar_t text[64];
    DWORD bytes = sizeof(text);
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, ServiceKey, L"Group", RRF_RT_REG_SZ, nullptr, text, &bytes), 0);
    EXPECT_STREQ(text, L"FSFilter Activity Monitor");
    EXPECT_EQ(ReadMachineDword(ServiceKey, L"Type", 0), static_cast<DWORD>(SERVICE_FILE_SYSTEM_DRIVER));
    EXPECT_EQ(ReadMachineDword(ServiceKey, L"Start", 0), static_cast<DWORD>(SERVICE_DEMAND_START));
    struct TInstance {
        const wchar_t* Name;
        const wchar_t* Altitude;
    } const instances[] = {{L"MSpy - Bottom instance", L"365000"},
                           {L"MSpy - Middle instance", L"370000"},
                           {L"MSpy - Top instance", L"385000"}};
    for (const TInstance& instance : instances) {
        std::wstring key = std::wstring(ServiceKey) + L"\\Instances\\" + instance.Name;
        // RegGetValueW takes the buffer size in this variable and leaves the value's size in it,
        // so it is set again before each call.
        bytes = sizeof(text);
        ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Altitude", RRF_RT_REG_SZ, nullptr, text, &bytes), 0);
        EXPECT_STREQ(text, instance.Altitude);
        EXPECT_EQ(ReadMachineDword(key.c_str(), L"Flags", 0), 1u);
    }
    // The last altitude left 14 here, seven characters with the terminator. The default instance's
    // name needs 40 bytes and would be refused with that size.
    bytes = sizeof(text);
    std::wstring instancesKey = std::wstring(ServiceKey) + L"\\Instances";
    ASSERT_EQ(
        RegGetValueW(HKEY_LOCAL_MACHINE, instancesKey.c_str(), L"DefaultInstance", RRF_RT_REG_SZ, nullptr, text, &bytes),
        0);
    EXPECT_STREQ(text, L"MSpy - Top instance");
    EXPECT_NE(GetFileAttributesW((SystemFolder() + L"drivers\\MSpy.sys").c_str()), INVALID_FILE_ATTRIBUTES);

    FLTSI_STATE state = StandInState();
    EXPECT_EQ(state.Registered, 1u);
    EXPECT_EQ(state.Filtering, 1u);
    EXPECT_EQ(state.PortOpen, 1u);
    // The port was made with the default descriptor, which the driver freed again.
    EXPECT_EQ(state.PortHasDescriptor, 1u);
    EXPECT_EQ(state.DescriptorsLive, 0u);
}

TEST_F(MSpyDriver, EveryPortCommandAnswersWithItsStatus)
{
    TRawPort port;
    ASSERT_EQ(port.ConnectError, 0u);
    {
        TRawPort second;  // at most one client
        EXPECT_NE(second.ConnectError, 0u);
    }
    port.Drain();
    struct TCase {
        const char* What;
        std::vector<uint8_t> Input;
        uint32_t OutputLength;
        uint32_t InputOffset;
        uint32_t OutputOffset;
        uint32_t Flags;
        LONG Status;
        uint32_t Returned;
    } const cases[] = {
        {"three bytes", Message(MSPY_CMD_GET_VERSION, 3), 4, 0, 0, 0, StatusInvalidParameter, 0},
        {"unknown code", Message(7, 12), 4, 0, 0, 0, StatusInvalidParameter, 0},
        {"reset", Message(MSPY_CMD_RESET_STATISTICS, 12), 0, 0, 0, 0, StatusSuccess, 0},
        {"records, none waiting", Message(MSPY_CMD_GET_RECORDS, 12), 4096, 0, 0, 0, StatusNoMoreEntries, 0},
        {"records, no output", Message(MSPY_CMD_GET_RECORDS, 12), 4096, 0, 0, FLTSI_SEND_NO_OUTPUT,
         StatusInvalidParameter, 0},
        {"records, empty output", Message(MSPY_CMD_GET_RECORDS, 12), 0, 0, 0, 0, StatusInvalidParameter, 0},
        {"records, output on 4", Message(MSPY_CMD_GET_RECORDS, 12), 4096, 0, 4, 0, StatusMisalignment, 0},
        {"version", Message(MSPY_CMD_GET_VERSION, 12), 4, 0, 0, 0, StatusSuccess, 4},
        {"version, larger output", Message(MSPY_CMD_GET_VERSION, 12), 16, 0, 0, 0, StatusSuccess, 4},
        {"version, 2 bytes", Message(MSPY_CMD_GET_VERSION, 12), 2, 0, 0, 0, StatusInvalidParameter, 0},
        {"version, output on 2", Message(MSPY_CMD_GET_VERSION, 12), 4, 0, 2, 0, StatusMisalignment, 0},
        {"allowance", Message(MSPY_CMD_SET_MAX_RECORDS, 16, 10000), 0, 0, 0, 0, StatusSuccess, 0},
        {"allowance, 12 bytes", Message(MSPY_CMD_SET_MAX_RECORDS, 12), 0, 0, 0, 0, StatusInvalidParameter, 0},
        {"allowance, 20 bytes", Message(MSPY_CMD_SET_MAX_RECORDS, 20, 10000), 0, 0, 0, 0, StatusInvalidParameter, 0},
        {"allowance, input on 2", Message(MSPY_CMD_SET_MAX_RECORDS, 16, 10000), 0, 2, 0, 0, StatusMisalignment, 0},
        {"method 0x100", Message(MSPY_CMD_SET_NAME_QUERY_METHOD, 16, 0x100), 0, 0, 0, 0, StatusSuccess, 0},
        {"method 0x400", Message(MSPY_CMD_SET_NAME_QUERY_METHOD, 16, 0x400), 0, 0, 0, 0, StatusSuccess, 0},
        {"method 0x200", Message(MSPY_CMD_SET_NAME_QUERY_METHOD, 16, 0x200), 0, 0, 0, 0, StatusSuccess, 0},
        {"method 0x300, file system only", Message(MSPY_CMD_SET_NAME_QUERY_METHOD, 16, 0x300), 0, 0, 0, 0,
         StatusInvalidParameter, 0},
        {"method 0", Message(MSPY_CMD_SET_NAME_QUERY_METHOD, 16, 0), 0, 0, 0, 0, StatusInvalidParameter, 0},
        {"method 0x180", Message(MSPY_CMD_SET_NAME_QUERY_METHOD, 16, 0x180), 0, 0, 0, 0, StatusInvalidParameter, 0},
        {"method 0x500", Message(MSPY_CMD_SET_NAME_QUERY_METHOD, 16, 0x500), 0, 0, 0, 0, StatusInvalidParameter, 0},
        {"method 0x401", Message(MSPY_CMD_SET_NAME_QUERY_METHOD, 16, 0x401), 0, 0, 0, 0, StatusInvalidParameter, 0},
        {"method, 12 bytes", Message(MSPY_CMD_SET_NAME_QUERY_METHOD, 12), 0, 0, 0, 0, StatusInvalidParameter, 0},
        {"new volumes, ask", Message(MSPY_CMD_NEW_VOLUMES, 16, 2), 4, 0, 0, 0, StatusSuccess, 0},
        {"new volumes, 12 bytes", Message(MSPY_CMD_NEW_VOLUMES, 12), 4, 0, 0, 0, StatusInvalidParameter, 0},
        {"new volumes, 8-byte output", Message(MSPY_CMD_NEW_VOLUMES, 16, 2), 8, 0, 0, 0, StatusInvalidParameter, 0},
        {"new volumes, output on 2", Message(MSPY_CMD_NEW_VOLUMES, 16, 2), 4, 0, 2, 0, StatusMisalignment, 0},
        {"statistics", Message(MSPY_CMD_GET_STATISTICS, 12), 52, 0, 0, 0, StatusSuccess, 52},
        {"statistics, 51 bytes", Message(MSPY_CMD_GET_STATISTICS, 12), 51, 0, 0, 0, StatusInvalidParameter, 0},
        {"statistics, no output", Message(MSPY_CMD_GET_STATISTICS, 12), 52, 0, 0, FLTSI_SEND_NO_OUTPUT,
         StatusInvalidParameter, 0},
    };
    for (const TCase& c : cases) {
        TRawPort::TAnswer answer = port.Send(c.Input, c.OutputLength, c.InputOffset, c.OutputOffset, c.Flags);
        EXPECT_EQ(answer.Status, c.Status) << c.What << std::hex << " 0x" << answer.Status;
        EXPECT_EQ(answer.Returned, c.Returned) << c.What;
    }
    TRawPort::TAnswer version = port.Command(MSPY_CMD_GET_VERSION, 4);
    ASSERT_EQ(version.Output.size(), 4u);
    uint16_t words[2];
    memcpy(words, version.Output.data(), 4);
    EXPECT_EQ(words[0], 3u);
    EXPECT_EQ(words[1], 6000u);
}

// The program presets the output word; the driver writes the state after the command
// into it and reports no length.
TEST_F(MSpyDriver, NewVolumesSwitchAnswersItsStateAndAnUnknownValueWritesNothing)
{
    TRawPort port;
    ASSERT_EQ(port.ConnectError, 0u);
    // The order matters, since each row sees the state the one before left. 1 switches on and 2
    // asks without changing, so both give 1. 7 is unknown and leaves the preset 0xFFFFFFFF in
    // place; the following 2 still reads 1, so 7 did not change the switch either. The last two
    // rows switch it off and confirm the 0.
    struct TCase {
        uint32_t Value;
        uint32_t Word;  // the output word after the command
    } const cases[] = {{1, 1}, {2, 1}, {7, 0xFFFFFFFF}, {2, 1}, {0, 0}, {2, 0}};
    for (const TCase& c : cases) {
        TRawPort::TAnswer answer = port.Send(Message(MSPY_CMD_NEW_VOLUMES, 16, c.Value), 4, 0, 0, 0, 0xFFFFFFFF);
        ASSERT_EQ(answer.Status, StatusSuccess) << c.Value;
        // The reported length is 0 even when the word was written, so the word is read from the
        // buffer without regard to that length.
        EXPECT_EQ(answer.Returned, 0u) << c.Value;
        ASSERT_EQ(answer.Output.size(), 4u);
        uint32_t word;
        memcpy(&word, answer.Output.data(), 4);
        EXPECT_EQ(word, c.Word) << c.Value;
    }
}

// The requests of the test file system, as records by major code.
void ManyRequests()
{
    // Eight operations in a fixed order: create, three reads, write, query information, query
    // directory, close. Two tests compare them position by position with tables of their own, so a
    // change here has to be made in both. The handle stays open until the end to keep the close
    // last.
    HANDLE file = OpenVolume();
    uint8_t buffer[128];
    ReadAt(file, 0, buffer, 10);
    ReadAt(file, TESTFS_FILE_SIZE - 4, buffer, 20);  // only 4 bytes come back
    ReadAt(file, TESTFS_FILE_SIZE, buffer, 20);      // fails at the end of the file
    DWORD written = 0;
    WriteFile(file, "hello", 5, &written, nullptr);
    // FileStandardInformation: 24 bytes into a buffer of 128
    TestFsCommand({.Command = TESTFS_SEND_QUERY_INFORMATION, .Class = 5, .Length = 128});
    TestFsCommand({.Command = TESTFS_SEND_QUERY_DIRECTORY, .Class = 1, .Length = 128, .Text = L"*.txt"});
    CloseHandle(file);
}

TEST_F(MSpyDriver, RequestsBecomeRecordsWithTheirNamesAndTheDataTheyTransferred)
{
    TRawPort port;
    ASSERT_EQ(port.ConnectError, 0u);
    ASSERT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, true), 0u);
    // create, 3 reads, write, query information, directory, close
    int64_t before = Now();
    std::vector<std::vector<uint8_t>> records = RecordsOf(port, ManyRequests, 8);
    int64_t after = Now();
    ASSERT_GE(records.size(), 8u);

    struct TExpected {
        uint8_t Major;
        uint32_t Status;
        std::string Data;
    } const expected[] = {
        {0x00, 0, ""},
        {0x03, 0, "ABCDEFGHIJ"},
        {0x03, 0, std::string(1, char(TESTFS_READ_BYTE(TESTFS_FILE_SIZE - 4))) +
                      char(TESTFS_READ_BYTE(TESTFS_FILE_SIZE - 3)) + char(TESTFS_READ_BYTE(TESTFS_FILE_SIZE - 2)) +
                      char(TESTFS_READ_BYTE(TESTFS_FILE_SIZE - 1))},
        {0x03, 0xC0000011, ""},  // STATUS_END_OF_FILE: no data from a failed read
        {0x04, 0, "hello"},
        {0x05, 0, std::string(24, '?')},  // only what the file system returned
        {0x0C, 0x80000006, std::string(reinterpret_cast<const char*>(L"*.txt"), 10)},
        {0x02, 0, ""},
    };
    uint32_t sequence = 0;
    for (size_t i = 0; i < 8; ++i) {
        const MSPY_RECORD* record = AsRecord(records[i]);
        const TExpected& e = expected[i];
        EXPECT_EQ(record->MajorFunction, e.Major) << i;
        EXPECT_EQ(record->Status, e.Status) << i;
        EXPECT_EQ(record->CallbackFlags & MSPY_CALLBACK_IRP, MSPY_CALLBACK_IRP) << i;
        EXPECT_EQ(record->Flags, 0u) << i;
        EXPECT_GT(record->Sequence, sequence) << i;
        sequence = record->Sequence;
        EXPECT_EQ(record->Length % 8, 0u) << i;
        EXPECT_EQ(NameOf(records[i]), FileName) << i;
        EXPECT_NE(record->DeviceObject, 0u) << i;
        EXPECT_NE(record->FileObject, 0u) << i;
        EXPECT_GE(record->TimeIssued, before) << i;
        EXPECT_LE(record->TimeIssued, record->TimeCompleted) << i;
        EXPECT_LE(record->TimeCompleted, after) << i;
        ASSERT_EQ(record->DataLength, e.Data.size()) << i;
        if (e.Major != 0x05) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->Data), record->DataLength), e.Data) << i;
        }
        // Nothing but zeros behind the data and the name: records are cleared.
        for (size_t at = record->DataLength; at < MSPY_RECORD_DATA_SIZE; ++at)
            ASSERT_EQ(record->Data[at], 0) << i << " data byte " << at;
        for (size_t at = MSPY_RECORD_NAME_OFFSET + FileName.size() * 2; at < record->Length; ++at)
            ASSERT_EQ(records[i][at], 0) << i << " name byte " << at;
    }
    // The read's parameters: length and offset as the request had them.
    EXPECT_EQ(AsRecord(records[1])->Parameters[0] & 0xFFFFFFFF, 10u);
    EXPECT_EQ(AsRecord(records[2])->Parameters[2], TESTFS_FILE_SIZE - 4u);
    // The file system has set the file object's contexts by the create's completion.
    EXPECT_NE(AsRecord(records[0])->FsContext, 0u);
    EXPECT_EQ(AsRecord(records[1])->FcbHeader[0] | AsRecord(records[1])->FcbHeader[1] << 8, TESTFS_NODE_TYPE);
    EXPECT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, false), 0u);
}

// Seven IRPs: the create, five reads and the close. The tests of the allowance pass this number to
// RunAndWaitForIrps.
void FiveReads()
{
    HANDLE file = OpenVolume();
    uint8_t buffer[16];
    for (int i = 0; i < 5; ++i)
        ReadAt(file, 0, buffer, 4);
    CloseHandle(file);
}

// The smallest series that covers opening, transfer and closing: three operations, and so three
// records when nothing else adds one.
void OneRead()
{
    HANDLE file = OpenVolume();
    uint8_t buffer[16];
    ReadAt(file, 0, buffer, 4);
    CloseHandle(file);
}

// With the allowance reached, one more operation is logged in the emergency record,
// the rest go unlogged until it has been fetched.
TEST_F(MSpyDriver, TheAllowanceAndTheEmergencyRecord)
{
    TRawPort port;
    ASSERT_EQ(port.ConnectError, 0u);
    ASSERT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, true), 0u);
    port.Drain();
    // With an allowance of 3, the create and the first two reads get ordinary records, the third
    // read takes the emergency record, and the last two reads and the close go unlogged. That
    // makes four records out of seven operations.
    ASSERT_EQ(port.Command(MSPY_CMD_SET_MAX_RECORDS, 3, 0).Status, StatusSuccess);
    // Waits on the driver's IRP count, because the records stop at four however long one waits.
    // Draining meanwhile would free records and let later operations be logged.
    RunAndWaitForIrps(port, FiveReads, 7);  // create, five reads, close: seven operations
    std::vector<std::vector<uint8_t>> records = port.Drain();
    ASSERT_EQ(records.size(), 4u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(AsRecord(records[i])->Flags, 0u) << i;
    EXPECT_EQ(AsRecord(records[3])->Flags, MSPY_FLAG_ALLOWANCE_EXCEEDED | MSPY_FLAG_EMERGENCY);

    // Fetched, the records are free again.
    records = RecordsOf(port, OneRead, 3);
    ASSERT_EQ(records.size(), 3u);
    for (const auto& record : records)
        EXPECT_EQ(AsRecord(record)->Flags, 0u);
    // Set back to a large allowance, since the following tests share the driver and expect their
    // requests to be logged.
    ASSERT_EQ(port.Command(MSPY_CMD_SET_MAX_RECORDS, 10000, 0).Status, StatusSuccess);
    EXPECT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, false), 0u);
}

// Records a program leaves unread when it disconnects go with it: nobody would read them,
// and the next program would receive another's records.
TEST_F(MSpyDriver, ADisconnectFlushesTheRecordsNotFetched)
{
    {
        TRawPort port;
        ASSERT_EQ(port.ConnectError, 0u);
        ASSERT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, true), 0u);
        port.Drain();
        RunAndWaitForIrps(port, OneRead, 3);
    }
    EXPECT_TRUE(WaitUntil([] { return StandInState().Clients == 0; }));
    TRawPort port;
    ASSERT_EQ(port.ConnectError, 0u);
    EXPECT_EQ(port.Drain().size(), 0u);
    EXPECT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, false), 0u);
}

TEST_F(MSpyDriver, ARecordThatDoesNotFitOrCannotBeCopiedStaysAtTheHead)
{
    TRawPort port;
    ASSERT_EQ(port.ConnectError, 0u);
    ASSERT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, true), 0u);
    port.Drain();
    // Leaves the create, the read and the close unfetched, so that both failing fetches below meet
    // a record at the head of the list.
    RunAndWaitForIrps(port, OneRead, 3);
    // 100 bytes cannot take the first record. The driver has to refuse it whole and report no
    // length, not hand over a part.
    TRawPort::TAnswer small = port.Command(MSPY_CMD_GET_RECORDS, 100);
    EXPECT_EQ(small.Status, StatusBufferTooSmall);
    EXPECT_EQ(small.Returned, 0u);
    // The buffer is large enough this time, but writing to it faults, so the failure comes during
    // the copy.
    TRawPort::TAnswer faulting = port.Send(Message(MSPY_CMD_GET_RECORDS, 12), 4096, 0, 0, FLTSI_SEND_BAD_OUTPUT);
    EXPECT_EQ(faulting.Status, StatusAccessViolation);
    std::vector<std::vector<uint8_t>> records = port.Drain();
    ASSERT_EQ(records.size(), 3u);  // create, read, close: none lost
    EXPECT_EQ(AsRecord(records[0])->MajorFunction, 0x00);
    EXPECT_EQ(AsRecord(records[1])->MajorFunction, 0x03);
    // Consecutive numbers show that nothing was dropped between the read and the close.
    EXPECT_EQ(AsRecord(records[2])->Sequence, AsRecord(records[1])->Sequence + 1);
    EXPECT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, false), 0u);
}

TEST_F(MSpyDriver, TheNameQueryMethodReachesEveryLookup)
{
    TRawPort port;
    ASSERT_EQ(port.ConnectError, 0u);
    ASSERT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, true), 0u);
    // 0x400 comes last on purpose: the refusal below is checked against the method left in force,
    // and 0x401 is that method with the normalized flag.
    for (uint32_t method : {0x200u, 0x100u, 0x400u}) {
        ASSERT_EQ(port.Command(MSPY_CMD_SET_NAME_QUERY_METHOD, method, 0).Status, StatusSuccess);
        // Run for the name lookups it causes; the records themselves are not needed.
        RecordsOf(port, OneRead, 3);
        EXPECT_EQ(StandInState().LastNameOptions, method | 0x01u) << method;  // FLT_FILE_NAME_NORMALIZED
    }
    // A refused method changes nothing.
    EXPECT_EQ(port.Command(MSPY_CMD_SET_NAME_QUERY_METHOD, 0x4FF, 0).Status, StatusInvalidParameter);
    RecordsOf(port, OneRead, 3);
    EXPECT_EQ(StandInState().LastNameOptions, 0x401u);
    EXPECT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, false), 0u);
}

bool StandInControl(DWORD code, const void* input = nullptr, DWORD bytes = 0)
{
    HANDLE control = CreateFileW(FLTSI_DOS_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD returned = 0;
    BOOL done = DeviceIoControl(control, code, const_cast<void*>(input), bytes, nullptr, 0, &returned, nullptr);
    CloseHandle(control);
    return done != FALSE;
}

// A mount is logged, and with the new-volumes switch on the driver attaches to the
// volume (through a worker: the mount's completion may run above PASSIVE_LEVEL).
TEST_F(MSpyDriver, AMountIsLoggedAndAttachedToWhenNewVolumesAreOn)
{
    TRawPort port;
    ASSERT_EQ(port.ConnectError, 0u);
    port.Drain();
    // Off first and then on, so the expected number of instances equals the switch: 0 after the
    // first mount, 1 after the second.
    for (uint32_t on : {0u, 1u}) {
        ASSERT_EQ(port.Command(MSPY_CMD_NEW_VOLUMES, on, 4).Status, StatusSuccess);
        ASSERT_TRUE(StandInControl(FLTSI_IOCTL_MOUNT));
        EXPECT_EQ(StandInState().Instances, on) << on;
        std::vector<std::vector<uint8_t>> records = port.Drain();
        // Exactly one record in both passes: attaching to the volume adds none of its own.
        ASSERT_EQ(records.size(), 1u) << on;
        EXPECT_EQ(AsRecord(records[0])->MajorFunction, 0xED);
        EXPECT_EQ(NameOf(records[0]), L"<NO NAME>");
        // A mount concerns a volume and no opened file, which is also why its name is the
        // placeholder text.
        EXPECT_EQ(AsRecord(records[0])->FileObject, 0u);
    }
    // Switches the option off and removes the instance that the second mount created, so the next
    // test starts without one.
    ASSERT_EQ(port.Command(MSPY_CMD_NEW_VOLUMES, 0u, 4).Status, StatusSuccess);
    EXPECT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, false), 0u);
    EXPECT_EQ(StandInState().Instances, 0u);
}

void FastRead()
{
    HANDLE file = OpenVolume();
    // Eight bytes from offset 2: the file begins with ABCDEFGHIJ, so the record must hold
    // CDEFGHIJ.
    TestFsCommand({.Command = TESTFS_FASTIO_READ, .Length = 8, .Offset = 2});
    CloseHandle(file);
}

TEST_F(MSpyDriver, AFastIoReadIsLoggedAndCountedAsFastIo)
{
    TRawPort port;
    ASSERT_EQ(port.ConnectError, 0u);
    ASSERT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, true), 0u);
    port.Drain();
    // The counters add up over the life of the driver, so exact values can be compared only after
    // a reset.
    ASSERT_EQ(port.Command(MSPY_CMD_RESET_STATISTICS).Status, StatusSuccess);
    std::vector<std::vector<uint8_t>> records = RecordsOf(port, FastRead, 3);
    ASSERT_EQ(records.size(), 3u);  // create, the Fast I/O read, close
    const MSPY_RECORD* read = AsRecord(records[1]);
    EXPECT_EQ(read->MajorFunction, 0x03);
    // Compared whole, not masked: the IRP flag must be absent.
    EXPECT_EQ(read->CallbackFlags, MSPY_CALLBACK_FAST_IO);
    EXPECT_EQ(NameOf(records[1]), FileName);
    ASSERT_EQ(read->DataLength, 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->Data), 8), "CDEFGHIJ");
    TRawPort::TAnswer statistics = port.Command(MSPY_CMD_GET_STATISTICS, 52);
    ASSERT_EQ(statistics.Returned, 52u);
    uint32_t counters[13];
    memcpy(counters, statistics.Output.data(), 52);
    EXPECT_EQ(counters[0], 2u);  // the create and the close
    EXPECT_EQ(counters[1], 1u);
    // Counters 2 and 3 are name lookups and lookups that found a name. Both reach 3, because the
    // Fast I/O read needs a name just as the two IRPs do.
    EXPECT_EQ(counters[2], 3u);
    EXPECT_EQ(counters[3], 3u);
    EXPECT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, false), 0u);
}

// A shutdown is logged at once: no completion callback, completed when issued.
TEST_F(MSpyDriver, AShutdownIsLoggedAtOnce)
{
    TRawPort port;
    ASSERT_EQ(port.ConnectError, 0u);
    port.Drain();
    // Compared after the shutdown to show that no completion callback ran. The driver logs this
    // request although no instance is attached here.
    uint32_t postBefore = StandInState().PostCallbacksSeen;
    ASSERT_TRUE(StandInControl(FLTSI_IOCTL_SHUTDOWN));
    EXPECT_EQ(StandInState().PostCallbacksSeen, postBefore);
    std::vector<std::vector<uint8_t>> records = port.Drain();
    ASSERT_EQ(records.size(), 1u);
    const MSPY_RECORD* record = AsRecord(records[0]);
    EXPECT_EQ(record->MajorFunction, 0x10);
    EXPECT_NE(record->TimeIssued, 0);
    EXPECT_EQ(record->TimeCompleted, record->TimeIssued);
}

// Data written through an MDL: no more is read than the MDL describes, whatever the
// write's length says (behind it may lie unmapped system space, where a fault stops the
// system); an MDL write moves the cache manager's own chain and gives no data.
TEST_F(MSpyDriver, AWriteThroughAnMdlRecordsNoMoreThanTheMdlDescribes)
{
    TRawPort port;
    ASSERT_EQ(port.ConnectError, 0u);
    port.Drain();
    // For an ordinary write (minor 0) the recorded length is the smallest of the MDL's bytes, the
    // write's length and the data area. An MDL of 8 with a length of 100 gives 8, and 200 with 200
    // is cut to the data area. The two MDL minors give 0 even though their lengths are valid.
    struct TCase {
        const char* What;
        uint32_t Minor;
        uint32_t MdlBytes;
        uint32_t Length;
        uint32_t Recorded;
    } const cases[] = {
        {"a length beyond the MDL", 0x00, 8, 100, 8},
        {"the MDL's length", 0x00, 100, 100, 100},
        {"more than the data area", 0x00, 200, 200, MSPY_RECORD_DATA_SIZE},
        {"IRP_MN_MDL", 0x02, 8, 8, 0},
        {"IRP_MN_COMPLETE_MDL", 0x06, 8, 8, 0},
    };
    for (const TCase& c : cases) {
        FLTSI_MDL_WRITE write = {c.Minor, c.MdlBytes, c.Length};
        ASSERT_TRUE(StandInControl(FLTSI_IOCTL_MDL_WRITE, &write, sizeof(write))) << c.What;
        std::vector<std::vector<uint8_t>> records = port.Drain();
        ASSERT_EQ(records.size(), 1u) << c.What;
        const MSPY_RECORD* record = AsRecord(records[0]);
        EXPECT_EQ(record->MajorFunction, 0x04) << c.What;
        EXPECT_EQ(record->MinorFunction, c.Minor) << c.What;
        std::string expected;
        for (uint32_t i = 0; i < c.Recorded; ++i)
            expected += static_cast<char>('a' + i % 26);
        ASSERT_EQ(record->DataLength, c.Recorded) << c.What;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->Data), c.Recorded), expected) << c.What;
    }
}

// A create that returns a reparse buffer gives a second record with the buffer in its
// name area, and the program reads the mount point's target from it.
TEST_F(MSpyDriver, ACreateWithTagDataGivesATagRecord)
{
    TRawPort port;
    ASSERT_EQ(port.ConnectError, 0u);
    ASSERT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, true), 0u);
    port.Drain();
    const wchar_t target[] = L"\\??\\C:\\target";
    // A mount point buffer: a 16-byte header, the target with its terminator (28 bytes) and the
    // terminator of an empty print name (2), 46 bytes together. The data length leaves out the
    // first 8 bytes and is 38; the substitute name's length leaves out the terminator and is 26.
    // Fields not written stay 0.
    std::vector<uint8_t> tag(16 + sizeof(target) + 2);
    uint32_t mountPoint = MSPY_MOUNT_POINT_TAG;
    uint16_t dataLength = static_cast<uint16_t>(tag.size() - 8);
    uint16_t substitute = sizeof(target) - 2;
    memcpy(tag.data(), &mountPoint, 4);
    memcpy(tag.data() + 4, &dataLength, 2);
    memcpy(tag.data() + 10, &substitute, 2);
    memcpy(tag.data() + 16, target, sizeof(target) - 2);
    // Applies to the next create alone, so it must come directly before the requests.
    ASSERT_TRUE(StandInControl(FLTSI_IOCTL_TAG_NEXT_CREATE, tag.data(), static_cast<DWORD>(tag.size())));
    // Four records: the create, its tag record, the read and the close.
    std::vector<std::vector<uint8_t>> records = RecordsOf(port, OneRead, 4);
    ASSERT_GE(records.size(), 2u);
    const MSPY_RECORD* create = AsRecord(records[0]);
    const MSPY_RECORD* tagRecord = AsRecord(records[1]);
    EXPECT_EQ(create->Flags, 0u);
    EXPECT_EQ(tagRecord->Flags, MSPY_RECORD_TAG);
    EXPECT_EQ(tagRecord->MajorFunction, 0x00);
    // The same file object and issue time tie the tag record to its create.
    EXPECT_EQ(tagRecord->FileObject, create->FileObject);
    EXPECT_EQ(tagRecord->TimeIssued, create->TimeIssued);
    // The 46 bytes of the tag buffer are rounded up to 48, so the record stays a multiple of 8.
    EXPECT_EQ(tagRecord->Length, MSPY_RECORD_FIXED_LENGTH + ((tag.size() + 7) & ~size_t{7}));
    EXPECT_EQ(memcmp(tagRecord->Name, tag.data(), tag.size()), 0);
    EXPECT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, false), 0u);
}

// A name that cannot be normalized is replaced by a text that says why, with the opened
// name when there is one; the lookups still count, the hits only for names found.
TEST_F(MSpyDriver, ANameThatCannotBeFoundBecomesATextWithTheStatuses)
{
    TRawPort port;
    ASSERT_EQ(port.ConnectError, 0u);
    ASSERT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, true), 0u);
    port.Drain();
    struct TCase {
        uint32_t Fail;
        std::wstring Name;
        uint32_t Hits;  // of the three requests
    } const cases[] = {
        // The opened name is the volume's and the file object's, empty for these opens of the volume.
        {FLTSI_FAIL_NORMALIZED, L"<c000003a> " FLTSI_VOLUME_NAME, 0},
        {FLTSI_FAIL_NORMALIZED | FLTSI_FAIL_OPENED, L"<NO NAME: NormalizeStatus=c000003a OpenedStatus=c0000033>", 0},
        {FLTSI_FAIL_OPENED, FileName, 3},
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(StandInControl(FLTSI_IOCTL_FAIL_NAMES, &c.Fail, sizeof(c.Fail))) << c.Fail;
        // Reset in each pass, so that the counts below belong to this pass's three requests.
        ASSERT_EQ(port.Command(MSPY_CMD_RESET_STATISTICS).Status, StatusSuccess);
        std::vector<std::vector<uint8_t>> records = RecordsOf(port, OneRead, 3);
        ASSERT_EQ(records.size(), 3u) << c.Fail;  // create, read, close
        for (const auto& record : records) {
            EXPECT_EQ(NameOf(record), c.Name) << c.Fail;
            // The 9 is 2 bytes for the terminator plus 7 for rounding up to a multiple of 8.
            EXPECT_EQ(AsRecord(record)->Length, (MSPY_RECORD_FIXED_LENGTH + c.Name.size() * 2 + 9) & ~size_t{7});
            for (size_t at = MSPY_RECORD_NAME_OFFSET + c.Name.size() * 2; at < AsRecord(record)->Length; ++at)
                ASSERT_EQ(record[at], 0) << c.Fail << " name byte " << at;
        }
        TRawPort::TAnswer statistics = port.Command(MSPY_CMD_GET_STATISTICS, 52);
        ASSERT_EQ(statistics.Returned, 52u);
        uint32_t counters[13];
        memcpy(counters, statistics.Output.data(), 52);
        EXPECT_EQ(counters[2], 3u) << c.Fail;
        EXPECT_EQ(counters[3], c.Hits) << c.Fail;
    }
    // The failure setting stays until it is replaced, so it is cleared for the tests that follow.
    uint32_t none = 0;
    ASSERT_TRUE(StandInControl(FLTSI_IOCTL_FAIL_NAMES, &none, sizeof(none)));
    EXPECT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, false), 0u);
}

// The first successful create inside a transaction enlists the driver with a context of
// the transaction type; every notification then becomes a transaction record.
TEST_F(MSpyDriver, ACreateInATransactionEnlistsOnceAndNotificationsBecomeRecords)
{
    TRawPort port;
    ASSERT_EQ(port.ConnectError, 0u);
    ASSERT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, true), 0u);
    port.Drain();
    EXPECT_EQ(StandInState().ContextTypes, 0x20u) << "FLT_TRANSACTION_CONTEXT, and nothing else";

    ASSERT_TRUE(StandInControl(FLTSI_IOCTL_TRANSACT_NEXT_CREATE));
    std::vector<std::vector<uint8_t>> records = RecordsOf(port, OneRead, 4);
    ASSERT_EQ(records.size(), 4u);  // create, enlistment, read, close
    // Kept for the rest of the test: the enlistment record and the later notifications must name
    // the same transaction.
    const uint64_t transaction = AsRecord(records[0])->Transaction;
    EXPECT_EQ(AsRecord(records[0])->MajorFunction, 0x00);
    EXPECT_NE(transaction, 0u);
    const MSPY_RECORD* enlisted = AsRecord(records[1]);
    EXPECT_EQ(enlisted->MajorFunction, MSPY_TRANSACTION_MAJOR);
    // Minor 0 marks the enlistment. In a notification's record this field holds the notification's
    // bit instead.
    EXPECT_EQ(enlisted->MinorFunction, 0u);
    EXPECT_EQ(enlisted->Transaction, transaction);
    EXPECT_EQ(enlisted->Flags, 0u);
    EXPECT_EQ(NameOf(records[1]), L"");
    EXPECT_EQ(AsRecord(records[2])->MajorFunction, 0x03);
    FLTSI_STATE state = StandInState();
    EXPECT_EQ(state.EnlistMask, 0xFu);
    EXPECT_EQ(state.ContextsLive, 1u) << "only the reference the transaction holds";
    // The driver host reports Windows 10 (standin_prefix.cpp): never executable pool.
    EXPECT_EQ(state.ContextPool, 512u) << "NonPagedPoolNx";

    // A second create in the same transaction finds the context: no second enlistment.
    ASSERT_TRUE(StandInControl(FLTSI_IOCTL_TRANSACT_NEXT_CREATE));
    records = RecordsOf(port, OneRead, 3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(AsRecord(records[1])->MajorFunction, 0x03);
    EXPECT_EQ(StandInState().ContextsLive, 1u);

    struct TCase {
        uint32_t Mask;
        // The commit has to be the last row: it ends the transaction, and the context's last
        // reference goes with it, so the count drops from 1 to 0. The two earlier phases leave it
        // at 1.
        uint32_t ContextsAfter;
    } const cases[] = {{0x1, 1}, {0x2, 1}, {0x4, 0}};  // preprepare, prepare, commit
    for (const TCase& c : cases) {
        ASSERT_TRUE(StandInControl(FLTSI_IOCTL_NOTIFY_TRANSACTION, &c.Mask, sizeof(c.Mask))) << c.Mask;
        records = port.Drain();
        ASSERT_EQ(records.size(), 1u) << c.Mask;
        EXPECT_EQ(AsRecord(records[0])->MajorFunction, MSPY_TRANSACTION_MAJOR) << c.Mask;
        EXPECT_EQ(AsRecord(records[0])->MinorFunction, c.Mask) << c.Mask;
        EXPECT_EQ(AsRecord(records[0])->Transaction, transaction) << c.Mask;
        EXPECT_EQ(StandInState().ContextsLive, c.ContextsAfter) << c.Mask;
    }
    EXPECT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, false), 0u);
}

// Collects entries while the reader thread is still adding them. The caller owns the result and
// frees each entry with FreeLogEntry. More than `atLeast` may come back, and after a timeout
// fewer.
std::vector<TLogEntry*> TakeEntries(size_t atLeast)
{
    std::vector<TLogEntry*> entries;
    WaitUntil([&] {
        while (TLogEntry* entry = LogList.TakeFirst())
            entries.push_back(entry);
        return entries.size() >= atLeast;
    });
    return entries;
}

// The program's own path: connect, read requests into log entries on the reader
// thread, volumes, options, statistics, detach, disconnect.
TEST_F(MSpyDriver, TheBackEndTurnsRequestsIntoLogEntries)
{
    TReaderControl control = {};
    control.StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    control.MaxRecords = 1000;
    ASSERT_EQ(Capture->Connect(control), 0u);
    EXPECT_EQ(Capture->CheckVersion(), 0u);
    ASSERT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, true), 0u);
    EXPECT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, true), 0u) << "an existing instance counts as attached";

    HMENU menu = CreatePopupMenu();
    EXPECT_EQ(Capture->FillVolumesMenu(menu), 0u);
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    wchar_t text[128] = L"";
    GetMenuStringW(menu, 0, text, 128, MF_BYPOSITION);
    EXPECT_STREQ(text, FLTSI_VOLUME_NAME);
    EXPECT_EQ(GetMenuItemID(menu, 0), 41027u);
    EXPECT_TRUE(GetMenuState(menu, 0, MF_BYPOSITION) & MF_CHECKED);

    while (TLogEntry* entry = LogList.TakeFirst())
        FreeLogEntry(entry);
    EXPECT_EQ(Capture->ResetStatistics(), 0u);
    ManyRequests();
    std::vector<TLogEntry*> entries = TakeEntries(8);
    ASSERT_EQ(entries.size(), 8u);
    const uint32_t majors[] = {0x00, 0x03, 0x03, 0x03, 0x04, 0x05, 0x0C, 0x02};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(entries[i]->Kind, 1u) << i;
        EXPECT_EQ(entries[i]->MajorFunction, majors[i]) << i;
        EXPECT_STREQ(entries[i]->Path, FileName.c_str()) << i;
        EXPECT_NE(entries[i]->ProcessId, 0u) << i;
        EXPECT_NE(entries[i]->DeviceObject, 0u) << i;
        EXPECT_EQ(entries[i]->Irp, 0u) << i;
    }
    ASSERT_EQ(entries[1]->ExtraLength, 10u);
    EXPECT_EQ(memcmp(EntryExtraData(*entries[1]), "ABCDEFGHIJ", 10), 0);
    EXPECT_EQ(entries[1]->Information, 10u);
    EXPECT_EQ(entries[3]->Status, 0xC0000011u);
    EXPECT_EQ(entries[3]->ExtraLength, 0u);
    EXPECT_EQ(entries[5]->ExtraLength, 24u);
    EXPECT_EQ(entries[6]->ExtraLength, 10u);
    for (TLogEntry* entry : entries)
        FreeLogEntry(entry);

    TDriverStatistics statistics = {};
    ASSERT_EQ(Capture->GetStatistics(statistics), 0u);
    EXPECT_GE(statistics.Counters[0], 8u);  // IRP operations
    EXPECT_EQ(statistics.Counters[1], 0u);  // none of these was Fast I/O
    EXPECT_GE(statistics.Counters[2], statistics.Counters[3]);
    EXPECT_GE(statistics.Counters[3], 8u);  // every lookup of these requests found its name
    for (int i = 4; i < 13; ++i)
        EXPECT_EQ(statistics.Counters[i], 0u) << i;
    EXPECT_EQ(Capture->ResetStatistics(), 0u);
    ASSERT_EQ(Capture->GetStatistics(statistics), 0u);
    EXPECT_EQ(statistics.Counters[0], 0u);

    EXPECT_EQ(Capture->SetNewVolumes(true), 0u);
    EXPECT_TRUE(Capture->GetNewVolumes());
    EXPECT_EQ(Capture->SetNewVolumes(false), 0u);
    EXPECT_FALSE(Capture->GetNewVolumes());
    EXPECT_EQ(Capture->SetOptions(5000, 0), 0u);
    EXPECT_EQ(Capture->SetNameQueryMethod(0x200), 0u);
    EXPECT_NE(Capture->SetNameQueryMethod(0x300), 0u);
    EXPECT_NE(Capture->SetNameQueryMethod(0x180), 0u);

    EXPECT_EQ(Capture->DetachAll(), 0u);
    EXPECT_EQ(StandInState().Instances, 0u);
    DestroyMenu(menu);
    menu = CreatePopupMenu();
    Capture->FillVolumesMenu(menu);
    EXPECT_FALSE(GetMenuState(menu, 0, MF_BYPOSITION) & MF_CHECKED);
    DestroyMenu(menu);

    control.Closing = 1;
    SetEvent(control.StopEvent);
    EXPECT_EQ(Capture->Disconnect(), 0u);
    EXPECT_TRUE(WaitUntil([] { return StandInState().Clients == 0; }));
    CloseHandle(control.StopEvent);
}

// Uses up the suite's installation, yet SetUp still passes afterwards because it checks the result
// stored at the start. Tests placed behind this one therefore have to call Install themselves.
TEST_F(MSpyDriver, UninstallRemovesTheDriverTheServiceTheFileAndTheKey)
{
    EXPECT_EQ(Capture->Uninstall(), 0u);
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(manager, L"MSpy", SERVICE_QUERY_STATUS);
    EXPECT_EQ(service, nullptr);
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    HKEY key;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, ServiceKey, 0, KEY_READ, &key), 0);
    EXPECT_EQ(GetFileAttributesW((SystemFolder() + L"drivers\\MSpy.sys").c_str()), INVALID_FILE_ATTRIBUTES);
    // The filter unloaded: the stand-in's control device went with it.
    HANDLE control = CreateFileW(FLTSI_DOS_NAME, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(control, INVALID_HANDLE_VALUE);
    if (control != INVALID_HANDLE_VALUE)
        CloseHandle(control);
}

bool ControlDeviceExists()
{
    HANDLE control = CreateFileW(FLTSI_DOS_NAME, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (control == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(control);
    return true;
}

// Sets a registry value that makes the next start of filtering fail (1) or succeed (0). The key is
// created when it is missing. The assertion inside leaves this helper only, not the test that
// called it.
void SetFailStart(DWORD fail)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\VantrelTest", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              0);
    RegSetValueExW(key, L"FailStartFiltering", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&fail), sizeof(fail));
    RegCloseKey(key);
}

// A start that fails after registration leaves nothing behind (filter, port), so the
// next load succeeds; a load reads the allowance from the service key. (Wine keeps the
// image of a driver whose entry failed mapped, so this runs after the uninstallation
// test, with an installation of its own.)
TEST_F(MSpyDriver, AFailedStartLeavesNothingBehindAndALoadReadsTheOptions)
{
    ASSERT_EQ(Capture->Install(), 0u);
    // Install has already loaded the driver, so it must be unloaded before a new load can be
    // tried.
    ASSERT_EQ(Optional.FilterUnload(L"MSpy"), S_OK);
    EXPECT_FALSE(ControlDeviceExists());
    SetFailStart(1);
    EXPECT_TRUE(FAILED(Optional.FilterLoad(L"MSpy")));
    EXPECT_FALSE(ControlDeviceExists()) << "the filter was unregistered";
    // The failure has to be switched off before the next load, or that one would fail too; then
    // the test's own key is removed.
    SetFailStart(0);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\VantrelTest");

    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, ServiceKey, 0, KEY_SET_VALUE, &key), 0);
    // Written before the load, because the driver takes this option from the key when it starts.
    ASSERT_EQ(WriteRegistryDword(key, L"MaxRecords", 2), 0u);
    ASSERT_EQ(Optional.FilterLoad(L"MSpy"), S_OK);
    FLTSI_STATE state = StandInState();
    EXPECT_EQ(state.Registered, 1u);
    EXPECT_EQ(state.PortOpen, 1u);
    EXPECT_EQ(state.DescriptorsLive, 0u);

    TRawPort port;
    ASSERT_EQ(port.ConnectError, 0u);
    ASSERT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, true), 0u);
    RunAndWaitForIrps(port, FiveReads, 7);
    std::vector<std::vector<uint8_t>> records = port.Drain();
    // An allowance of 2 gives ordinary records to the create and the first read, and the second
    // read takes the emergency record. Three of seven operations are logged, which shows that the
    // value from the key is in force.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(AsRecord(records[2])->Flags, MSPY_FLAG_ALLOWANCE_EXCEEDED | MSPY_FLAG_EMERGENCY);
    // Both this value and the installation are removed, so that the next test begins with the
    // defaults.
    RegDeleteValueW(key, L"MaxRecords");
    RegCloseKey(key);
    EXPECT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, false), 0u);
    EXPECT_EQ(Capture->Uninstall(), 0u);
}

// A load takes the name-query method from the service key only when it is one of the
// methods a lookup in any callback may use (not "file system only", 0x300): the value
// goes into the flags of every name lookup.
TEST_F(MSpyDriver, ALoadTakesOnlyAMethodAsNameQueryMethodFromTheServiceKey)
{
    ASSERT_EQ(Capture->Install(), 0u);
    struct TCase {
        DWORD Value;
        uint32_t Options;  // of a lookup: FLT_FILE_NAME_NORMALIZED and the method
    } const cases[] = {{0x200, 0x201}, {0x300, 0x401},        {0, 0x401},     {0x180, 0x401},
                       {0x500, 0x401}, {0x01000100, 0x401}, {0x403, 0x401}};
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, ServiceKey, 0, KEY_SET_VALUE, &key), 0);
    for (const TCase& c : cases) {
        ASSERT_EQ(Optional.FilterUnload(L"MSpy"), S_OK) << c.Value;
        ASSERT_EQ(WriteRegistryDword(key, L"NameQueryMethod", c.Value), 0u);
        ASSERT_EQ(Optional.FilterLoad(L"MSpy"), S_OK) << c.Value;
        {
            TRawPort port;
            ASSERT_EQ(port.ConnectError, 0u);
            ASSERT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, true), 0u);
            RecordsOf(port, OneRead, 3);
            EXPECT_EQ(StandInState().LastNameOptions, c.Options) << std::hex << c.Value;
            EXPECT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, false), 0u);
        }
        EXPECT_TRUE(WaitUntil([] { return StandInState().Clients == 0; }));
    }
    RegDeleteValueW(key, L"NameQueryMethod");
    RegCloseKey(key);
    EXPECT_EQ(Capture->Uninstall(), 0u);
}

}  // namespace
