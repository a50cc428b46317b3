#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log/log_entry.h"

namespace {

TEST(LogEntry, WithoutExtraDataThePathFollowsTheFixedFields)
{
    // A path no entry of this thread held before: it is copied behind the fields.
    TLogEntry* entry = CreateLogEntry(nullptr, 0, L"C:\\a.txt", 8);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ExtraLength, 0u);
    EXPECT_EQ(EntryExtraData(*entry), nullptr);
    EXPECT_EQ(reinterpret_cast<BYTE*>(entry->Path), reinterpret_cast<BYTE*>(entry) + sizeof(TLogEntry));
    EXPECT_STREQ(entry->Path, L"C:\\a.txt");
    // Zero-filled, with the spare room behind the path.
    EXPECT_EQ(entry->Status, 0u);
    for (size_t i = 8; i < 8 + PathSpareUnits; ++i)
        EXPECT_EQ(entry->Path[i], L'\0');
    FreeLogEntry(entry);
}

TEST(LogEntry, AnEmptyPathIsAValidEmptyText)
{
    // A null path of length 0 is treated like an empty one, so readers of Path need no null check.
    for (const wchar_t* path : {static_cast<const wchar_t*>(nullptr), L""}) {
        TLogEntry* entry = CreateLogEntry(nullptr, 0, path, 0);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->Path, nullptr);
        EXPECT_STREQ(entry->Path, L"");
        FreeLogEntry(entry);
    }
}

TEST(LogEntry, ExtraDataIsCopiedAndClampedToARecordsCapacity)
{
    BYTE extra[300];
    for (int i = 0; i < 300; ++i)
        extra[i] = static_cast<BYTE>(i + 1);
    struct TCase {
        uint32_t Length;
        uint32_t Kept;
    } cases[] = {{1, 1}, {7, 7}, {104, 104}, {105, 104}, {300, 104}, {0xFFFFFFFF, 104}};
    for (const TCase& c : cases) {
        // A path of its own each time: a repeated one would be shared, not copied.
        std::wstring path = L"x" + std::to_wstring(c.Length);
        TLogEntry* entry = CreateLogEntry(extra, c.Length, path.c_str(), path.size());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->ExtraLength, c.Kept);
        EXPECT_EQ(EntryExtraData(*entry), reinterpret_cast<BYTE*>(entry) + sizeof(TLogEntry));
        EXPECT_EQ(memcmp(EntryExtraData(*entry), extra, c.Kept), 0);
        EXPECT_EQ(EntryExtraData(*entry)[c.Kept], 0);  // two zero bytes follow the data
        EXPECT_EQ(EntryExtraData(*entry)[c.Kept + 1], 0);
        EXPECT_GE(reinterpret_cast<BYTE*>(entry->Path), EntryExtraData(*entry) + c.Kept + 2);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(entry->Path) % sizeof(wchar_t), 0u);
        EXPECT_STREQ(entry->Path, path.c_str());
        FreeLogEntry(entry);
    }
}

TEST(LogEntry, RefusesPathLengthsThatCouldOverflowTheBlockSize)
{
    // SIZE_MAX / 2 units take SIZE_MAX - 1 bytes, so adding the fixed fields would wrap to a tiny
    // block. The length must be refused before the one-unit text is read.
    EXPECT_EQ(CreateLogEntry(nullptr, 0, L"x", SIZE_MAX / 2), nullptr);
    EXPECT_EQ(CreateLogEntry(nullptr, 0, L"x", SIZE_MAX), nullptr);
}

TEST(LogEntry, DurationIsWholeMillisecondsOfALaterCompletion)
{
    // There are 10000 time units to a millisecond, and the division rounds down: 9999 units give
    // 0, 10000 give 1. A completion before the issue gives 0 instead of a huge unsigned
    // difference.
    struct TCase {
        uint64_t Issue;
        uint64_t Completion;
        uint32_t Milliseconds;
    } cases[] = {
        {1000, 1000, 0},
        {1000, 999, 0},
        {1000, 10999, 0},
        {1000, 11000, 1},
        {0, 123456789, 12345},
        {0, 10000ull * 0x100000005ull, 5},  // truncated to 32 bits
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ComputeDuration(c.Issue, c.Completion), c.Milliseconds) << c.Issue << " " << c.Completion;
}

