#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <string>
#include <vector>

#include "log/filter_settings.h"
#include "log/process_list.h"
#include "support/message_window.h"
#include "ui/window_messages.h"

namespace {

// A process id that no process of this machine has: the table learns of it only
// through the calls under test, and OpenProcess on it fails.
uint64_t UnusedPid(uint64_t from)
{
    for (uint64_t pid = from;; pid += 4) {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
        if (!process)
            return pid;
        CloseHandle(process);
    }
}

class ProcessListTest : public testing::Test {
protected:
    void SetUp() override
    {
        FilterSettings.LogNewProcesses = 1;
        List.Create();
    }
    void TearDown() override { List.Destroy(); }

    TProcessList List{};
};

TEST_F(ProcessListTest, StartsWithEveryRunningProcessLogged)
{
    EXPECT_EQ(List.MaxIndex, InitialProcessMaxIndex);
    EXPECT_EQ(List.LockDepth, 0u);
    List.Lock(true);
    TProcessEntry* self = List.Get(GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    EXPECT_TRUE(self->ProcessFlags & ProcessLogged);
    wchar_t ownPath[MAX_PATH];
    GetModuleFileNameW(nullptr, ownPath, MAX_PATH);
    EXPECT_STREQ(self->ImagePath, ownPath);
    EXPECT_STREQ(self->DisplayName, L"log_tests.exe");
    EXPECT_NE(self->WaitHandle, nullptr);
    List.Unlock();
}

TEST_F(ProcessListTest, IsLoggedAddsAnUnknownProcessAndPostsOnce)
{
    TMessageWindow window;
    ASSERT_NE(window.Handle(), nullptr);
    uint64_t pid = UnusedPid(4000);
    for (uint32_t logNew : {1u, 0u}) {
        FilterSettings.LogNewProcesses = logNew;
        EXPECT_EQ(List.IsLogged(pid), logNew != 0);
        EXPECT_EQ(window.Drain(WMU_PROCESSES_CHANGED), 1);
        EXPECT_EQ(List.IsLogged(pid), logNew != 0);
        EXPECT_EQ(window.Drain(WMU_PROCESSES_CHANGED), 0);
        List.Lock(true);
        ASSERT_NE(List.Get(pid), nullptr);
        EXPECT_EQ(std::wstring(List.Get(pid)->ImagePath), L"<PID:" + std::to_wstring(pid) + L">");
        List.Unlock();
        pid = UnusedPid(pid + 4);
    }
}

TEST_F(ProcessListTest, NamesComeFromTheProcessThenTheCallerThenTheId)
{
    uint64_t pid = UnusedPid(4000);
    ASSERT_TRUE(List.Add(pid, "driver.exe", true));
    ASSERT_TRUE(List.Add(pid + 4, L"wide.exe", false));
    ASSERT_TRUE(List.Add(pid + 8, static_cast<const char*>(nullptr), true));
    ASSERT_TRUE(List.Add(GetCurrentProcessId(), "ignored.exe", true));
    std::string longName(400, 'n');
    ASSERT_TRUE(List.Add(pid + 12, longName.c_str(), true));

    List.Lock(true);
    EXPECT_STREQ(List.Get(pid)->ImagePath, L"driver.exe");
    EXPECT_EQ(List.Get(pid)->DisplayName, List.Get(pid)->ImagePath);
    EXPECT_STREQ(List.Get(pid + 4)->ImagePath, L"wide.exe");
    EXPECT_FALSE(List.Get(pid + 4)->ProcessFlags & ProcessLogged);
    EXPECT_EQ(std::wstring(List.Get(pid + 8)->ImagePath), L"<PID:" + std::to_wstring(pid + 8) + L">");
    EXPECT_STREQ(List.Get(GetCurrentProcessId())->DisplayName, L"log_tests.exe");
    EXPECT_EQ(std::wstring(List.Get(pid + 12)->ImagePath), std::wstring(ProcessPathUnits - 1, L'n'));
    List.Unlock();
}

TEST_F(ProcessListTest, GrowsByDoublingAndKeepsEarlierEntries)
{
    uint64_t early = UnusedPid(4000);
    ASSERT_TRUE(List.Add(early, "early.exe", true));
    ASSERT_TRUE(List.Add(70000, "late.exe", false));
    EXPECT_EQ(List.MaxIndex, 131072u);  // 4096 doubled five times
    List.Lock(true);
    EXPECT_STREQ(List.Get(early)->ImagePath, L"early.exe");
    EXPECT_STREQ(List.Get(70000)->ImagePath, L"late.exe");
    EXPECT_NE(List.Get(GetCurrentProcessId()), nullptr);
    EXPECT_EQ(List.Get(131073), nullptr);
    List.Unlock();
    EXPECT_EQ(List.MaxIndex, 131072u);
}

TEST_F(ProcessListTest, RefusesIdsAbove32BitsWithoutGrowing)
{
    TMessageWindow window;
    const uint64_t huge = 0x100000004ull;
    EXPECT_FALSE(List.Add(huge, "huge.exe", true));
    EXPECT_FALSE(List.IsLogged(huge));
    EXPECT_EQ(window.Drain(WMU_PROCESSES_CHANGED), 0);
    EXPECT_EQ(List.Get(huge), nullptr);
    EXPECT_EQ(List.MaxIndex, InitialProcessMaxIndex);
}

TEST_F(ProcessListTest, ExitedProcessesLeaveTheEnumerationButKeepTheirFlag)
{
    uint64_t pid = UnusedPid(4000);
    ASSERT_TRUE(List.Add(pid, "gone.exe", false));
    List.MarkExited(pid);
    List.MarkExited(0x100000000ull);  // unknown: nothing happens
    EXPECT_FALSE(List.IsLogged(pid));

    List.Lock(true);
    EXPECT_TRUE(List.Get(pid)->ProcessFlags & ProcessExited);
    EXPECT_EQ(List.Get(pid)->WaitHandle, nullptr);
    bool sawSelf = false;
    uint64_t last = 0;
    for (TProcessEntry* entry = List.First(); entry; entry = List.Next()) {
        EXPECT_NE(entry->Pid, pid);
        EXPECT_GE(entry->Pid, last);
        last = entry->Pid;
        sawSelf = sawSelf || entry->Pid == GetCurrentProcessId();
    }
    EXPECT_TRUE(sawSelf);
    List.Unlock();
}

TEST_F(ProcessListTest, SetAllNotLoggedLogsOnlyLaterProcesses)
{
    TMessageWindow window;
    List.SetAllNotLogged(true);
    EXPECT_FALSE(List.IsLogged(GetCurrentProcessId()));
    EXPECT_EQ(FilterSettings.LogNewProcesses, 1u);
    EXPECT_TRUE(List.IsLogged(UnusedPid(4000)));
    List.SetAllNotLogged(false);
    EXPECT_EQ(FilterSettings.LogNewProcesses, 0u);
}

TEST_F(ProcessListTest, ToggleSortFlipsOrSwitchesColumn)
{
    EXPECT_EQ(List.SortColumn, 0u);
    EXPECT_EQ(List.SortAscending, 1u);
    List.ToggleSort(0);
    EXPECT_EQ(List.SortAscending, 0u);
    List.ToggleSort(1);
    EXPECT_EQ(List.SortColumn, 1u);
    EXPECT_EQ(List.SortAscending, 1u);
}

TEST_F(ProcessListTest, RefreshMarksExitedProcessesAndAddsNewOnes)
{
    // A short-lived child: known while it runs, marked exited once it has ended.
    wchar_t command[MAX_PATH + 40];
    GetModuleFileNameW(nullptr, command, MAX_PATH);
    wcscat(command, L" --gtest_list_tests");
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child = {};
    ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                               &startup, &child));
    List.Lock(true);
    List.RefreshFromSystem();
    TProcessEntry* entry = List.Get(child.dwProcessId);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->ProcessFlags & ProcessExited);
    List.Unlock();

    ResumeThread(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    List.Lock(true);
    List.RefreshFromSystem();
    entry = List.Get(child.dwProcessId);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->ProcessFlags & ProcessExited);
    EXPECT_EQ(entry->WaitHandle, nullptr);
    List.Unlock();
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
}

