#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/process_list.h"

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
        // The setting is global and some tests leave it at 0, so it is put back before each test.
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
    // The display name is the file name part of the path, so this expects the test program to be
    // built as log_tests.exe.
    EXPECT_STREQ(self->DisplayName, L"log_tests.exe");
    EXPECT_NE(self->WaitHandle, nullptr);
    List.Unlock();
}

TEST_F(ProcessListTest, IsLoggedAddsAnUnknownProcessAndMarksTheChangeOnce)
{
    LogList.TakeProcessListChanged();  // from a clear flag
    uint64_t pid = UnusedPid(4000);
    // The first question adds the process under the current setting and raises the flag. The
    // second finds the entry, gives the same answer and must leave the flag down.
    for (uint32_t logNew : {1u, 0u}) {
        FilterSettings.LogNewProcesses = logNew;
        EXPECT_EQ(List.IsLogged(pid), logNew != 0);
        EXPECT_TRUE(LogList.TakeProcessListChanged());
        EXPECT_EQ(List.IsLogged(pid), logNew != 0);
        EXPECT_FALSE(LogList.TakeProcessListChanged());
        List.Lock(true);
        ASSERT_NE(List.Get(pid), nullptr);
        // The process cannot be opened and the caller gave no name, so the id serves as one: 4000
        // becomes <PID:4000>.
        EXPECT_EQ(std::wstring(List.Get(pid)->ImagePath), L"<PID:" + std::to_wstring(pid) + L">");
        List.Unlock();
        // The entry just added keeps its answer, so the second round needs an id the table has not
        // met.
        pid = UnusedPid(pid + 4);
    }
}

TEST_F(ProcessListTest, NamesComeFromTheProcessThenTheCallerThenTheId)
{
    uint64_t pid = UnusedPid(4000);
    ASSERT_TRUE(List.Add(pid, "driver.exe", true));
    ASSERT_TRUE(List.Add(pid + 4, L"wide.exe", false));
    // The cast picks the narrow overload; a bare nullptr would fit the wide one equally well and
    // not compile.
    ASSERT_TRUE(List.Add(pid + 8, static_cast<const char*>(nullptr), true));
    // This process can be asked for its own path, so the name offered here must lose.
    ASSERT_TRUE(List.Add(GetCurrentProcessId(), "ignored.exe", true));
    std::string longName(400, 'n');
    ASSERT_TRUE(List.Add(pid + 12, longName.c_str(), true));

    List.Lock(true);
    EXPECT_STREQ(List.Get(pid)->ImagePath, L"driver.exe");
    // This compares pointers, not text: driver.exe has no directory part, so the display name
    // starts where the path starts.
    EXPECT_EQ(List.Get(pid)->DisplayName, List.Get(pid)->ImagePath);
    EXPECT_STREQ(List.Get(pid + 4)->ImagePath, L"wide.exe");
    EXPECT_FALSE(List.Get(pid + 4)->ProcessFlags & ProcessLogged);
    EXPECT_EQ(std::wstring(List.Get(pid + 8)->ImagePath), L"<PID:" + std::to_wstring(pid + 8) + L">");
    EXPECT_STREQ(List.Get(GetCurrentProcessId())->DisplayName, L"log_tests.exe");
    // The 400 characters are cut to the size of the path buffer less one, which leaves room for
    // the closing zero.
    EXPECT_EQ(std::wstring(List.Get(pid + 12)->ImagePath), std::wstring(ProcessPathUnits - 1, L'n'));
    List.Unlock();
}

TEST_F(ProcessListTest, GrowsByDoublingAndKeepsEarlierEntries)
{
    uint64_t early = UnusedPid(4000);
    ASSERT_TRUE(List.Add(early, "early.exe", true));
    // 70000 lies above 65536, so the limit has to pass 8192, 16384, 32768 and 65536 before it is
    // large enough.
    ASSERT_TRUE(List.Add(70000, "late.exe", false));
    EXPECT_EQ(List.MaxIndex, 131072u);  // 4096 doubled five times
    List.Lock(true);
    EXPECT_STREQ(List.Get(early)->ImagePath, L"early.exe");
    EXPECT_STREQ(List.Get(70000)->ImagePath, L"late.exe");
    EXPECT_NE(List.Get(GetCurrentProcessId()), nullptr);
    // Looking up an id past the end answers null and must not grow the table, which the last check
    // of MaxIndex confirms.
    EXPECT_EQ(List.Get(131073), nullptr);
    List.Unlock();
    EXPECT_EQ(List.MaxIndex, 131072u);
}