// Entries keep the UTC time of capture; what the user reads is local time. CTest runs
// this suite nine hours east of UTC (TZ=JST-9), so that the two differ.
TEST(LogEntry, KeepsUtcAndGivesLocalTime)
{
    TLogEntry entry{};
    SYSTEMTIME utcParts = {2026, 3, 0, 14, 4, 45, 12, 345};
    ASSERT_TRUE(SystemTimeToFileTime(&utcParts, &entry.TimeSent));
    FILETIME local = LocalTimeSent(entry);
    SYSTEMTIME localParts{};
    ASSERT_TRUE(FileTimeToSystemTime(&local, &localParts));
    EXPECT_EQ(localParts.wDay, 14);
    EXPECT_EQ(localParts.wHour, 13);
    EXPECT_EQ(localParts.wMinute, 45);
    EXPECT_EQ(localParts.wMilliseconds, 345);
    FILETIME back = UtcFromLocalTime(local);
    EXPECT_EQ(back.dwLowDateTime, entry.TimeSent.dwLowDateTime);
    EXPECT_EQ(back.dwHighDateTime, entry.TimeSent.dwHighDateTime);
}

// Busy heap blocks of at least `bytes`.
int BusyBlocksOfAtLeast(size_t bytes)
{
    int count = 0;
    HANDLE heap = GetProcessHeap();
    // Keeps other threads from changing the heap in the middle of the walk.
    HeapLock(heap);
    // A zeroed entry makes HeapWalk start at the first block; it returns false once there are no
    // more.
    PROCESS_HEAP_ENTRY walk{};
    while (HeapWalk(heap, &walk))
        if ((walk.wFlags & PROCESS_HEAP_ENTRY_BUSY) && walk.cbData >= bytes)
            ++count;
    HeapUnlock(heap);
    return count;
}

// A path a block holds already is shared by the entries that follow, also when the
// first of them is gone; another path, or one already known in another block, is copied.
TEST(LogEntryBatch, RepeatedPathsAreHeldOnce)
{
    TLogEntryBatch batch;
    TLogEntry* first = batch.Create(nullptr, 0, L"C:\\dir\\same.txt", 15);
    uint8_t extra[3] = {1, 2, 3};
    TLogEntry* second = batch.Create(extra, 3, L"C:\\dir\\same.txt", 15);
    TLogEntry* other = batch.Create(nullptr, 0, L"C:\\dir\\same.txu", 15);
    TLogEntry* shorter = batch.Create(nullptr, 0, L"C:\\dir\\same.tx", 14);
    ASSERT_TRUE(first && second && other && shorter);
    EXPECT_EQ(reinterpret_cast<BYTE*>(first->Path), reinterpret_cast<BYTE*>(first) + sizeof(TLogEntry));
    EXPECT_EQ(second->Path, first->Path);
    EXPECT_EQ(EntryExtraData(*second)[2], 3);
    EXPECT_EQ(reinterpret_cast<BYTE*>(other->Path), reinterpret_cast<BYTE*>(other) + sizeof(TLogEntry));
    EXPECT_STREQ(other->Path, L"C:\\dir\\same.txu");
    EXPECT_STREQ(shorter->Path, L"C:\\dir\\same.tx");
    // The shared text: no wider than the fields and extra data of the entry it saves.
    EXPECT_LE(reinterpret_cast<BYTE*>(other) - reinterpret_cast<BYTE*>(second), 8 + sizeof(TLogEntry) + 8);
    FreeLogEntry(first);
    EXPECT_STREQ(second->Path, L"C:\\dir\\same.txt");
    for (TLogEntry* entry : {second, other, shorter})
        FreeLogEntry(entry);
}