// A system process list built by hand, for states no machine here produces.
struct TFakeProcesses {
    struct TRecord {
        uint64_t Pid;
        const wchar_t* Name;
    };
    std::vector<TRecord> Records;
    LONG Answer = 0;     // status of a query whose buffer is large enough
    int Calls = 0;
};
TFakeProcesses Fake;

ULONG FakeBytes()
{
    return static_cast<ULONG>(Fake.Records.size() * (sizeof(SYSTEM_PROCESS_INFORMATION) + 64 * sizeof(wchar_t)));
}

LONG FakeQuery(void* buffer, ULONG bytes, ULONG* needed)
{
    ++Fake.Calls;
    *needed = FakeBytes();
    if (bytes < *needed)
        return static_cast<LONG>(0xC0000004);
    auto* at = static_cast<BYTE*>(buffer);
    for (size_t i = 0; i < Fake.Records.size(); ++i) {
        auto* record = reinterpret_cast<SYSTEM_PROCESS_INFORMATION*>(at);
        auto* name = reinterpret_cast<wchar_t*>(at + sizeof(SYSTEM_PROCESS_INFORMATION));
        wcsncpy(name, Fake.Records[i].Name, 63);
        record->ImageName.Buffer = name;
        record->ImageName.Length = static_cast<USHORT>(wcslen(name) * sizeof(wchar_t));
        record->UniqueProcessId = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(Fake.Records[i].Pid));
        ULONG size = sizeof(SYSTEM_PROCESS_INFORMATION) + 64 * sizeof(wchar_t);
        record->NextEntryOffset = i + 1 < Fake.Records.size() ? size : 0;
        at += size;
    }
    return Fake.Answer;
}

