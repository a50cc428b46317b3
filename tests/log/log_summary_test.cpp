#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "log/activity_slices.h"
#include "log/filter_settings.h"
#include "log/log_rows.h"
#include "log/log_summary.h"
#include "log/request_facts.h"

namespace {

constexpr uint64_t NoInformation = ~0ull;
constexpr uint32_t StatusNotFound = 0xC0000034;
constexpr uint32_t StatusBufferOverflow = 0x80000005;
// 2027-01-03 00:00:00 in FILETIME units; a whole hour, so slices align with it.
constexpr uint64_t Base = 133801632000000000ull;
constexpr uint64_t Ms = TicksPerMillisecond;

struct TRow {
    const wchar_t* Path;
    uint32_t Kind;
    uint32_t Major;
    uint64_t Length;  // Parameters[0] for IRPs, FastIoLength for Fast I/O
    uint64_t Information;
    uint32_t Status;
    uint32_t Duration;
    uint64_t Pid;
    int64_t TimeMs;  // from Base
};

TLogEntry* MakeEntry(const TRow& row, uint32_t sequence)
{
    TLogEntry* entry = CreateLogEntry(nullptr, 0, row.Path, wcslen(row.Path));
    entry->Sequence = sequence;
    entry->Kind = row.Kind;
    entry->MajorFunction = row.Major;
    entry->Parameters[0] = row.Kind == KindIrp ? row.Length : 0;
    EditEntryTail(entry)->FastIoLength = row.Kind == KindFastIo ? static_cast<uint32_t>(row.Length) : 0;
    entry->Information = row.Information;
    entry->Status = row.Status;
    entry->Duration = row.Duration;
    entry->ProcessId = row.Pid;
    uint64_t time = Base + static_cast<uint64_t>(row.TimeMs * static_cast<int64_t>(Ms));
    entry->TimeSent.dwLowDateTime = static_cast<DWORD>(time);
    entry->TimeSent.dwHighDateTime = static_cast<DWORD>(time >> 32);
    return entry;
}

// The fixture: three files of two processes, with every kind of request.
const TRow Fixture[] = {
    {L"C:\\data\\a.txt", KindIrp, 0x00, 0, 1, 0, 3, 100, 0},                       // open
    {L"C:\\data\\a.txt", KindIrp, 0x03, 4096, 100, 0, 7, 100, 5},                  // read 4096, got 100
    {L"C:\\DATA\\A.TXT", KindIrp, 0x03, 512, 9999, 0, 1, 200, 12},                 // result above length
    {L"C:\\data\\a.txt", KindIrp, 0x04, 300, 300, 0, 2, 100, 30},                  // write
    {L"C:\\data\\a.txt", KindIrp, 0x03, 4096, 0, StatusNotFound, 20, 100, 31},     // failed read
    {L"C:\\data\\b.log", KindIrp, 0x00, 0, 0, StatusNotFound, 0, 200, 1500},       // failed open
    {L"C:\\data\\b.log", KindIrp, 0x12, 0, 0, 0, 4, 200, 1600},                    // close: other
    {L"C:\\data\\b.log", KindIrp, 0x04, 64, NoInformation, StatusMarker, 0, 200, 1700},  // no result
    {L"C:\\c.sys", KindFastIo, 2, 8192, 8192, 1, 1, 100, 2500},                    // fast read
    {L"C:\\c.sys", KindFastIo, 3, 10, 10, 0, 1, 100, 2600},                        // fast write refused
    {L"C:\\c.sys", KindIrp, 0x03, 10, 10, StatusBufferOverflow, 1, 100, 2700},     // a warning, not a failure
};

class TSummaryTest : public testing::Test {
protected:
    void SetUp() override
    {
        uint32_t sequence = 0;
        for (const TRow& row : Fixture)
            rows.Place(MakeEntry(row, ++sequence), false);
    }

    const TSummaryLine* LineFor(const TLogSummary& summary, const wchar_t* text)
    {
        for (size_t i = 0; i < summary.LineCount(); ++i) {
            const TSummaryLine& line = summary.Line(i);
            if (line.Text && std::wstring(line.Text, line.TextLength) == text)
                return &line;
        }
        return nullptr;
    }
    const TSummaryLine* LineFor(const TLogSummary& summary, uint64_t number)
    {
        for (size_t i = 0; i < summary.LineCount(); ++i)
            if (!summary.Line(i).Text && summary.Line(i).Number == number)
                return &summary.Line(i);
        return nullptr;
    }

