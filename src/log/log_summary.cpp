/*
 * Groups the rows in view by a text or number key and adds up their requests, bytes, failures and
 * times, one line per key. CatchUp lets the row follower hand over new rows; each goes through
 * KeyOf, a hash, and Find or Insert before its line is updated. Lines sit in an array in order of
 * first appearance, and an open-addressed slot table maps hashes to them. Lines point into the
 * entries they counted, so after a deletion or a view change they must not be read until CatchUp
 * has run again.
 */
#include "log/log_summary.h"

#include <cwchar>

#include "base/heap.h"

// A key text the summary keeps itself.
struct TTextCopy {
    TTextCopy* Next;
    wchar_t Text[1];
};

namespace {

wchar_t FoldAz(wchar_t c)
{
    // Only a to z are folded; other letters, accented ones included, must match exactly.
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
}

bool SameText(const wchar_t* a, const wchar_t* b, size_t length, bool foldCase)
{
    if (!foldCase)
        return wmemcmp(a, b, length) == 0;
    for (size_t i = 0; i < length; ++i)
        if (a[i] != b[i] && FoldAz(a[i]) != FoldAz(b[i]))
            return false;
    return true;
}

// The shifts bring the high bits down, because only the low bits of the result choose a slot.
uint32_t HashNumber(uint64_t number)
{
    number ^= number >> 33;
    number *= 0xFF51AFD7ED558CCDull;
    number ^= number >> 33;
    return static_cast<uint32_t>(number);
}

}  // namespace

// Must fold exactly as SameText does: Find skips a line whose hash differs, so equal keys with
// unequal hashes would get two lines.
uint32_t HashSummaryText(const wchar_t* text, size_t length, bool foldCase)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i) {
        hash ^= foldCase ? FoldAz(text[i]) : text[i];
        hash *= 16777619u;
    }
    return hash;
}

// For C:\a\b.txt, 10 units long, the last backslash is at index 4, so the result is 4 and the
// folder is C:\a.
size_t FolderLength(const wchar_t* path, size_t length)
{
    for (size_t i = length; i > 0; --i)
        if (path[i - 1] == L'\\')
            return i - 1;
    return length;
}

void TLogSummary::Configure(const TSummaryOptions& options)
{
    Options = options;
    Restart();
}

void TLogSummary::Restart()
{
    Clear();
    Rows.Restart();
}

// Keeps both arrays for reuse, so the slots must be zeroed here: an old index would lead Find to a
// line that no longer counts. Line texts that point into the copies end with them.
void TLogSummary::Clear()
{
    Count = 0;
    Total = 0;
    Failed = false;
    if (Slots)
        memset(Slots, 0, SlotCount * sizeof(uint32_t));
    while (Copies) {
        TTextCopy* next = Copies->Next;
        HeapRelease(Copies);
        Copies = next;
    }
}

void TLogSummary::Reset()
{
    Restart();
    HeapRelease(Lines);
    HeapRelease(Slots);
    Lines = nullptr;
    Slots = nullptr;
    Capacity = 0;
    SlotCount = 0;
}

bool TLogSummary::KeyOf(const TLogEntry& entry, TSummaryKey& key) const
{
    key = {};
    switch (Options.Grouping) {
    case TSummaryGrouping::Paths:
        key.Text = entry.Path;
        key.Length = entry.PathUnits;
        return true;
    case TSummaryGrouping::Folders:
        key.Text = entry.Path;
        key.Length = FolderLength(entry.Path, entry.PathUnits);
        return true;
    case TSummaryGrouping::Processes:
        key.Number = entry.ProcessId;
        return true;
    case TSummaryGrouping::Values:
        return Options.ValueKey && Options.ValueKey(entry, Options.ValueContext, key);
    }
    return false;
}

