#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capture/vant_records.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/process_list.h"
#include "support/driver_install.h"
#include "driver_services.h"

namespace {

TESTFS_RESULT Command(uint32_t code, int64_t offset = 0, uint32_t length = 0, uint32_t count = 0)
{
    return TestFsCommand({.Command = code, .Length = length, .Offset = offset, .Count = count});
}

// The registered routines: process notifications, file-system changes.
std::pair<uint64_t, uint32_t> Registrations()
{
    TESTFS_RESULT result = Command(TESTFS_COUNT_REGISTRATIONS);
    return {result.Information, result.Answer};
}

// What the kernel keeps of an image name: its first 15 characters.
std::string OwnImageName()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name = path;
    name = name.substr(name.find_last_of('\\') + 1);
    return name.substr(0, 15);
}

// A process starts and exits: the notification routine (called here by the test file
// system in the system's place) logs both, and the program enters them in its table.
TEST(LegacyProcessRecords, StartAndExitAreLoggedAndEnterTheProcessTable)
{
    TVantClient client;
    ASSERT_TRUE(client.Open());
    client.ReadAll();
    const uint64_t pid = GetCurrentProcessId();
    const uint64_t parent = 0x1234;
    ASSERT_EQ(Command(TESTFS_NOTIFY_PROCESS, pid, parent, 1).Information, 1u);
    ASSERT_EQ(Command(TESTFS_NOTIFY_PROCESS, pid, parent, 0).Information, 1u);
    std::string log = client.ReadAll();
    auto records = SplitRecords(log);
    ASSERT_EQ(records.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        auto* record = reinterpret_cast<const VANT_PROCESS_RECORD*>(records[i]);
        EXPECT_EQ(record->Header.Flags, VANT_RECORD_PROCESS) << i;
        EXPECT_EQ(record->Header.Length, VANT_RECORD_MIN_LENGTH) << i;
        EXPECT_EQ(record->ProcessId, pid) << i;
        EXPECT_EQ(record->ParentProcessId, parent) << i;
        EXPECT_EQ(std::string(record->ImageName, strnlen(record->ImageName, 16)), OwnImageName()) << i;
        EXPECT_EQ(record->Reserved, 0) << i;
        EXPECT_EQ(record->Created, i == 0 ? 1 : 0) << i;
    }

    // The program's side: the start enters the process, the exit marks it.
    ProcessList.Create();
    LogList.Init();
    std::string first = log.substr(0, records[0]->Length);
    std::string second = log.substr(records[0]->Length);
    TVantIngestCounters counters = {};
    IngestVantBuffer(reinterpret_cast<uint8_t*>(first.data()), static_cast<uint32_t>(first.size()), nullptr, nullptr,
                     counters);
    EXPECT_TRUE(LogList.TakeProcessListChanged());
    ProcessList.Lock(true);
    TProcessEntry* entry = ProcessList.Get(pid);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->ProcessFlags & ProcessExited);
    ProcessList.Unlock();
    IngestVantBuffer(reinterpret_cast<uint8_t*>(second.data()), static_cast<uint32_t>(second.size()), nullptr, nullptr,
                     counters);
    EXPECT_TRUE(LogList.TakeProcessListChanged());
    ProcessList.Lock(true);
    entry = ProcessList.Get(pid);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->ProcessFlags & ProcessExited);
    ProcessList.Unlock();
    EXPECT_EQ(counters.Records, 2u);
    LogList.Clear();
    LogList.Destroy();
    ProcessList.Destroy();
}

// A driver whose entry fails leaves no routine of its image registered: the process
// notification registered before the failure is removed again.
TEST(LegacyProcessRecords, AFailedStartLeavesNoRoutineRegistered)
{
    EXPECT_EQ(Registrations(), std::make_pair(uint64_t{1}, 1u));
    Command(TESTFS_FAIL_FS_REGISTRATION);
    EXPECT_FALSE(RestartVant(nullptr, 0)) << "the start fails";
    EXPECT_EQ(Registrations(), std::make_pair(uint64_t{0}, 0u));
    // A stop unregisters too, and a start registers again.
    ASSERT_TRUE(RestartVant(nullptr, 0));
    EXPECT_EQ(Registrations(), std::make_pair(uint64_t{1}, 1u));
    ASSERT_TRUE(RestartVant(L"AttachMode", 1));
    EXPECT_EQ(Registrations(), std::make_pair(uint64_t{1}, 0u));
    ASSERT_TRUE(RestartVant(L"AttachMode", 2));
    EXPECT_EQ(Registrations(), std::make_pair(uint64_t{1}, 1u));
}

}  // namespace
