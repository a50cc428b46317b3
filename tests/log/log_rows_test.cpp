#include <gtest/gtest.h>

#include <vector>

#include "base/heap.h"
#include "log/entry_array.h"
#include "log/log_rows.h"

namespace {

TLogEntry* Entry(uint32_t sequence)
{
    TLogEntry* entry = CreateLogEntry(nullptr, 0, nullptr, 0);
    entry->Sequence = sequence;
    return entry;
}

std::vector<uint32_t> Sequences(const TLogRows& rows)
{
    std::vector<uint32_t> sequences;
    for (size_t row = 0; row < rows.Count(); ++row)
        sequences.push_back(rows.At(row)->Sequence);
    return sequences;
}

struct TIndexList {
    std::vector<size_t> Indexes;
    size_t Next = 0;
    static size_t NextIndex(void* context, size_t)
    {
        auto* list = static_cast<TIndexList*>(context);
        return list->Next < list->Indexes.size() ? list->Indexes[list->Next++] : SIZE_MAX;
    }
};

// A chunk source that fails after `Left` more chunks.
size_t ChunksLeft = 0;
void* CountedChunks(size_t bytes)
{
    if (ChunksLeft == 0)
        return nullptr;
    --ChunksLeft;
    return HeapAllocZero(bytes);
}

TEST(EntryArray, KeepsOrderAcrossChunkBoundaries)
{
    TEntryArray array;
    const size_t count = 2 * EntryChunkSlots + 10;
    std::vector<TLogEntry> entries(count + 1);
    for (size_t i = 0; i < count; ++i)
        ASSERT_TRUE(array.Append(&entries[i]));
    // An insertion just before a chunk boundary moves the rows across it.
    ASSERT_TRUE(array.Insert(EntryChunkSlots - 1, &entries[count]));
    ASSERT_EQ(array.Count(), count + 1);
    EXPECT_EQ(array.At(EntryChunkSlots - 2), &entries[EntryChunkSlots - 2]);
    EXPECT_EQ(array.At(EntryChunkSlots - 1), &entries[count]);
    EXPECT_EQ(array.At(EntryChunkSlots), &entries[EntryChunkSlots - 1]);
    EXPECT_EQ(array.At(count), &entries[count - 1]);
    EXPECT_FALSE(array.Insert(count + 2, &entries[0]));  // beyond the end

    // Every other entry dropped in one pass; the rest close up in order.
    struct TEveryOther {
        static size_t Next(void*, size_t after) { return after == SIZE_MAX ? 0 : after + 2; }
    };
    size_t dropped = array.RemoveIndexes(TEveryOther::Next, nullptr, nullptr);
    EXPECT_EQ(dropped, (count + 2) / 2);
    ASSERT_EQ(array.Count(), count + 1 - dropped);
    EXPECT_EQ(array.At(0), &entries[1]);
    EXPECT_EQ(array.At(1), &entries[3]);
    array.Clear();
    EXPECT_EQ(array.Count(), 0u);
    EXPECT_TRUE(array.Append(&entries[5]));
    EXPECT_EQ(array.At(0), &entries[5]);
}

TEST(EntryArray, RunningOutOfChunksChangesNothing)
{
    TChunkAllocator saved = EntryChunkAllocator;
    EntryChunkAllocator = CountedChunks;
    ChunksLeft = 2;  // the directory and one chunk
    {
        TEntryArray array;
        std::vector<TLogEntry> entries(EntryChunkSlots + 1);
        for (size_t i = 0; i < EntryChunkSlots; ++i)
            ASSERT_TRUE(array.Append(&entries[i]));
        EXPECT_FALSE(array.Reserve(EntryChunkSlots + 1));
        EXPECT_FALSE(array.Append(&entries[EntryChunkSlots]));
        EXPECT_FALSE(array.Insert(0, &entries[EntryChunkSlots]));
        EXPECT_EQ(array.Count(), EntryChunkSlots);
        EXPECT_EQ(array.At(0), &entries[0]);
        EXPECT_EQ(array.At(EntryChunkSlots - 1), &entries[EntryChunkSlots - 1]);
        ChunksLeft = 1;
        EXPECT_TRUE(array.Append(&entries[EntryChunkSlots]));
    }
    EntryChunkAllocator = saved;
}

TEST(LogRows, PlacesEntriesBySequenceAmongTheLastFiftyRows)
{
    struct TCase {
        std::vector<uint32_t> Arrivals;
        bool ByCall;
        std::vector<uint32_t> Expected;
    };
    const TCase cases[] = {
        {{10, 20, 30, 25, 5, 30}, true, {10, 20, 25, 30, 30, 5}},
        {{50, 10, 30}, true, {50, 10, 30}},  // two rows that bracket nothing: appended
        {{10, 30, 20, 15}, false, {10, 30, 20, 15}},  // by completion: arrival order
        {{7, 3}, true, {7, 3}},  // fewer than two rows: appended
    };
    for (const TCase& c : cases) {
        TLogRows rows;
        for (uint32_t sequence : c.Arrivals)
            EXPECT_NE(rows.Place(Entry(sequence), c.ByCall), SIZE_MAX);
        EXPECT_EQ(Sequences(rows), c.Expected);
    }
    // Sixty rows 100, 110, ... 690: 105 belongs after the first row, outside the last
    // fifty, and is appended; 605 goes between 600 and 610.
    TLogRows rows;
    for (uint32_t i = 0; i < 60; ++i)
        rows.Place(Entry(100 + 10 * i), true);
    EXPECT_EQ(rows.Place(Entry(105), true), 60u);
    EXPECT_EQ(rows.Place(Entry(605), true), 51u);
    EXPECT_EQ(rows.At(50)->Sequence, 600u);
    EXPECT_EQ(rows.At(52)->Sequence, 610u);
}

TEST(LogRows, DeleteAndClearFreeTheirEntriesAndAgeTheRows)
{
    TLogRows rows;
    for (uint32_t i = 0; i < 10; ++i)
        rows.Place(Entry(i), false);
    uint32_t generation = rows.Generation();
    struct TCase {
        std::vector<size_t> Delete;
        std::vector<uint32_t> Left;
    };
    const TCase cases[] = {
        {{0, 1}, {2, 3, 4, 5, 6, 7, 8, 9}},      // the first rows
        {{6, 7}, {2, 3, 4, 5, 6, 7}},            // the last rows
        {{0, 2, 4}, {3, 5, 7}},                  // every other row
        {{}, {3, 5, 7}},                         // nothing
    };
    for (const TCase& c : cases) {
        TIndexList list{c.Delete};
        EXPECT_EQ(rows.Delete(TIndexList::NextIndex, &list), c.Delete.size());
        EXPECT_EQ(Sequences(rows), c.Left);
        EXPECT_NE(rows.Generation(), generation);
        generation = rows.Generation();
    }
    rows.Clear();
    EXPECT_EQ(rows.Count(), 0u);
    EXPECT_NE(rows.Generation(), generation);
}

}  // namespace