TSummaryLine* TLogSummary::Find(const TSummaryKey& key, uint32_t hash)
{
    if (!SlotCount)
        return nullptr;
    bool fold = Options.Grouping != TSummaryGrouping::Values;
    // SlotCount is a power of two (512, then doubled), so the mask wraps the index. The loop ends
    // because Grow keeps free slots in the table and lines are not removed singly.
    for (size_t slot = hash & (SlotCount - 1);; slot = (slot + 1) & (SlotCount - 1)) {
        uint32_t index = Slots[slot];
        if (!index)
            return nullptr;
        TSummaryLine& line = Lines[index - 1];
        if (line.Hash != hash)
            continue;
        if (key.Text ? line.Text && line.TextLength == key.Length && SameText(line.Text, key.Text, key.Length, fold)
                     : !line.Text && line.Number == key.Number)
            return &line;
    }
}

// Makes room for one more line. With 256 lines both arrays are full: the 257th doubles the lines
// to 512 and, since 257 * 2 exceeds 512, the slots to 1024. On failure the lines already counted
// remain usable.
bool TLogSummary::Grow()
{
    if (Count + 1 > Capacity) {
        size_t wanted = Capacity ? Capacity * 2 : 256;
        auto* grown = static_cast<TSummaryLine*>(HeapAllocZero(wanted * sizeof(TSummaryLine)));
        if (!grown)
            return false;
        if (Lines)
            memcpy(grown, Lines, Count * sizeof(TSummaryLine));
        HeapRelease(Lines);
        Lines = grown;
        Capacity = wanted;
    }
    // Slots stay at most half full.
    if ((Count + 1) * 2 > SlotCount) {
        size_t wanted = SlotCount ? SlotCount * 2 : 512;
        auto* slots = static_cast<uint32_t*>(HeapAllocZero(wanted * sizeof(uint32_t)));
        if (!slots)
            return false;
        // Slot positions depend on the table size, so each line is placed anew from its stored
        // hash. Keys need no comparing, as every line has a different one.
        for (size_t index = 0; index < Count; ++index) {
            size_t slot = Lines[index].Hash & (wanted - 1);
            while (slots[slot])
                slot = (slot + 1) & (wanted - 1);
            slots[slot] = static_cast<uint32_t>(index + 1);
        }
        HeapRelease(Slots);
        Slots = slots;
        SlotCount = wanted;
    }
    return true;
}

TSummaryLine* TLogSummary::Insert(const TSummaryKey& key, uint32_t hash)
{
    if (Count >= 0xFFFFFFF0u || !Grow())
        return nullptr;
    TSummaryLine& line = Lines[Count];
    line = {};
    line.Hash = hash;
    line.Number = key.Number;
    line.TextLength = key.Length;
    line.Text = key.Text;
    // A failed copy returns before Count moves on and before a slot is taken, so the half-filled
    // line stays outside the table and the next Insert overwrites it.
    if (key.Text && key.Transient) {
        auto* copy = static_cast<TTextCopy*>(HeapAllocZero(sizeof(TTextCopy) + key.Length * sizeof(wchar_t)));
        if (!copy)
            return nullptr;
        wmemcpy(copy->Text, key.Text, key.Length);
        copy->Next = Copies;
        Copies = copy;
        line.Text = copy->Text;
    }
    size_t slot = hash & (SlotCount - 1);
    while (Slots[slot])
        slot = (slot + 1) & (SlotCount - 1);
    // Stores the index plus one, since 0 marks a free slot: the first line, at index 0, is stored
    // as 1.
    Slots[slot] = static_cast<uint32_t>(++Count);
    return &line;
}

void TLogSummary::Count1(const TLogEntry& entry)
{
    TSummaryKey key;
    if (!KeyOf(entry, key))
        return;
    uint32_t hash = key.Text ? HashSummaryText(key.Text, key.Length, Options.Grouping != TSummaryGrouping::Values)
                             : HashNumber(key.Number);
    TSummaryLine* line = Find(key, hash);
    if (!line && !(line = Insert(key, hash))) {
        Failed = true;
        return;
    }
    uint64_t time = EntryTimeValue(entry);
    // On equal times the row counted first stays Earliest, while the row counted last becomes
    // Latest. The Requests test lets the first row set both, as a new line's times are zero.
    if (!line->Requests || time < line->FirstTime) {
        line->FirstTime = time;
        line->Earliest = &entry;
    }
    if (!line->Requests || time >= line->LastTime) {
        line->LastTime = time;
        line->Latest = &entry;
    }
    ++line->Requests;
    ++Total;
    if (Options.Grouping == TSummaryGrouping::Values)
        return;  // a count per value is all these lines show
    TRequestFacts facts = GetRequestFacts(entry, Options.FastIoAsIrp);
    switch (facts.Group) {
    case GroupOpen:
        ++line->Opens;
        break;
    case GroupRead:
        ++line->Reads;
        line->BytesRead += facts.Bytes;
        break;
    case GroupWrite:
        ++line->Writes;
        line->BytesWritten += facts.Bytes;
        break;
    case GroupOther:
        ++line->Other;
        break;
    }
    line->Failures += facts.Failed;
    line->TotalDuration += entry.Duration;
    if (entry.Duration > line->LongestDuration)
        line->LongestDuration = entry.Duration;
}

