#include <gtest/gtest.h>
#include <windows.h>

#include "log/log_list.h"

namespace {

class LogListTest : public testing::Test {
protected:
    void SetUp() override { List.Init(); }
    void TearDown() override
    {
        List.Clear();
        List.Destroy();
    }

    static TLogEntry* NewEntry(uint32_t sequence)
    {
        TLogEntry* entry = CreateLogEntry(nullptr, 0, L"p", 1);
        entry->Sequence = sequence;
        return entry;
    }

    TLogList List{};
};

TEST_F(LogListTest, TakeFirstOnAnEmptyQueueReturnsNone)
{
    EXPECT_EQ(List.TakeFirst(), nullptr);
    EXPECT_EQ(List.TakeFirst(), nullptr);
    EXPECT_EQ(List.First, nullptr);
    EXPECT_EQ(List.Newest, nullptr);
}

TEST_F(LogListTest, EntriesLeaveInTheOrderTheyCame)
{
    for (uint32_t i = 1; i <= 5; ++i)
        List.Append(NewEntry(i));
    for (uint32_t i = 1; i <= 3; ++i) {
        TLogEntry* entry = List.TakeFirst();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->Sequence, i);
        FreeLogEntry(entry);
    }
    List.Append(NewEntry(6));
    for (uint32_t i = 4; i <= 6; ++i) {
        TLogEntry* entry = List.TakeFirst();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->Sequence, i);
        FreeLogEntry(entry);
    }
    EXPECT_EQ(List.TakeFirst(), nullptr);
}

struct TWriter {
    TLogList* List;
    uint32_t Tag;
    HANDLE Start;
};

DWORD WINAPI AppendMany(void* parameter)
{
    auto* writer = static_cast<TWriter*>(parameter);
    WaitForSingleObject(writer->Start, INFINITE);
    for (uint32_t i = 0; i < 20000; ++i) {
        TLogEntry* entry = CreateLogEntry(nullptr, 0, L"p", 1);
        // The tag fills the top four bits and i the low 28, so one number names both writer and
        // position: 0x20000005 is the sixth entry of the second writer.
        entry->Sequence = writer->Tag | i;
        writer->List->Append(entry);
    }
    return 0;
}

TEST_F(LogListTest, ConcurrentWritersKeepTheirOwnOrderWhileTheReaderTakes)
{
    // Manual reset, so that one SetEvent releases both writers; an auto-reset event would let a
    // single one through.
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    TWriter writers[2] = {{&List, 0x10000000, start}, {&List, 0x20000000, start}};
    HANDLE threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = CreateThread(nullptr, 0, AppendMany, &writers[i], 0, nullptr);
    SetEvent(start);

    uint32_t next[2] = {0, 0};
    uint32_t taken = 0;
    bool inOrder = true;
    while (taken < 40000) {
        TLogEntry* entry = List.TakeFirst();
        // Empty only means that the writers are behind; the loop ends by count.
        if (!entry) {
            SwitchToThread();
            continue;
        }
        // Tag 0x10000000 gives 0 and 0x20000000 gives 1. A tag of zero wraps to a huge value,
        // which the test against 2 keeps away from next.
        uint32_t writer = (entry->Sequence >> 28) - 1;
        inOrder = inOrder && writer < 2 && (entry->Sequence & 0xFFFFFFF) == next[writer];
        if (writer < 2)
            ++next[writer];
        FreeLogEntry(entry);
        ++taken;
    }
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(next[0], 20000u);
    EXPECT_EQ(next[1], 20000u);
    EXPECT_EQ(List.TakeFirst(), nullptr);
    CloseHandle(threads[0]);
    CloseHandle(threads[1]);
    CloseHandle(start);
}

TEST_F(LogListTest, ClearEmptiesTheQueue)
{
    List.Clear();  // empty: nothing to do
    for (uint32_t i = 1; i <= 3; ++i)
        List.Append(NewEntry(i));
    List.Clear();
    EXPECT_EQ(List.TakeFirst(), nullptr);
    List.Append(NewEntry(9));
    TLogEntry* entry = List.TakeFirst();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Sequence, 9u);
    FreeLogEntry(entry);
}

TEST_F(LogListTest, ProcessListChangeIsReportedOnce)
{
    EXPECT_FALSE(List.TakeProcessListChanged());
    List.MarkProcessListChanged();
    List.MarkProcessListChanged();
    EXPECT_TRUE(List.TakeProcessListChanged());
    EXPECT_FALSE(List.TakeProcessListChanged());
}

}  // namespace