    TLogRows rows;
};

struct TCounts {
    uint64_t Requests, Opens, Reads, Writes, Other, Failures, BytesRead, BytesWritten, TotalDuration;
    uint32_t Longest;
    uint64_t FirstMs, LastMs;
};

void ExpectCounts(const TSummaryLine* line, const TCounts& want)
{
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Requests, want.Requests);
    EXPECT_EQ(line->Opens, want.Opens);
    EXPECT_EQ(line->Reads, want.Reads);
    EXPECT_EQ(line->Writes, want.Writes);
    EXPECT_EQ(line->Other, want.Other);
    EXPECT_EQ(line->Failures, want.Failures);
    EXPECT_EQ(line->BytesRead, want.BytesRead);
    EXPECT_EQ(line->BytesWritten, want.BytesWritten);
    EXPECT_EQ(line->TotalDuration, want.TotalDuration);
    EXPECT_EQ(line->LongestDuration, want.Longest);
    EXPECT_EQ(line->FirstTime, Base + want.FirstMs * Ms);
    EXPECT_EQ(line->LastTime, Base + want.LastMs * Ms);
    EXPECT_EQ(EntryTimeValue(*line->Earliest), line->FirstTime);
    EXPECT_EQ(EntryTimeValue(*line->Latest), line->LastTime);
}

TEST(RequestFacts, GroupsFailuresAndBytes)
{
    struct TCase {
        TRow Row;
        bool FastIoAsIrp;
        TRequestGroup Group;
        bool Failed;
        uint64_t Bytes;
    } cases[] = {
        {{L"x", KindIrp, 0x03, 4096, 100, 0, 0, 0, 0}, false, GroupRead, false, 100},
        {{L"x", KindIrp, 0x03, 4096, 4096, 0, 0, 0, 0}, false, GroupRead, false, 4096},
        {{L"x", KindIrp, 0x03, 4096, 4097, 0, 0, 0, 0}, false, GroupRead, false, 4096},  // capped at the length
        {{L"x", KindIrp, 0x04, 0, 77, 0, 0, 0, 0}, false, GroupWrite, false, 77},        // no length known
        {{L"x", KindIrp, 0x04, 10, 10, 0xBFFFFFFF, 0, 0, 0}, false, GroupWrite, false, 10},
        {{L"x", KindIrp, 0x04, 10, 10, 0xC0000000, 0, 0, 0}, false, GroupWrite, true, 0},
        {{L"x", KindIrp, 0x04, 10, 10, StatusMarker, 0, 0, 0}, false, GroupWrite, false, 10},
        {{L"x", KindIrp, 0x03, 10, NoInformation, 0, 0, 0, 0}, false, GroupRead, false, 0},
        {{L"x", KindIrp, 0x00, 0, 1, 0, 0, 0, 0}, false, GroupOpen, false, 0},
        {{L"x", KindIrp, 0xED, 0, 0, 0, 0, 0, 0}, false, GroupOther, false, 0},  // a filter-manager operation
        {{L"x", KindFastIo, 2, 100, 50, 1, 0, 0, 0}, false, GroupRead, false, 50},
        {{L"x", KindFastIo, 13, 100, 50, 1, 0, 0, 0}, false, GroupRead, false, 50},  // MDL read
        {{L"x", KindFastIo, 15, 100, 100, 1, 0, 0, 0}, false, GroupWrite, false, 100},
        {{L"x", KindFastIo, 2, 100, 50, 0, 0, 0, 0}, false, GroupRead, false, 0},  // not handled fast
        {{L"x", KindFastIo, 2, 100, 50, 0xFFFFFFFF, 0, 0, 0}, false, GroupRead, false, 0},
        {{L"x", KindFastIo, 3, 100, 100, 0xC0000001, 0, 0, 0}, false, GroupWrite, false, 100},  // a boolean, not a status
        {{L"x", KindFastIo, 3, 100, 100, 0, 0, 0, 0}, true, GroupRead, false, 100},  // IRP code 3: read
        {{L"x", KindFastIo, 0x04, 0, 10, 0xC0000001, 0, 0, 0}, true, GroupWrite, true, 0},
        {{L"x", KindTransaction, TransactionMajorFunction, 0, 0, 0xC0000001, 0, 0, 0}, false, GroupOther, false, 0},
    };
    for (const TCase& c : cases) {
        TLogEntry* entry = MakeEntry(c.Row, 1);
        if (c.Row.Kind == KindFastIo && c.FastIoAsIrp)
            entry->Parameters[0] = c.Row.Length;
        TRequestFacts facts = GetRequestFacts(*entry, c.FastIoAsIrp);
        EXPECT_EQ(facts.Group, c.Group) << c.Row.Kind << "/" << c.Row.Major;
        EXPECT_EQ(facts.Failed, c.Failed) << c.Row.Kind << "/" << c.Row.Major << " " << std::hex << c.Row.Status;
        EXPECT_EQ(facts.Bytes, c.Bytes) << c.Row.Kind << "/" << c.Row.Major;
        FreeLogEntry(entry);
    }
}

