// FileTrace file events, built byte by byte, through the session's event callback into
// log entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/ftrace_events.h"
#include "capture/ingestion.h"
#include "file_event_builder.h"
#include "guarded_bytes.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/process_list.h"
#include "support/wait.h"

namespace {

// Expected Information of an entry for which no byte count was taken from the event: all 64 bits
// set, so it cannot be confused with a real count of 0.
constexpr uint64_t AllOnes = ~0ull;
const std::wstring VolumeC = L"\\Device\\HarddiskVolume1";
const std::wstring VolumeD = L"\\Device\\HarddiskVolume7";
// Whether D: is mapped: a mount makes it appear.
bool DriveDMapped = false;

// Stands in for the system's drive links when the device-name table is built. It reports the
// target's full length in bytes even if the copy was cut to the capacity, and writes no
// terminator, so a caller has to work from *bytes. False means the letter has no link, which is
// the answer for D: until DriveDMapped is set.
bool DriveLinks(wchar_t letter, wchar_t* buffer, uint32_t capacity, uint32_t* bytes)
{
    const std::wstring* target = nullptr;
    if (letter == L'C')
        target = &VolumeC;
    else if (letter == L'D' && DriveDMapped)
        target = &VolumeD;
    if (!target)
        return false;
    *bytes = static_cast<uint32_t>(target->size() * sizeof(wchar_t));
    memcpy(buffer, target->c_str(), *bytes < capacity ? *bytes : capacity);
    return true;
}

// Gives the raw UTF-16 bytes of a text. Without the terminator it serves two kinds of case:
// counted strings, whose length is stored elsewhere, and name blocks that break off inside a
// string.
TBytes Bytes(const std::wstring& text, bool terminated = true)
{
    const auto* raw = reinterpret_cast<const uint8_t*>(text.c_str());
    return TBytes(raw, raw + (text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
}

TBytes Concat(std::initializer_list<TBytes> parts)
{
    TBytes bytes;
    for (const TBytes& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

class FileTraceEvents : public testing::Test {
protected:
    void SetUp() override
    {
        // Must be cleared before Create: the table asks DriveLinks for its letters, and a D: left
        // over from another test would hide whether the mount event made it appear.
        DriveDMapped = false;
        DeviceNameMap.Create(DriveLinks);
        ProcessList.Create();
        LogList.Init();
        SetDefaultFilters();
        Pid = GetCurrentProcessId();
    }
    void TearDown() override
    {
        // TakeFirst handed these entries over to the test, so clearing the log store would not
        // free them. Entries still in the store are left to Clear.
        for (TLogEntry* entry : Taken)
            FreeLogEntry(entry);
        LogList.Clear();
        LogList.Destroy();
        // The path lists are global as well and are not part of the tables destroyed here; a list
        // left set would filter the events of the next test by path.
        SetPathLists(nullptr, nullptr);
        ProcessList.Destroy();
        DeviceNameMap.Destroy();
    }

    // An event of this process on a file of drive C.
    TFileEvent Event(int32_t operation, const wchar_t* file = L"\\dir\\a.txt")
    {
        TFileEvent event;
        event.Operation = operation;
        event.ProcessId = Pid;
        event.Sequence = 5;
        // The block holds four strings in a fixed order: an error prefix or suffix, the path, and
        // two alternatives used when the path is empty. The prefix here carries the code 00000000,
        // which means the name was obtained, so the path stays without a suffix.
        event.Names = NameBlock({L":00000000-", VolumeC + file, L"", L""});
        return event;
    }

    // Delivers the bytes as the session's callback receives them, the event data
    // ending at an inaccessible page, and takes what reached the log store.
    std::vector<TLogEntry*> Deliver(const TBytes& bytes, const GUID& guid = FileTraceSessionGuid, USHORT size = 0xFFFF)
    {
        TGuardedBytes guarded(bytes);
        EVENT_TRACE event = {};
        // 0xFFFF is this helper's mark for the real structure size. It leaves 0 free to be passed
        // as a genuine header size, which one test needs.
        event.Header.Size = size == 0xFFFF ? static_cast<USHORT>(sizeof(EVENT_TRACE)) : size;
        event.Header.Guid = guid;
        event.Header.ThreadId = 0x1234;
        event.Header.TimeStamp.QuadPart = CompletionTime;
        event.MofData = bytes.empty() ? nullptr : guarded.Data;
        event.MofLength = static_cast<ULONG>(bytes.size());
        FileTraceEventCallback(&event);
        // The callback appends to the log store before it returns, so the store can be emptied at
        // once, without waiting. An empty result therefore means the event was dropped or filtered
        // out.
        return TakeAll();
    }
    std::vector<TLogEntry*> Deliver(const TFileEvent& event) { return Deliver(BuildFileEvent(event)); }

    std::vector<TLogEntry*> TakeAll()
    {
        std::vector<TLogEntry*> entries;
        while (TLogEntry* entry = LogList.TakeFirst())
            entries.push_back(entry);
        // Each entry is noted for TearDown, so the pointers a test receives stay valid until its
        // end and must not be freed by the test itself.
        Taken.insert(Taken.end(), entries.begin(), entries.end());
        return entries;
    }

    static TBytes Extra(const TLogEntry* entry)
    {
        if (!EntryExtraData(*entry))
            return {};
        return TBytes(EntryExtraData(*entry), EntryExtraData(*entry) + entry->ExtraLength);
    }

    uint32_t Pid = 0;
    // Goes into the event header as the time stamp, in units of 100 ns. Ingestion subtracts the
    // event's issue time from it to get the duration.
    int64_t CompletionTime = 0;
    std::vector<TLogEntry*> Taken;
};


void* NoBlock(size_t)
{
    return nullptr;
}

TEST_F(FileTraceEvents, AnEventWithoutMemoryForItsEntryIsCounted)
{
    uint64_t before = LogList.Dropped();
    SetLogEntryBlockSource(NoBlock);
    std::vector<TLogEntry*> lost = Deliver(Event(0x00));
    SetLogEntryBlockSource(nullptr);
    EXPECT_TRUE(lost.empty());
    EXPECT_EQ(LogList.Dropped() - before, 1u);
    EXPECT_EQ(Deliver(Event(0x00)).size(), 1u);
    EXPECT_EQ(LogList.Dropped() - before, 1u);
}

TEST_F(FileTraceEvents, AFileEventBecomesAnEntryWithTheNotApplicableMarkers)
{
    TFileEvent event = Event(0x00);
    event.Status = 0;
    event.Minor = 0;
    event.Sequence = 0x01020304;
    event.IssueTime = 0x01D9000012345678;
    event.FileObject = 0xFFFFFA8000002000;
    // Security context at 48: its desired access 16 bytes in.
    TBytes context(24, 0);
    PutAt<uint32_t>(context, 16, 0x00120089);
    event.Parameters = ParameterBlock({48, 0x01000060, 0x00030080, 0, 0, 0}, context);
    CompletionTime = static_cast<int64_t>(event.IssueTime) + 30000;  // 3 ms
    std::vector<TLogEntry*> entries = Deliver(event);
    ASSERT_EQ(entries.size(), 1u);
    const TLogEntry* entry = entries[0];
    EXPECT_EQ(entry->Sequence, 0x01020304u);
    EXPECT_EQ(entry->Kind, 1u);
    // Entries keep the UTC time; the display converts it.
    EXPECT_EQ(entry->TimeSent.dwLowDateTime, static_cast<DWORD>(event.IssueTime));
    EXPECT_EQ(entry->TimeSent.dwHighDateTime, static_cast<DWORD>(event.IssueTime >> 32));
    EXPECT_EQ(entry->Duration, 3u);
    EXPECT_EQ(entry->ProcessId, Pid);
    EXPECT_EQ(entry->ThreadId, 0x1234u);
    EXPECT_EQ(entry->MajorFunction, 0u);
    EXPECT_EQ(entry->MinorFunction, 0u);
    EXPECT_EQ(entry->FileObject, 0xFFFFFA8000002000u);
    EXPECT_EQ(entry->Status, 0u);
    EXPECT_EQ(EntryTail(*entry).DesiredAccess, 0x00120089u);
    EXPECT_EQ(EntryTail(*entry).Transaction, 0u);
    EXPECT_EQ(entry->TopLevelIrp, 0u);
    EXPECT_EQ(entry->StackFlags, 255u);
    EXPECT_EQ(entry->Information, AllOnes);
    EXPECT_EQ(entry->IrpFlags, 0xFFFFFFFFu);
    EXPECT_EQ(entry->FileObjectFlags, 0xFFFFFFFFu);
    for (uint64_t marker : {entry->DeviceObject, entry->Irp, entry->FsContext, entry->FsContext2,
                            entry->SectionObjectPointer})
        EXPECT_EQ(marker, 0x00000000FFFFFFFFull);
    EXPECT_STREQ(entry->Path, L"C:\\dir\\a.txt");
    EXPECT_EQ(entry->ExtraLength, 0u);

}

TEST_F(FileTraceEvents, TheParametersAreKeptPerOperation)
{
    // A security context whose access mask is 0x001F01FF, at offset 48.
    TBytes context(24, 0);
    PutAt<uint32_t>(context, 16, 0x001F01FF);
    // A counted string "*.txt" at 48 whose buffer lies 16 bytes further.
    TBytes mask(16, 0);
    PutAt<uint16_t>(mask, 0, 10);
    PutAt<uint64_t>(mask, 8, 16);
    TBytes maskText = Bytes(L"*.txt", false);
    TBytes maskTail = Concat({mask, maskText});
    TBytes badMask = mask;
    PutAt<uint64_t>(badMask, 8, 0x7FFFFFFFFFFFFFF0ull);  // buffer far outside
    TBytes longMask = mask;
    PutAt<uint16_t>(longMask, 0, 12);  // one unit longer than the block holds
    TBytes tail24 = Pattern(24, 0x40);
    TBytes data2000 = Pattern(2000, 1);
    TBytes data100 = Pattern(100, 7);
    TBytes data1023 = Pattern(1023, 3);
    TBytes data1024 = Pattern(1024, 4);
    TBytes data1025 = Pattern(1025, 5);
    TBytes data40 = Pattern(40, 9);

    struct TCase {
        const char* Name;
        int32_t Operation;
        uint8_t Minor;
        TBytes Parameters;
        TBytes Data;
        uint32_t ZeroedSlots;  // bit i: slot i is 0 in the entry
        TBytes Extra;
        uint64_t Information;
        uint32_t DesiredAccess;
    } const cases[] = {
        {"create", 0x00, 0, ParameterBlock({48, 0x01000060, 3}, context), {}, 0, {}, AllOnes, 0x001F01FF},
        {"create, access past the block", 0x00, 0, ParameterBlock({40, 0x01000060, 3}), {}, 0, {}, AllOnes, 0},
        {"create, offset far outside", 0x00, 0, ParameterBlock({0xFFFFFFF8, 1}), {}, 0, {}, AllOnes, 0},
        {"read of 2000 bytes", 0x03, 0, ParameterBlock({2000, 0, 0x400}), data2000, 0,
         TBytes(data2000.begin(), data2000.begin() + 104), AllOnes, 0},
        {"read of 100 bytes", 0x03, 0, ParameterBlock({100, 0, 0x400}), data100, 0, data100, 100, 0},
        {"read without data", 0x03, 0, ParameterBlock({100}), {}, 0, {}, AllOnes, 0},
        // The amount read is kept only below 1,024 bytes.
        {"read of 1023 bytes", 0x03, 0, ParameterBlock({1023}), data1023, 0,
         TBytes(data1023.begin(), data1023.begin() + 104), 1023, 0},
        {"read of 1024 bytes", 0x03, 0, ParameterBlock({1024}), data1024, 0,
         TBytes(data1024.begin(), data1024.begin() + 104), AllOnes, 0},
        {"read of 1025 bytes", 0x03, 0, ParameterBlock({1025}), data1025, 0,
         TBytes(data1025.begin(), data1025.begin() + 104), AllOnes, 0},
        {"read of 1 byte", 0x03, 0, ParameterBlock({1}), TBytes{0x5A}, 0, TBytes{0x5A}, 1, 0},
        {"query information", 0x05, 0, ParameterBlock({40, 5}), data40, 0, data40, AllOnes, 0},
        {"query EA", 0x07, 0, ParameterBlock({16}), TBytes(data40.begin(), data40.begin() + 16), 0,
         TBytes(data40.begin(), data40.begin() + 16), AllOnes, 0},
        {"set information, buffer inside", 0x06, 0, ParameterBlock({24, 4, 0, 0, 48}, tail24), data40, 0, tail24,
         AllOnes, 0},
        {"set information, buffer at the end", 0x06, 0, ParameterBlock({24, 4, 0, 0, 72}, tail24), {}, 0, {},
         AllOnes, 0},
        {"set information, no buffer", 0x06, 0, ParameterBlock({24, 4, 0, 0, 0}, tail24), {}, 0, {}, AllOnes, 0},
        {"set volume information", 0x0B, 0, ParameterBlock({8, 4, 0xDEAD, 0xBEEF}), data40, 1u << 2, {}, AllOnes, 0},
        {"query directory with a mask", 0x0C, 1, ParameterBlock({0x1000, 48, 3}, maskTail), {}, 0,
         Concat({maskText, {0, 0}}), AllOnes, 0},
        {"query directory without a mask", 0x0C, 1, ParameterBlock({0x1000, 0, 3}, maskTail), {}, 0, {}, AllOnes, 0},
        {"query directory, mask buffer outside", 0x0C, 1, ParameterBlock({0x1000, 48, 3}, Concat({badMask, maskText})),
         {}, 0, {}, AllOnes, 0},
        {"query directory, mask longer than the block", 0x0C, 1,
         ParameterBlock({0x1000, 48, 3}, Concat({longMask, maskText})), {}, 0, {}, AllOnes, 0},
        {"query directory, mask header cut", 0x0C, 1, ParameterBlock({0x1000, 44, 3}), {}, 0, {}, AllOnes, 0},
        {"notify change directory", 0x0C, 2, ParameterBlock({0x1000, 48, 3}, maskTail), {}, 0, {}, AllOnes, 0},
        {"query quota", 0x19, 0, ParameterBlock({1, 2, 3, 4, 5, 6}), data40, (1u << 2) | (1u << 4), {}, AllOnes, 0},
        {"set quota", 0x1A, 0, ParameterBlock({1, 2, 3, 4, 5, 6}), data40, 1u << 1, {}, AllOnes, 0},
        {"network query open", -14, 0, ParameterBlock({0, 48}, tail24), {}, 0, tail24, AllOnes, 0},
        {"network query open, offset outside", -14, 0, ParameterBlock({0, 0x100}, tail24), {}, 0, {}, AllOnes, 0},
        {"write keeps no data", 0x04, 0, ParameterBlock({40, 0, 0x200}), data40, 0, {}, AllOnes, 0},
        {"a short parameter block", 0x0A, 0, TBytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}, 0, {}, AllOnes, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFileEvent event = Event(c.Operation);
        event.Minor = c.Minor;
        event.Parameters = c.Parameters;
        event.Data = c.Data;
        std::vector<TLogEntry*> entries = Deliver(event);
        ASSERT_EQ(entries.size(), 1u);
        const TLogEntry* entry = entries[0];
        EXPECT_EQ(entry->MajorFunction, static_cast<uint8_t>(c.Operation));
        EXPECT_EQ(entry->MinorFunction, c.Minor);
        uint64_t slots[6] = {};
        memcpy(slots, c.Parameters.data(), c.Parameters.size() < 48 ? c.Parameters.size() : 48);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(EntryParameter(*entry, static_cast<size_t>(i)), (c.ZeroedSlots >> i) & 1 ? 0 : slots[i]) << "slot " << i;
        EXPECT_EQ(Extra(entry), c.Extra);
        EXPECT_EQ(entry->Information, c.Information);
        EXPECT_EQ(EntryTail(*entry).DesiredAccess, c.DesiredAccess);
        EXPECT_STREQ(entry->Path, L"C:\\dir\\a.txt");
    }
}

TEST_F(FileTraceEvents, TheNameBlockGivesThePathAndItsSuffix)
{
    const std::wstring file = VolumeC + L"\\a.txt";
    // In a first string that begins with ':', ten characters (':', eight digits, '-') come before
    // the error's text; any other first string is appended to the path as it is. An empty path
    // falls back to the third string after a ':' prefix, and otherwise to the fourth, then the
    // third. A string without its terminator counts as empty.
    struct TCase {
        const char* Name;
        TBytes Names;
        std::wstring Path;
    } const cases[] = {
        {"no error", NameBlock({L":00000000-", file, L"", L""}), file},
        {"an error", NameBlock({L":C0000034-NOT_FOUND", file, L"", L""}), file + L"[-=Error NOT_FOUND getting name=-]"},
        {"a plain first string", NameBlock({L"x", file, L"", L""}), file + L"x"},
        {"':' and an empty B take C", NameBlock({L":C0000034-X", L"", file, L"", L""}),
         file + L"[-=Error X getting name=-]"},
        {"':' and an empty B with nothing after", NameBlock({L":00000000-", L""}), L""},
        {"an empty path takes R", NameBlock({L"a", L"", L"q", L"r"}), L"ra"},
        {"R equal to A adds nothing", NameBlock({L"same", L"", L"q", L"same"}), L"same"},
        {"empty path and R take Q", NameBlock({L"a", L"", L"q", L""}), L"qa"},
        {"an error of exactly ten characters", NameBlock({L":C0000034-", file}), file + L"[-=Error  getting name=-]"},
        {"an error shorter than ten characters", NameBlock({L":C0000034", file}), file + L"[-=Error  getting name=-]"},
        {"B without its terminator", Concat({NameBlock({L"x"}), Bytes(file, false)}), L"x"},
        {"A without its terminator", Bytes(L"abc", false), L""},
        {"an odd byte at the end", Concat({NameBlock({L"x", file}), TBytes{0x41}}), file + L"x"},
        {"no name block", {}, L""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The block ends at an inaccessible page, so a search for a terminator that runs past the
        // given size faults at once instead of finding a zero by chance.
        TGuardedBytes names(c.Names);
        wchar_t path[300];
        size_t units = BuildPathFromNames(names.Data, static_cast<uint32_t>(names.Size), path, 300);
        EXPECT_EQ(std::wstring(path), c.Path);
        // The result counts characters without the terminator, so a caller can compare it with its
        // capacity to see whether the path was cut.
        EXPECT_EQ(units, c.Path.size());
    }
    // A buffer too small gets what fits, terminated, and the full length.
    TBytes names = NameBlock({L":C0000034-NOT_FOUND", file});
    wchar_t small[8];
    // The suffix is 34 characters long: 9 for "[-=Error ", 9 for NOT_FOUND and 16 for " getting
    // name=-]". The eight-unit buffer takes 7 characters and the terminator.
    EXPECT_EQ(BuildPathFromNames(names.data(), static_cast<uint32_t>(names.size()), small, 8),
              file.size() + 34);
    EXPECT_EQ(std::wstring(small), file.substr(0, 7));
}

TEST_F(FileTraceEvents, TheEntryHoldsThePathWithItsSuffixInItsDriveForm)
{
    TFileEvent event = Event(0x05);
    event.Names = NameBlock({L":C0000034-NOT_FOUND", VolumeC + L"\\x", L"", L""});
    std::vector<TLogEntry*> entries = Deliver(event);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0]->Path, L"C:\\x[-=Error NOT_FOUND getting name=-]");
    // A path longer than the stack's room is built on the heap.
    std::wstring longFile = L"\\" + std::wstring(3000, L'n');
    event.Names = NameBlock({L"!", VolumeC + longFile, L"", L""});
    entries = Deliver(event);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(std::wstring(entries[0]->Path), L"C:" + longFile + L"!");
    // Around the stack's room of 1,024 units (its terminator included): whole each time.
    for (size_t units : {1022u, 1023u, 1024u, 1025u}) {
        std::wstring file = L"\\" + std::wstring(units - VolumeC.size() - 2, L'm');
        event.Names = NameBlock({L"!", VolumeC + file, L"", L""});
        entries = Deliver(event);
        ASSERT_EQ(entries.size(), 1u) << units;
        EXPECT_EQ(std::wstring(entries[0]->Path), L"C:" + file + L"!") << units;
    }
}

TEST_F(FileTraceEvents, AMountRefreshesTheDeviceNamesBeforeItIsFiltered)
{
    // The mount itself is filtered out (IRP_MJ_VOLUME_MOUNT, code -19)...
    FilterSettings.IrpFilter2 &= ~(1u << 19);
    DriveDMapped = true;
    TFileEvent mount = Event(-19);
    // The stored byte is -19 + 22 = 3, the same number as the operation code of a read. Testing
    // the raw byte against an operation code would mix the two up; a read is stored as 25.
    EXPECT_EQ(BuildFileEvent(mount)[FileEventOperation], 3);
    mount.Names = NameBlock({L":00000000-", VolumeD, L"", L""});
    EXPECT_TRUE(Deliver(mount).empty());
    // ...but D: is known from then on.
    TFileEvent read = Event(0x03);
    read.Names = NameBlock({L":00000000-", VolumeD + L"\\b.txt", L"", L""});
    std::vector<TLogEntry*> entries = Deliver(read);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0]->Path, L"D:\\b.txt");
    // A mount that passes carries its code as its byte.
    FilterSettings.IrpFilter2 = 0xFFFFFFFF;
    entries = Deliver(mount);
    ASSERT_EQ(entries.size(), 1u);
    // The low byte of -19 is 256 - 19 = 237, or 0xED.
    EXPECT_EQ(entries[0]->MajorFunction, 0xEDu);
    EXPECT_STREQ(entries[0]->Path, L"D:");
}

TEST_F(FileTraceEvents, AFastIoEventIsOfTheSecondKindWithAnIrpCode)
{
    TFileEvent event = Event(0x03);
    event.FastIo = 1;
    std::vector<TLogEntry*> entries = Deliver(event);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->Kind, 2u);
    EXPECT_EQ(entries[0]->MajorFunction, 3u);
    // The kind decides which switch applies: with fast I/O off, the same request is dropped as
    // kind 2 and accepted again below once its FastIo byte is 0.
    FilterSettings.IncludeFastIo = 0;
    EXPECT_TRUE(Deliver(event).empty());
    event.FastIo = 0;
    EXPECT_EQ(Deliver(event).size(), 1u);
}

// Ingests on a thread of its own; true when it returned within the limit.
struct TIngestJob {
    TBytes Event;
    bool Appended;
};

DWORD WINAPI IngestJob(void* parameter)
{
    auto* job = static_cast<TIngestJob*>(parameter);
    // Calls ingestion directly, without the session's callback, so that its return value shows
    // whether the event was appended.
    job->Appended = IngestFileEvent(job->Event.data(), static_cast<uint32_t>(job->Event.size()), 1, 0);
    return 0;
}

TEST_F(FileTraceEvents, TheCheapFiltersRejectBeforeThePathIsBuilt)
{
    // While another thread holds the device-name table, path work would wait for it.
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct THolder {
        HANDLE Held;
        HANDLE Release;
    } holder = {held, release};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* parameter) -> DWORD {
            auto* h = static_cast<THolder*>(parameter);
            // Held until Release is signalled. Any conversion of a device path to its drive form
            // blocks on this lock, which turns too early path work into a wait the test can see.
            DeviceNameMap.Lock();
            SetEvent(h->Held);
            WaitForSingleObject(h->Release, INFINITE);
            DeviceNameMap.Unlock();
            return 0;
        },
        &holder, 0, nullptr);
    // The cases may start only once the lock is surely taken; otherwise they could pass while the
    // table was still free.
    ASSERT_EQ(WaitForSingleObject(held, WaitLimitMs), WAIT_OBJECT_0);

    uint64_t stranger = 0x7F00;  // a process the table does not know yet
    ProcessList.Add(Pid + 4, L"quiet.exe", false);
    // Each row lets the event pass all filters but one. Clearing bit 3 of IrpFilter1, for example,
    // rejects operation 3, the read used in every row.
    struct TCase {
        const char* Name;
        uint32_t IrpFilter1;
        uint32_t IncludeIrps;
        uint32_t StatusFilter;
        uint32_t Status;
        uint64_t ProcessId;
    } const cases[] = {
        {"request code", ~(1u << 3), 1, 0xFFFFFFFF, 0, Pid},
        {"request kind", 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, Pid},
        {"status", 0xFFFFFFFF, 1, ~StatusBitNameNotFound, 0xC0000034, stranger},
        {"process", 0xFFFFFFFF, 1, 0xFFFFFFFF, 0, Pid + 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FilterSettings.IrpFilter1 = c.IrpFilter1;
        FilterSettings.IncludeIrps = c.IncludeIrps;
        FilterSettings.StatusFilter = c.StatusFilter;
        TFileEvent event = Event(0x03);
        event.Status = c.Status;
        event.ProcessId = static_cast<uint32_t>(c.ProcessId);
        // Appended starts as true, so the false expected below can only come from the call itself.
        TIngestJob job = {BuildFileEvent(event), true};
        HANDLE worker = CreateThread(nullptr, 0, IngestJob, &job, 0, nullptr);
        EXPECT_EQ(WaitForSingleObject(worker, WaitLimitMs), WAIT_OBJECT_0) << "waited for the path's lock";
        CloseHandle(worker);
        EXPECT_FALSE(job.Appended);
    }
    // The status test came before the process table learnt of the stranger.
    EXPECT_EQ(ProcessList.Get(stranger), nullptr);

    // The holder uses both events and a structure on this stack, so it has to finish before the
    // handles are closed.
    SetEvent(release);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(held);
    CloseHandle(release);
    SetDefaultFilters();
    // With the table free, the same read passes every filter.
    EXPECT_EQ(Deliver(Event(0x03)).size(), 1u);
    // The path filter comes last, on the drive form.
    SetPathLists(L"D:\\*\0", nullptr);
    EXPECT_TRUE(Deliver(Event(0x03)).empty());
    SetPathLists(L"C:\\dir\\*\0", L"*.txt\0");
    EXPECT_TRUE(Deliver(Event(0x03)).empty());
    SetPathLists(L"C:\\dir\\*\0", nullptr);
    EXPECT_EQ(Deliver(Event(0x03)).size(), 1u);
}