// Entries made on a thread live on after the thread; the block goes with the last.
TEST(LogEntry, EntriesOutliveTheThreadThatMadeThem)
{
    const int before = BusyBlocksOfAtLeast(size_t{1} << 20);
    std::vector<TLogEntry*> entries;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* parameter) -> DWORD {
            auto& made = *static_cast<std::vector<TLogEntry*>*>(parameter);
            for (int i = 0; i < 100; ++i)
                made.push_back(CreateLogEntry(nullptr, 0, L"C:\\thread.txt", 13));
            return 0;
        },
        &entries, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    ASSERT_EQ(entries.size(), 100u);
    EXPECT_EQ(BusyBlocksOfAtLeast(size_t{1} << 20), before + 1);
    for (TLogEntry* entry : entries) {
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->Path, L"C:\\thread.txt");
        FreeLogEntry(entry);
    }
    EXPECT_EQ(BusyBlocksOfAtLeast(size_t{1} << 20), before);
}

// Entries a batch lays out together: each whole and apart from its neighbours, each
// freed on its own, the shared memory returned with the last of them.
TEST(LogEntryBatch, EntriesShareBlocksYetLiveAndDieAlone)
{
    const int before = BusyBlocksOfAtLeast(size_t{1} << 20);
    std::vector<TLogEntry*> entries;
    {
        TLogEntryBatch batch;
        uint8_t extra[MaxExtraLength];
        for (uint32_t i = 0; i < MaxExtraLength; ++i)
            extra[i] = static_cast<uint8_t>(i * 7);
        for (int i = 0; i < 6000; ++i) {
            std::wstring path = L"C:\\batch\\" + std::wstring(static_cast<size_t>(i % 97), L'x') + std::to_wstring(i);
            uint32_t extraLength = static_cast<uint32_t>(i % 3 == 0 ? 0 : 1 + i % MaxExtraLength);
            TLogEntry* entry = batch.Create(extra, extraLength, path.c_str(), path.size());
            ASSERT_NE(entry, nullptr);
            entry->Number = static_cast<uint32_t>(i);
            entry->Status = 0xC0000000u + static_cast<uint32_t>(i);
            entries.push_back(entry);
        }
        // A path too long for a shared block gets a block of its own.
        std::wstring longPath(600000, L'L');
        TLogEntry* alone = batch.Create(nullptr, 0, longPath.c_str(), longPath.size());
        ASSERT_NE(alone, nullptr);
        EXPECT_EQ(alone->BlockOffset, 0u);
        EXPECT_EQ(wcslen(alone->Path), longPath.size());
        FreeLogEntry(alone);
    }
    EXPECT_GT(BusyBlocksOfAtLeast(size_t{1} << 20), before);
    // Every other entry goes; the rest are untouched, zero-filled where nothing was written.
    for (size_t i = 0; i < entries.size(); i += 2)
        FreeLogEntry(entries[i]);
    for (size_t i = 1; i < entries.size(); i += 2) {
        const TLogEntry* entry = entries[i];
        std::wstring path = L"C:\\batch\\" + std::wstring(i % 97, L'x') + std::to_wstring(i);
        ASSERT_STREQ(entry->Path, path.c_str()) << i;
        for (size_t spare = 0; spare < PathSpareUnits; ++spare)
            ASSERT_EQ(entry->Path[path.size() + spare], L'\0') << i;
        ASSERT_EQ(entry->Number, i);
        ASSERT_EQ(entry->Status, 0xC0000000u + i);
        ASSERT_EQ(entry->Irp, 0u);
        uint32_t extraLength = static_cast<uint32_t>(i % 3 == 0 ? 0 : 1 + i % MaxExtraLength);
        ASSERT_EQ(entry->ExtraLength, extraLength);
        for (uint32_t b = 0; b < extraLength; ++b)
            ASSERT_EQ(EntryExtraData(*entry)[b], static_cast<uint8_t>(b * 7)) << i;
        ASSERT_EQ(reinterpret_cast<uintptr_t>(entry) % 8, 0u);
    }
    for (size_t i = 1; i < entries.size(); i += 2)
        FreeLogEntry(entries[i]);
    EXPECT_EQ(BusyBlocksOfAtLeast(size_t{1} << 20), before);
}

}  // namespace