TEST(RequestFacts, AnOpenedRowAnswersForItsOwnBackend)
{
    TLogEntry* entry = MakeEntry({L"x", KindFastIo, 3, 100, 100, 1, 0, 0, 0}, 1);
    entry->Backend = LogBackendLegacy;
    EXPECT_EQ(GetRequestFacts(*entry, true).Group, GroupWrite);
    entry->Backend = LogBackendFileTrace;
    EXPECT_EQ(GetRequestFacts(*entry, false).Group, GroupRead);
    FreeLogEntry(entry);
}

TEST_F(TSummaryTest, FileSummaryCountsEveryPath)
{
    TLogSummary summary;
    summary.Configure({TSummaryGrouping::Paths, false, nullptr, nullptr});
    EXPECT_EQ(summary.CatchUp(rows, SIZE_MAX), std::size(Fixture));
    EXPECT_TRUE(summary.Done());
    ASSERT_EQ(summary.LineCount(), 3u);  // a.txt in two spellings is one path
    EXPECT_EQ(summary.TotalRequests(), std::size(Fixture));
    ExpectCounts(LineFor(summary, L"C:\\data\\a.txt"), {5, 1, 3, 1, 0, 1, 100 + 512, 300, 33, 20, 0, 31});
    ExpectCounts(LineFor(summary, L"C:\\data\\b.log"), {3, 1, 0, 1, 1, 1, 0, 0, 4, 4, 1500, 1700});
    ExpectCounts(LineFor(summary, L"C:\\c.sys"), {3, 0, 2, 1, 0, 0, 8192 + 10, 0, 3, 1, 2500, 2700});
}

TEST_F(TSummaryTest, FoldersRollUpTheirFiles)
{
    TLogSummary summary;
    summary.Configure({TSummaryGrouping::Folders, false, nullptr, nullptr});
    summary.CatchUp(rows, SIZE_MAX);
    ASSERT_EQ(summary.LineCount(), 2u);
    ExpectCounts(LineFor(summary, L"C:\\data"), {8, 2, 3, 2, 1, 2, 612, 300, 37, 20, 0, 1700});
    ExpectCounts(LineFor(summary, L"C:"), {3, 0, 2, 1, 0, 0, 8202, 0, 3, 1, 2500, 2700});
    EXPECT_EQ(FolderLength(L"nofolder", 8), 8u);
    EXPECT_EQ(FolderLength(L"\\", 1), 0u);
}

TEST_F(TSummaryTest, ProcessSummaryCountsEveryProcess)
{
    TLogSummary summary;
    summary.Configure({TSummaryGrouping::Processes, false, nullptr, nullptr});
    summary.CatchUp(rows, SIZE_MAX);
    ASSERT_EQ(summary.LineCount(), 2u);
    ExpectCounts(LineFor(summary, uint64_t{100}), {7, 1, 4, 2, 0, 1, 100 + 8192 + 10, 300, 35, 20, 0, 2700});
    ExpectCounts(LineFor(summary, uint64_t{200}), {4, 1, 1, 1, 1, 1, 512, 0, 5, 4, 12, 1700});
}

// Count by value: the key of the Status "cell" as a formatted, short-lived text.
bool StatusText(const TLogEntry& entry, void* context, TSummaryKey& key)
{
    auto* buffer = static_cast<wchar_t*>(context);
    swprintf(buffer, 16, L"%08X", entry.Status);
    key = {buffer, wcslen(buffer), 0, true};
    return entry.Status != StatusMarker;  // an empty cell is no value
}