void TLogSummary::CountRow(const TLogEntry& entry, void* context)
{
    static_cast<TLogSummary*>(context)->Count1(entry);
}

size_t TLogSummary::CatchUp(const TLogRows& rows, size_t budget)
{
    bool restarted = false;
    // Must come before Follow, which records the new generations and hands the rows out from the
    // start; by then the staleness would no longer show, and the old lines would be counted on
    // top.
    if (Rows.Stale(rows))
        Clear();
    size_t counted = Rows.Follow(rows, budget, CountRow, this, restarted);
    return counted;
}

bool TRowFollower::Stale(const TLogRows& rows) const
{
    return Begun && (rows.Generation() != Generation || rows.ViewGeneration() != ViewGeneration ||
                     rows.Count() < Handed);
}

void TRowFollower::Restart()
{
    Begun = false;
    Handed = 0;
    Left = 0;
    RecentCount = 0;
}

bool TRowFollower::SeenRecently(const TLogEntry* entry, size_t& found) const
{
    // Each remembered row turns up once, so when all have been found the rest must be new and the
    // search is skipped.
    if (found == RecentCount)
        return false;
    for (size_t i = 0; i < RecentCount; ++i)
        if (Recent[i] == entry) {
            ++found;
            return true;
        }
    return false;
}

size_t TRowFollower::Follow(const TLogRows& rows, size_t budget, TEach each, void* context, bool& restarted)
{
    restarted = !Begun || Stale(rows);
    if (restarted) {
        Restart();
        Begun = true;
        Generation = rows.Generation();
        ViewGeneration = rows.ViewGeneration();
    }
    // New rows are placed among the last rows only: rows before the remembered ones
    // stay where they were, and every row from there on is either remembered or new.
    size_t count = rows.Count();
    // With 200 rows handed out and 50 remembered, the walk starts at row 150. If 3 rows were
    // placed since, it covers rows 150 to 202, skips the 50 remembered ones and hands out 3.
    size_t start = Handed > RecentCount ? Handed - RecentCount : 0;
    size_t end = count;
    size_t handed = 0;
    size_t found = 0;
    for (size_t row = start; row < end; ++row) {
        const TLogEntry* entry = rows.At(row);
        if (SeenRecently(entry, found))
            continue;
        // Stop only behind every remembered row: one passed later would count twice.
        if (handed >= budget && found == RecentCount) {
            end = row;
            break;
        }
        each(*entry, context);
        ++handed;
    }
    Handed = end;
    Left = count - end;
    // Remembers as many rows as Place searches, so a row inserted later in call order lands among
    // or behind them.
    RecentCount = end < OrderWindowRows ? end : OrderWindowRows;
    for (size_t i = 0; i < RecentCount; ++i)
        Recent[i] = rows.At(end - RecentCount + i);
    return handed;
}

// Compares keys by the same rules as Find, but against one given line and without hashing.
bool TLogSummary::Belongs(const TLogEntry& entry, size_t index) const
{
    if (index >= Count)
        return false;
    TSummaryKey key;
    if (!KeyOf(entry, key))
        return false;
    const TSummaryLine& line = Lines[index];
    if (!key.Text)
        return !line.Text && line.Number == key.Number;
    return line.Text && line.TextLength == key.Length &&
           SameText(line.Text, key.Text, key.Length, Options.Grouping != TSummaryGrouping::Values);
}