TEST_F(ProcessListTest, RefusesIdsAbove32BitsWithoutGrowing)
{
    LogList.TakeProcessListChanged();  // from a clear flag
    // The low 32 bits of this id are 4, so a table that narrowed it would take it for process 4.
    const uint64_t huge = 0x100000004ull;
    EXPECT_FALSE(List.Add(huge, "huge.exe", true));
    // LogNewProcesses is 1 here, yet a refused id is answered with false, because no entry exists
    // that could carry the flag.
    EXPECT_FALSE(List.IsLogged(huge));
    EXPECT_FALSE(LogList.TakeProcessListChanged());
    EXPECT_EQ(List.Get(huge), nullptr);
    EXPECT_EQ(List.MaxIndex, InitialProcessMaxIndex);
}

TEST_F(ProcessListTest, ExitedProcessesLeaveTheEnumerationButKeepTheirFlag)
{
    uint64_t pid = UnusedPid(4000);
    ASSERT_TRUE(List.Add(pid, "gone.exe", false));
    List.MarkExited(pid);
    List.MarkExited(0x100000000ull);  // unknown: nothing happens
    // The process was added as not logged while newcomers are logged, so false shows that the old
    // entry was found and not replaced by a new one.
    EXPECT_FALSE(List.IsLogged(pid));

    List.Lock(true);
    EXPECT_TRUE(List.Get(pid)->ProcessFlags & ProcessExited);
    EXPECT_EQ(List.Get(pid)->WaitHandle, nullptr);
    bool sawSelf = false;
    uint64_t last = 0;
    // Next takes no argument, so the caller does not hold the position; the whole walk stays
    // within one Lock. Entries come in ascending order of id, with exited ones passed over.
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
    LogList.TakeProcessListChanged();  // from a clear flag
    List.SetAllNotLogged(true);
    EXPECT_FALSE(List.IsLogged(GetCurrentProcessId()));
    // The argument of SetAllNotLogged becomes the setting for newcomers, while entries already in
    // the table lose their flag either way.
    EXPECT_EQ(FilterSettings.LogNewProcesses, 1u);
    EXPECT_TRUE(List.IsLogged(UnusedPid(4000)));
    List.SetAllNotLogged(false);
    EXPECT_EQ(FilterSettings.LogNewProcesses, 0u);
}

// An instance is new when its id is met again after it ended, or with another start
// time; the same process met again keeps its instance, and the earlier instance keeps
// its name for the rows that name it.
TEST_F(ProcessListTest, AnIdMetAgainIsANewInstanceOnlyAfterItsProcessEnded)
{
    uint64_t self = GetCurrentProcessId();
    List.Lock(true);
    uint32_t own = List.Get(self)->Instance;
    List.Unlock();
    ASSERT_NE(own, 0u);
    ASSERT_TRUE(List.Add(self, L"again.exe", true));
    uint32_t instance = 0;
    EXPECT_TRUE(List.IsLogged(self, &instance));
    EXPECT_EQ(instance, own);

    uint64_t pid = UnusedPid(4000);
    ASSERT_TRUE(List.Add(pid, "first.exe", true));
    List.Lock(true);
    uint32_t first = List.Get(pid)->Instance;
    // No such process could be asked: it keeps what came with it, and counts as ended.
    EXPECT_TRUE(List.Get(pid)->NotFound);
    EXPECT_FALSE(List.Get(self)->NotFound);
    List.Unlock();
    List.MarkExited(pid);
    ASSERT_TRUE(List.Add(pid, "second.exe", true));
    List.Lock(true);
    uint32_t second = List.Get(pid)->Instance;
    EXPECT_NE(first, second);
    EXPECT_STREQ(List.Instance(first)->ImagePath, L"first.exe");
    EXPECT_STREQ(List.Instance(second)->ImagePath, L"second.exe");
    EXPECT_EQ(List.Instance(0), nullptr);
    EXPECT_EQ(List.Instance(second + 1000), nullptr);
    List.Unlock();
}