TEST_F(TSummaryTest, CountByValueCountsEachDistinctValue)
{
    wchar_t buffer[16];
    TLogSummary summary;
    summary.Configure({TSummaryGrouping::Values, false, StatusText, buffer});
    summary.CatchUp(rows, SIZE_MAX);
    std::map<std::wstring, uint64_t> counts;
    for (size_t i = 0; i < summary.LineCount(); ++i)
        counts[std::wstring(summary.Line(i).Text, summary.Line(i).TextLength)] = summary.Line(i).Requests;
    std::map<std::wstring, uint64_t> want = {
        {L"00000000", 6}, {L"C0000034", 2}, {L"00000001", 1}, {L"80000005", 1}};
    EXPECT_EQ(counts, want);
    EXPECT_EQ(summary.TotalRequests(), 10u);  // the row with an empty cell is left out
}

// The lines of a summary as one comparable text.
std::map<std::wstring, std::vector<uint64_t>> Snapshot(const TLogSummary& summary)
{
    std::map<std::wstring, std::vector<uint64_t>> lines;
    for (size_t i = 0; i < summary.LineCount(); ++i) {
        const TSummaryLine& l = summary.Line(i);
        std::wstring key = l.Text ? std::wstring(l.Text, l.TextLength) : std::to_wstring(l.Number);
        for (wchar_t& c : key)
            c = towupper(c);
        lines[key] = {l.Requests, l.Opens, l.Reads, l.Writes, l.Other, l.Failures, l.BytesRead,
                      l.BytesWritten, l.TotalDuration, l.LongestDuration, l.FirstTime, l.LastTime};
    }
    return lines;
}

TEST_F(TSummaryTest, CatchingUpCountsEachNewRowOnceWhereverItIsPlaced)
{
    TLogSummary live;
    live.Configure({TSummaryGrouping::Paths, false, nullptr, nullptr});
    live.CatchUp(rows, 4);  // a budget: the rest waits
    EXPECT_FALSE(live.Done());
    EXPECT_EQ(live.PendingRows(), std::size(Fixture) - 4);
    live.CatchUp(rows, SIZE_MAX);
    // New rows in request-call order go between the last rows, and at the end.
    uint32_t sequence = 100;
    for (int round = 0; round < 200; ++round) {
        const TRow& row = Fixture[round % std::size(Fixture)];
        TLogEntry* entry = MakeEntry(row, 0);
        // Every third entry belongs a few rows back.
        entry->Sequence = round % 3 == 0 ? sequence - 3 : sequence;
        sequence += 2;
        rows.Place(entry, true);
        if (round % 7 == 0)
            live.CatchUp(rows, round % 2 ? 1 : SIZE_MAX);
    }
    live.CatchUp(rows, SIZE_MAX);
    TLogSummary fresh;
    fresh.Configure({TSummaryGrouping::Paths, false, nullptr, nullptr});
    fresh.CatchUp(rows, SIZE_MAX);
    EXPECT_EQ(live.TotalRequests(), rows.Count());
    EXPECT_EQ(Snapshot(live), Snapshot(fresh));
}

bool OnlyProcess200(const TLogEntry& entry, void*)
{
    return entry.ProcessId == 200;
}

size_t FirstRowOnly(void*, size_t after)
{
    return after == SIZE_MAX ? 0 : SIZE_MAX;
}

TEST_F(TSummaryTest, StartsAgainWhenTheViewChangesOrRowsGo)
{
    TLogSummary summary;
    summary.Configure({TSummaryGrouping::Processes, false, nullptr, nullptr});
    summary.CatchUp(rows, SIZE_MAX);
    EXPECT_FALSE(summary.Stale(rows));

    ASSERT_TRUE(rows.ShowOnly(OnlyProcess200, nullptr));
    EXPECT_TRUE(summary.Stale(rows));
    summary.CatchUp(rows, SIZE_MAX);
    ASSERT_EQ(summary.LineCount(), 1u);
    EXPECT_EQ(summary.Line(0).Requests, 4u);

    rows.ShowAll();
    EXPECT_TRUE(summary.Stale(rows));
    summary.CatchUp(rows, SIZE_MAX);
    EXPECT_EQ(summary.TotalRequests(), std::size(Fixture));

    rows.Delete(FirstRowOnly, nullptr);
    EXPECT_TRUE(summary.Stale(rows));
    summary.CatchUp(rows, SIZE_MAX);
    EXPECT_EQ(summary.TotalRequests(), std::size(Fixture) - 1);
    ExpectCounts(LineFor(summary, uint64_t{100}), {6, 0, 4, 2, 0, 1, 8302, 300, 32, 20, 5, 2700});
}