TEST_F(FileTraceEvents, MalformedEventsAreDroppedWithoutAReadOutsideThem)
{
    TFileEvent good = Event(0x0C);
    good.Minor = 1;
    good.Parameters = ParameterBlock({0, 0, 3});
    good.Data = Pattern(16);
    good.Part0 = Pattern(8);
    good.Part3 = Pattern(4);
    TBytes whole = BuildFileEvent(good);
    ASSERT_EQ(Deliver(whole).size(), 1u);
    uint32_t names = static_cast<uint32_t>(good.Names.size());
    uint32_t room = 48 + 16 + 8 + 4 + names;  // bytes behind the fixed part

    // The first four rows overshoot the room by exactly one byte; for the parameters, 8 + (room -
    // 7) = room + 1. The wrapping rows look small in 32 bits: 0x80000000 twice plus 8 gives 8, and
    // 0xFFFFFFF0 + 0x20 gives 0x10. The lengths must be checked without letting their sum wrap.
    struct TCase {
        const char* Name;
        uint32_t Lengths[4];
    } const cases[] = {
        {"part 0 past the end", {room + 1, 0, 0, 0}},
        {"parameters past the end", {8, room - 7, 0, 0}},
        {"data past the end", {8, 48, room - 55, 0}},
        {"part 3 past the end", {8, 48, 16, room - 71}},
        {"a sum that wraps to a small value", {0x80000000, 0x80000000, 8, 0}},
        {"a sum that wraps past 32 bits", {0xFFFFFFF0, 0x20, 0, 0}},
        {"every length at its largest", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFileEvent event = good;
        // Only the four length fields change; the parts' bytes stay as they were, so each row
        // claims more than the event really holds.
        event.UseLengths = true;
        memcpy(event.Lengths, c.Lengths, sizeof(c.Lengths));
        EXPECT_TRUE(Deliver(BuildFileEvent(event)).empty());
    }
    // Every cut of the event: dropped while its parts do not fit, taken with a
    // shorter name block once they do, and never read past its own end.
    size_t partsEnd = FileEventFixedBytes + 8 + 48 + 16 + 4;
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        TBytes part(whole.begin(), whole.begin() + cut);
        EXPECT_EQ(Deliver(part).size(), cut >= partsEnd ? 1u : 0u) << cut;
    }
    // Lengths that fit exactly leave an empty name block: an empty path.
    TFileEvent exact = good;
    exact.Names.clear();
    std::vector<TLogEntry*> entries = Deliver(exact);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0]->Path, L"");
}

TEST_F(FileTraceEvents, TheCallbackIgnoresEmptyForeignAndUncapturedEvents)
{
    TBytes event = BuildFileEvent(Event(0x03));
    const GUID other = {0xF681E6CC, 0xEC6C, 0x4EE9, {0x90, 0xA6, 0xC0, 0xC4, 0xE8, 0x32, 0x76, 0xC3}};
    EXPECT_TRUE(Deliver(event, other).empty());
    EXPECT_TRUE(Deliver(event, FileTraceSessionGuid, 0).empty());
    EXPECT_TRUE(Deliver(TBytes{}).empty());
    FilterSettings.CaptureEvents = 0;
    EXPECT_TRUE(Deliver(event).empty());
    FilterSettings.CaptureEvents = 1;
    // The very same bytes are accepted once capturing is on again, so the refusals above came from
    // the session identifier, the header size, the missing data and the switch.
    EXPECT_EQ(Deliver(event).size(), 1u);
}

}  // namespace