// A process that can be asked is known by its command line, its token (user name and
// SID, session, integrity level) and its architecture; one that cannot keeps none.
TEST_F(ProcessListTest, ALiveProcessIsKnownByItsParametersAndToken)
{
    List.Lock(true);
    const TProcessEntry* self = List.Get(GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    ASSERT_NE(self->Details, nullptr);
    const TProcessDetails& details = *self->Details;
    ASSERT_NE(details.CommandLine, nullptr);
    EXPECT_STREQ(details.CommandLine, GetCommandLineW());
    ASSERT_NE(details.UserSid, nullptr);
    EXPECT_EQ(std::wstring(details.UserSid).rfind(L"S-1-", 0), 0u) << details.UserSid;
    ASSERT_NE(details.UserName, nullptr);
    EXPECT_NE(details.UserName[0], L'\0');
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    EXPECT_TRUE(details.Known & ProcessKnowsSession);
    EXPECT_EQ(details.SessionId, session);
    EXPECT_TRUE(details.Known & ProcessKnowsIntegrity);
    EXPECT_TRUE(details.Known & ProcessKnowsWow64);
    EXPECT_EQ(details.Wow64, 0);  // this 64-bit test program
    EXPECT_TRUE(self->ImageRead);
    EXPECT_NE(self->CreateTime, 0u);
    List.Unlock();

    uint64_t pid = UnusedPid(4000);
    ASSERT_TRUE(List.Add(pid, "gone.exe", true));
    List.Lock(true);
    EXPECT_EQ(List.Get(pid)->Details, nullptr);
    EXPECT_FALSE(List.Get(pid)->ImageRead);
    List.Unlock();
}

TEST_F(ProcessListTest, ToggleSortFlipsOrSwitchesColumn)
{
    EXPECT_EQ(List.SortColumn, 0u);
    EXPECT_EQ(List.SortAscending, 1u);
    List.ToggleSort(0);
    EXPECT_EQ(List.SortAscending, 0u);
    // Another column starts ascending again, although the sort was descending until now.
    List.ToggleSort(1);
    EXPECT_EQ(List.SortColumn, 1u);
    EXPECT_EQ(List.SortAscending, 1u);
}

TEST_F(ProcessListTest, RefreshMarksExitedProcessesAndAddsNewOnes)
{
    // A short-lived child: known while it runs, marked exited once it has ended.
    wchar_t command[MAX_PATH + 40];
    GetModuleFileNameW(nullptr, command, MAX_PATH);
    // With this switch the child prints the names of its tests and exits without running them;
    // otherwise it would run this test too and start a child of its own.
    wcscat(command, L" --gtest_list_tests");
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child = {};
    // The child starts suspended, so it cannot end before the first refresh has seen it.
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
    // The handles are closed only now: while one to the process is open, Windows does not give its
    // id to another process, so the entry checked above belongs to this child.
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
}

// Every block the table asks for passes here: the tests count the requests and make
// the large ones fail.
struct TAllocations {
    // Counts granted and refused requests alike.
    int Calls = 0;
    size_t FailFrom = SIZE_MAX;  // requests of this many bytes or more fail
    int Failed = 0;
};
TAllocations Allocations;

void* CountingAllocate(size_t bytes)
{
    ++Allocations.Calls;
    if (bytes >= Allocations.FailFrom) {
        ++Allocations.Failed;
        return nullptr;
    }
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}

class ProcessIdBoundTest : public testing::Test {
protected:
    void SetUp() override
    {
        FilterSettings.LogNewProcesses = 1;
        // Clears a failure threshold left by an earlier test before Create makes its own requests.
        Allocations = {};
        List.Create(QuerySystemProcesses, CountingAllocate);
        // Create allocates too; starting the count again leaves only the requests of the test
        // itself.
        Allocations.Calls = 0;
    }
    void TearDown() override { List.Destroy(); }

    TProcessList List{};
};

// Ids at and past the limit are what a corrupt record carries: they are refused
// before any entry is built or the slot array touched, every time.
TEST_F(ProcessIdBoundTest, RefusesIdsWindowsNeverHandsOut)
{
    LogList.TakeProcessListChanged();  // from a clear flag
    // The limit itself is refused, so it is the first id out of range. The last value does not fit
    // in 32 bits.
    for (uint64_t pid : {0x7FFFFFFCull, ProcessIdLimit, ProcessIdLimit + 4, 0xFFFFFFFCull, 0x100000004ull}) {
        SCOPED_TRACE(pid);
        for (int repeat = 0; repeat < 3; ++repeat) {
            EXPECT_FALSE(List.IsLogged(pid));
            EXPECT_FALSE(List.Add(pid, "garbage.exe", true));
            EXPECT_FALSE(List.Add(pid, L"garbage.exe", true));
        }
        EXPECT_EQ(List.MaxIndex, InitialProcessMaxIndex);
        List.Lock(true);
        EXPECT_EQ(List.Get(pid), nullptr);
        List.Unlock();
    }
    // Five ids with nine calls each have been refused by now without a single request for memory.
    EXPECT_EQ(Allocations.Calls, 0);
    EXPECT_FALSE(LogList.TakeProcessListChanged());
    EXPECT_EQ(List.LockDepth, 0u);
}

// The largest id Windows can hand out is accepted; when its slot array cannot be
// had, that id and every larger one are refused without another attempt, while
// smaller ids keep working. A refresh from the system tries again.
TEST_F(ProcessIdBoundTest, RemembersAnIdWhoseSlotsCouldNotBeAllocated)
{
    LogList.TakeProcessListChanged();  // from a clear flag
    // Entries and the array of 131072 slots needed further down stay below this size, so only the
    // array for the highest id fails.
    Allocations.FailFrom = 64 * 1024 * 1024;
    const uint64_t highest = ProcessIdLimit - 4;
    EXPECT_FALSE(List.IsLogged(highest));
    EXPECT_EQ(Allocations.Failed, 1);
    // The table remembers the id that failed, while MaxIndex still describes the old array, which
    // remains in use.
    EXPECT_EQ(List.RefusedFrom, highest);
    EXPECT_EQ(List.MaxIndex, InitialProcessMaxIndex);

    int calls = Allocations.Calls;
    for (int repeat = 0; repeat < 100; ++repeat) {
        EXPECT_FALSE(List.IsLogged(highest));
        // This id is still below ProcessIdLimit, so it is the remembered RefusedFrom that stops
        // it.
        EXPECT_FALSE(List.IsLogged(highest + 1));
        EXPECT_FALSE(List.Add(highest, "again.exe", true));
    }
    EXPECT_EQ(Allocations.Calls, calls);  // neither an entry nor a slot array
    EXPECT_FALSE(LogList.TakeProcessListChanged());

    uint64_t normal = UnusedPid(70000);
    EXPECT_TRUE(List.IsLogged(normal));
    EXPECT_TRUE(LogList.TakeProcessListChanged());
    EXPECT_EQ(List.MaxIndex, 131072u);
    EXPECT_EQ(Allocations.Failed, 1);

    Allocations.FailFrom = SIZE_MAX;
    List.Lock(true);
    List.RefreshFromSystem();
    // The refresh puts the bound back to the fixed limit, so an id refused for lack of memory may
    // be tried again.
    EXPECT_EQ(List.RefusedFrom, ProcessIdLimit);
    List.Unlock();
    EXPECT_EQ(List.LockDepth, 0u);
}

// Below the limit every id is kept, multiples of 4 or not (a driver may report any).
TEST_F(ProcessIdBoundTest, KeepsOrdinaryIds)
{
    uint64_t pid = UnusedPid(8000);
    EXPECT_TRUE(List.IsLogged(pid));
    // The neighbour needs a slot of its own. An index of pid / 4 would put 8000 and 8001 both into
    // slot 2000.
    EXPECT_TRUE(List.Add(pid + 1, "odd.exe", false));
    EXPECT_TRUE(List.Add(4097, "edge.exe", true));
    // One doubling from 4096 covers ids just above 8000 as well as 4097.
    EXPECT_EQ(List.MaxIndex, 8192u);
    List.Lock(true);
    ASSERT_NE(List.Get(pid), nullptr);
    ASSERT_NE(List.Get(pid + 1), nullptr);
    EXPECT_STREQ(List.Get(pid + 1)->ImagePath, L"odd.exe");
    EXPECT_STREQ(List.Get(4097)->ImagePath, L"edge.exe");
    List.Unlock();
    EXPECT_EQ(Allocations.Failed, 0);
}

// A burst of requests from one new process, on several reader threads at once:
// one entry, one notice, the same answer for everyone.
TEST_F(ProcessIdBoundTest, AddsAProcessOnceWhenThreadsMeetItTogether)
{
    LogList.TakeProcessListChanged();  // from a clear flag
    static TProcessList* shared;
    static uint64_t sharedPid;
    static LONG trueAnswers;
    shared = &List;
    sharedPid = UnusedPid(12000);
    trueAnswers = 0;
    // A lambda converts to the plain function pointer that CreateThread takes only if it captures
    // nothing, so the threads get their data through the statics above.
    auto reader = [](void*) -> DWORD {
        for (int i = 0; i < 50; ++i)
            if (shared->IsLogged(sharedPid))
                InterlockedIncrement(&trueAnswers);
        return 0;
    };
    HANDLE threads[4];
    for (HANDLE& thread : threads)
        thread = CreateThread(nullptr, 0, reader, nullptr, 0, nullptr);
    WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    for (HANDLE thread : threads)
        CloseHandle(thread);
    // Newcomers are logged, so all 200 answers must be true, including those given while another
    // thread is still adding the entry.
    EXPECT_EQ(trueAnswers, 4 * 50);
    EXPECT_TRUE(LogList.TakeProcessListChanged());
    EXPECT_EQ(List.LockDepth, 0u);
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

// Each record takes a block of fixed size: the structure, then room for 64 characters of name.
// FakeQuery steps by the same size, and the two must change together.
ULONG FakeBytes()
{
    return static_cast<ULONG>(Fake.Records.size() * (sizeof(SYSTEM_PROCESS_INFORMATION) + 64 * sizeof(wchar_t)));
}

LONG FakeQuery(void* buffer, ULONG bytes, ULONG* needed)
{
    ++Fake.Calls;
    *needed = FakeBytes();
    // A buffer that is too small gets no records, only the size needed, so the caller has to ask
    // again.
    if (bytes < *needed)
        return static_cast<LONG>(0xC0000004);
    auto* at = static_cast<BYTE*>(buffer);
    for (size_t i = 0; i < Fake.Records.size(); ++i) {
        auto* record = reinterpret_cast<SYSTEM_PROCESS_INFORMATION*>(at);
        auto* name = reinterpret_cast<wchar_t*>(at + sizeof(SYSTEM_PROCESS_INFORMATION));
        wcsncpy(name, Fake.Records[i].Name, 63);
        record->ImageName.Buffer = name;
        // Length is in bytes and leaves out the closing zero: first.exe has 9 characters and gives
        // 18.
        record->ImageName.Length = static_cast<USHORT>(wcslen(name) * sizeof(wchar_t));
        record->UniqueProcessId = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(Fake.Records[i].Pid));
        ULONG size = sizeof(SYSTEM_PROCESS_INFORMATION) + 64 * sizeof(wchar_t);
        // The offset counts from the start of this record, and zero marks the last one.
        record->NextEntryOffset = i + 1 < Fake.Records.size() ? size : 0;
        at += size;
    }
    return Fake.Answer;
}

TEST(ProcessListRefresh, AddsTheSystemsProcessesAfterASuccessfulQuery)
{
    uint64_t pid = UnusedPid(4000);
    Fake = {};
    // The id that must be refused stands between two good ones, so second.exe arrives only if the
    // walk goes on after a refusal.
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
    // No fixture resets the global setting for these tests, so it is restored by hand.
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
    // The buffer held a well-formed record for this id, so only a check of the status can have
    // kept it out.
    EXPECT_EQ(list.Get(pid), nullptr);
    list.Unlock();
    list.Destroy();
}

}  // namespace