TEST_F(TSummaryTest, BelongsMatchesTheLinesRows)
{
    TLogSummary summary;
    summary.Configure({TSummaryGrouping::Paths, false, nullptr, nullptr});
    summary.CatchUp(rows, SIZE_MAX);
    for (size_t index = 0; index < summary.LineCount(); ++index) {
        uint64_t belonging = 0;
        for (size_t row = 0; row < rows.Count(); ++row)
            belonging += summary.Belongs(*rows.At(row), index);
        EXPECT_EQ(belonging, summary.Line(index).Requests);
    }
    EXPECT_FALSE(summary.Belongs(*rows.At(0), summary.LineCount()));
}

// Slice totals by band, for the slices that have any.
std::map<size_t, std::vector<uint32_t>> SliceCounts(const TActivitySlices& slices)
{
    std::map<size_t, std::vector<uint32_t>> found;
    for (size_t i = 0; i < slices.SliceCount(); ++i) {
        const TActivitySlice& s = slices.Slice(i);
        std::vector<uint32_t> counts(s.Counts, s.Counts + BandCount);
        uint32_t total = 0;
        for (uint32_t c : counts)
            total += c;
        if (total)
            found[i] = counts;
    }
    return found;
}

TEST_F(TSummaryTest, ActivitySlicesCountRowsAtKnownTimes)
{
    TActivitySlices slices;
    // 2 slices cannot hold 2.7 s in 1-second slices: the ladder goes to 2 s.
    slices.Configure(false, 2);
    ASSERT_TRUE(slices.CatchUp(rows));
    EXPECT_EQ(slices.SliceLength(), 2000 * Ms);
    EXPECT_EQ(slices.Origin(), Base);
    ASSERT_EQ(slices.SliceCount(), 2u);
    // Reads, writes, creates, other, failures.
    std::map<size_t, std::vector<uint32_t>> want = {{0, {2, 2, 1, 1, 2}}, {1, {2, 1, 0, 0, 0}}};
    EXPECT_EQ(SliceCounts(slices), want);
    EXPECT_EQ(slices.Slice(0).First, rows.At(0));
    EXPECT_EQ(slices.Slice(1).First, rows.At(8));
    EXPECT_EQ(slices.Peak(), 8u);
    EXPECT_EQ(slices.SliceOf(Base + 1999 * Ms), 0u);
    EXPECT_EQ(slices.SliceOf(Base + 2000 * Ms), 1u);
    EXPECT_EQ(slices.SliceOf(Base - 1), SIZE_MAX);

    // With room for 30 slices, 100 ms slices: 0-99 ms, 1500, 1600, 1700, 2500 ...
    slices.Configure(false, 30);
    slices.CatchUp(rows);
    EXPECT_EQ(slices.SliceLength(), 100 * Ms);
    EXPECT_EQ(slices.SliceCount(), 28u);
    std::map<size_t, std::vector<uint32_t>> fine = {{0, {2, 1, 1, 0, 1}}, {15, {0, 0, 0, 0, 1}},
                                                   {16, {0, 0, 0, 1, 0}}, {17, {0, 1, 0, 0, 0}},
                                                   {25, {1, 0, 0, 0, 0}}, {26, {0, 1, 0, 0, 0}},
                                                   {27, {1, 0, 0, 0, 0}}};  // a warning is no failure
    EXPECT_EQ(SliceCounts(slices), fine);
}

TEST_F(TSummaryTest, ActivitySlicesMergeAsTheCaptureGrows)
{
    TActivitySlices live;
    live.Configure(false, 20);
    live.CatchUp(rows);
    EXPECT_EQ(live.SliceLength(), 200 * Ms);
    // A row much later, and one earlier than all: the slices must lengthen and shift.
    rows.Place(MakeEntry({L"C:\\late", KindIrp, 0x03, 1, 1, 0, 0, 1, 65000}, 50), false);
    rows.Place(MakeEntry({L"C:\\early", KindIrp, 0x04, 1, 1, 0, 0, 1, -5000}, 51), false);
    live.CatchUp(rows);
    TActivitySlices fresh;
    fresh.Configure(false, 20);
    fresh.CatchUp(rows);
    EXPECT_EQ(live.SliceLength(), 10000 * Ms);
    EXPECT_EQ(live.SliceLength(), fresh.SliceLength());
    EXPECT_EQ(live.Origin(), fresh.Origin());
    EXPECT_EQ(SliceCounts(live), SliceCounts(fresh));
    EXPECT_EQ(live.Origin(), Base - 10000 * Ms);
    EXPECT_EQ(live.Slice(0).First, rows.At(std::size(Fixture) + 1));
    EXPECT_EQ(live.Slice(1).First, rows.At(0));
}
}  // namespace