TEST(ProcessListRefresh, AddsTheSystemsProcessesAfterASuccessfulQuery)
{
    uint64_t pid = UnusedPid(4000);
    Fake = {};
    Fake.Records = {{pid, L"first.exe"}, {0x100000008ull, L"huge.exe"}, {pid + 4, L"second.exe"}};
    FilterSettings.LogNewProcesses = 0;
    TProcessList list{};
    list.Create(FakeQuery);
    list.Lock(true);
    list.RefreshFromSystem();
    EXPECT_EQ(Fake.Calls, 2);  // an empty buffer first, then the size the system asked for
    ASSERT_NE(list.Get(pid), nullptr);
    EXPECT_STREQ(list.Get(pid)->ImagePath, L"first.exe");
    EXPECT_FALSE(list.Get(pid)->ProcessFlags & ProcessLogged);
    ASSERT_NE(list.Get(pid + 4), nullptr);
    EXPECT_STREQ(list.Get(pid + 4)->ImagePath, L"second.exe");
    EXPECT_EQ(list.MaxIndex, InitialProcessMaxIndex);
    list.Unlock();
    list.Destroy();
    FilterSettings.LogNewProcesses = 1;
}

TEST(ProcessListRefresh, ReadsNothingFromAFailedQuery)
{
    uint64_t pid = UnusedPid(4000);
    Fake = {};
    Fake.Records = {{pid, L"stale.exe"}};
    Fake.Answer = static_cast<LONG>(0xC0000001);  // fills the buffer, then fails
    TProcessList list{};
    list.Create(FakeQuery);
    list.Lock(true);
    list.RefreshFromSystem();
    EXPECT_EQ(list.Get(pid), nullptr);
    list.Unlock();
    list.Destroy();
}

}  // namespace
