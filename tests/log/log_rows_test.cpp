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

// Sixty rows 100, 110, ... 690: the window's first row is row 10 (200). An entry that
// belongs right behind it, or equals it, is placed there; one that belongs right
// before it (between rows 9 and 10) lies outside the window and is appended.
TEST(LogRows, TheOrderWindowStartsAtTheFiftiethRowFromTheEnd)
{
    struct TCase {
        uint32_t Sequence;
        size_t Row;
    } cases[] = {
        {205, 11},
        {200, 11},
        {210, 11},
        {195, 60},
        {190, 60},
        {685, 59},
        {690, 59},
        {695, 60},
    };
    for (const TCase& c : cases) {
        TLogRows rows;
        for (uint32_t i = 0; i < 60; ++i)
            rows.Place(Entry(100 + 10 * i), true);
        EXPECT_EQ(rows.Place(Entry(c.Sequence), true), c.Row) << c.Sequence;
        EXPECT_EQ(rows.At(c.Row)->Sequence, c.Sequence);
    }
    // With exactly fifty rows the window is all of them: the first pair still counts;
    // with fifty-one it has left the window, and the second pair is the first searched.
    struct TEdge {
        size_t Rows;
        uint32_t Sequence;
        size_t Row;
    } edges[] = {
        {OrderWindowRows, 105, 1},
        {OrderWindowRows + 1, 105, OrderWindowRows + 1},
        {OrderWindowRows + 1, 115, 2},
    };
    for (const TEdge& e : edges) {
        TLogRows rows;
        for (uint32_t i = 0; i < e.Rows; ++i)
            rows.Place(Entry(100 + 10 * i), true);
        EXPECT_EQ(rows.Place(Entry(e.Sequence), true), e.Row) << e.Rows << " rows, " << e.Sequence;
    }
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

bool EvenSequence(const TLogEntry& entry, void*)
{
    return entry.Sequence % 2 == 0;
}

bool BelowLimit(const TLogEntry& entry, void* limit)
{
    return entry.Sequence < *static_cast<uint32_t*>(limit);
}

// A filtered view: rows hidden stay held in their places; new rows are shown where
// they belong; deletion takes the rows named in view; showing all restores the order.
TEST(LogRows, AFilteredViewKeepsTheHiddenRowsInTheirPlaces)
{
    TLogRows rows;
    for (uint32_t i = 0; i < 10; ++i)
        rows.Place(Entry(i * 10), true);
    ASSERT_TRUE(rows.ShowOnly(EvenSequence, nullptr));  // every row: sequences 0..90 are all even
    EXPECT_EQ(rows.Count(), 10u);
    struct TOdd {
        static bool Keep(const TLogEntry& entry, void*) { return (entry.Sequence / 10) % 2 == 1; }
    };
    ASSERT_TRUE(rows.ShowOnly(TOdd::Keep, nullptr));
    EXPECT_EQ(Sequences(rows), (std::vector<uint32_t>{10, 30, 50, 70, 90}));
    EXPECT_EQ(rows.TotalCount(), 10u);
    uint32_t limit = 60;
    ASSERT_TRUE(rows.HideMore(BelowLimit, &limit));
    EXPECT_EQ(Sequences(rows), (std::vector<uint32_t>{10, 30, 50}));

    // A new row goes to its place by sequence among all rows, and into the view at
    // the matching place: 65 sits between 60 and 70, behind every row shown.
    EXPECT_EQ(rows.Place(Entry(65), true), 3u);
    EXPECT_EQ(rows.Place(Entry(25), true), 1u);  // between 20 and 30: the view's row 1
    EXPECT_EQ(rows.Place(Entry(95), false), 5u);  // by completion: at the end
    EXPECT_EQ(Sequences(rows), (std::vector<uint32_t>{10, 25, 30, 50, 65, 95}));
    EXPECT_EQ(rows.TotalCount(), 13u);

    // Where held entries stand in the view: shown ones at their rows, hidden ones at
    // the next shown row behind them.
    std::vector<TLogEntry*> all;
    rows.ShowAll();
    for (size_t row = 0; row < rows.Count(); ++row)
        all.push_back(rows.At(row));
    EXPECT_EQ(Sequences(rows), (std::vector<uint32_t>{0, 10, 20, 25, 30, 40, 50, 60, 65, 70, 80, 90, 95}));
    struct TKeepSet {
        static bool Keep(const TLogEntry& entry, void*)
        {
            return entry.Sequence == 10 || entry.Sequence == 25 || entry.Sequence == 30 || entry.Sequence == 50 ||
                   entry.Sequence == 65 || entry.Sequence == 95;
        }
    };
    ASSERT_TRUE(rows.ShowOnly(TKeepSet::Keep, nullptr));
    TLogEntry* asked[] = {all[0], all[3], all[5], all[9], all[12]};  // 0, 25, 40, 70, 95
    TViewPlace places[5];
    rows.Locate(asked, 5, places);
    const TViewPlace expected[] = {{0, false}, {1, true}, {3, false}, {5, false}, {5, true}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(places[i].Row, expected[i].Row) << i;
        EXPECT_EQ(places[i].Shown, expected[i].Shown) << i;
    }

    // Deleting rows 1 and 3 of the view (25 and 50) frees them; the hidden rows stay.
    uint32_t generation = rows.Generation();
    TIndexList doomed{{1, 3}};
    EXPECT_EQ(rows.Delete(TIndexList::NextIndex, &doomed), 2u);
    EXPECT_EQ(Sequences(rows), (std::vector<uint32_t>{10, 30, 65, 95}));
    EXPECT_NE(rows.Generation(), generation);
    EXPECT_EQ(rows.TotalCount(), 11u);
    TIndexList last{{3}};
    EXPECT_EQ(rows.Delete(TIndexList::NextIndex, &last), 1u);
    EXPECT_EQ(Sequences(rows), (std::vector<uint32_t>{10, 30, 65}));
    rows.ShowAll();
    EXPECT_EQ(Sequences(rows), (std::vector<uint32_t>{0, 10, 20, 30, 40, 60, 65, 70, 80, 90}));

    // Clearing frees the hidden rows too and ends the filter.
    ASSERT_TRUE(rows.ShowOnly(TOdd::Keep, nullptr));
    rows.Clear();
    EXPECT_FALSE(rows.IsFiltered());
    EXPECT_EQ(rows.Count(), 0u);
    EXPECT_EQ(rows.TotalCount(), 0u);
}

// A new row judged hidden joins the rows held but not the view; one shown after it
// still finds its place in the view among the rows the search looked at.
TEST(LogRows, ANewRowCanBePlacedHidden)
{
    TLogRows rows;
    for (uint32_t sequence : {10u, 20u, 30u, 40u})
        rows.Place(Entry(sequence), true);
    // Unfiltered, every row is shown whatever the caller says.
    EXPECT_EQ(rows.Place(Entry(50), true, false), 4u);
    EXPECT_EQ(rows.Count(), 5u);
    ASSERT_TRUE(rows.ShowOnly([](const TLogEntry& entry, void*) { return entry.Sequence != 20; }, nullptr));
    EXPECT_EQ(Sequences(rows), (std::vector<uint32_t>{10, 30, 40, 50}));
    // Hidden, in sequence order among all rows.
    EXPECT_EQ(rows.Place(Entry(35), true, false), 4u);
    EXPECT_EQ(rows.TotalCount(), 6u);
    EXPECT_EQ(Sequences(rows), (std::vector<uint32_t>{10, 30, 40, 50}));
    // Shown, between two shown rows with the hidden ones around it.
    EXPECT_EQ(rows.Place(Entry(36), true), 2u);
    EXPECT_EQ(Sequences(rows), (std::vector<uint32_t>{10, 30, 36, 40, 50}));
    rows.ShowAll();
    EXPECT_EQ(Sequences(rows), (std::vector<uint32_t>{10, 20, 30, 35, 36, 40, 50}));
}

TEST(LogRows, AFilterWithoutMemoryLeavesTheViewAsItWas)
{
    TLogRows rows;
    for (uint32_t i = 0; i < 5; ++i)
        rows.Place(Entry(i), false);
    TChunkAllocator saved = EntryChunkAllocator;
    EntryChunkAllocator = CountedChunks;
    ChunksLeft = 0;
    EXPECT_FALSE(rows.ShowOnly(EvenSequence, nullptr));
    EXPECT_FALSE(rows.IsFiltered());
    EXPECT_EQ(Sequences(rows), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EntryChunkAllocator = saved;
    ASSERT_TRUE(rows.ShowOnly(EvenSequence, nullptr));
    EntryChunkAllocator = CountedChunks;
    uint32_t limit = 3;
    EXPECT_FALSE(rows.ShowOnly(BelowLimit, &limit));  // a new view needs memory too
    EXPECT_EQ(Sequences(rows), (std::vector<uint32_t>{0, 2, 4}));
    EntryChunkAllocator = saved;
}

}  // namespace

namespace {

bool KeepOdd(const TLogEntry& entry, void*)
{
    return entry.Sequence % 2 == 1;
}

bool KeepBelowSix(const TLogEntry& entry, void*)
{
    return entry.Sequence < 6;
}

// A window showing one entry apart from the list follows it through deletions and
// filtering, moving on to the next row shown when its own goes, never to a freed one.
TEST(LogRows, FollowedEntryMovesOnWhenDeletedOrHidden)
{
    TLogRows rows;
    for (uint32_t sequence = 0; sequence < 10; ++sequence)
        rows.Place(Entry(sequence), false);
    auto followed = [&] { return rows.FollowedEntry() ? static_cast<int>(rows.FollowedEntry()->Sequence) : -1; };

    rows.Follow(rows.At(4));
    uint32_t changes = rows.FollowedChanges();
    TIndexList others{{0, 7}};
    rows.Delete(TIndexList::NextIndex, &others);  // rows in front of and behind it
    EXPECT_EQ(followed(), 4);
    EXPECT_EQ(rows.FollowedChanges(), changes);

    // Deleted with its neighbours behind it and one in front: the next survivor.
    // Rows now 1 2 3 4 5 6 8 9; delete 2, 4 and 5 (rows 1, 3 and 4).
    TIndexList around{{1, 3, 4}};
    rows.Delete(TIndexList::NextIndex, &around);
    EXPECT_EQ(followed(), 6);
    EXPECT_NE(rows.FollowedChanges(), changes);

    // Hidden: the next shown row behind it (rows 1 3 6 8 9, odd kept: 1 3 9).
    ASSERT_TRUE(rows.ShowOnly(KeepOdd, nullptr));
    EXPECT_EQ(followed(), 9);
    rows.ShowAll();
    EXPECT_EQ(followed(), 9);

    // Hidden with nothing shown behind it: the last row shown.
    rows.Follow(rows.At(rows.Count() - 1));
    ASSERT_TRUE(rows.HideMore(KeepBelowSix, nullptr));
    EXPECT_EQ(followed(), 3);

    // The last row deleted: the row before it; every row deleted: none.
    TIndexList last{{1}};
    rows.Delete(TIndexList::NextIndex, &last);  // shown 1 3 -> 1
    EXPECT_EQ(followed(), 1);
    TIndexList all{{0}};
    rows.Delete(TIndexList::NextIndex, &all);
    EXPECT_EQ(rows.FollowedEntry(), nullptr);

    rows.ShowAll();
    rows.Follow(rows.At(0));
    rows.Clear();
    EXPECT_EQ(rows.FollowedEntry(), nullptr);
}

}  // namespace
