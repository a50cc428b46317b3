// Summaries of the rows in view: one line per path, folder, process or value, with
// the counts of the requests behind it. A summary follows the rows as the capture
// grows, counting only the rows placed since it last caught up, and starts again when
// rows are deleted or the view is filtered anew.
#pragma once
#include <cstddef>
#include <cstdint>

#include "log/log_rows.h"
#include "log/request_facts.h"

enum class TSummaryGrouping : uint8_t {
    Paths,      // by path text, A-Z compared without case
    Folders,    // by the path up to its last backslash
    Processes,  // by process id
    Values,     // by the key a caller's function gives
};

// What a line is keyed by: a text (of `Length` units, not terminated) or a number.
struct TSummaryKey {
    const wchar_t* Text;  // null for a number key
    size_t Length;
    uint64_t Number;
    // The text lives only until the next call: the summary keeps a copy.
    bool Transient;
};

// For TSummaryGrouping::Values: the key of `entry`; false leaves the row uncounted.
using TValueKeyOf = bool (*)(const TLogEntry& entry, void* context, TSummaryKey& key);

struct TSummaryLine {
    const wchar_t* Text;  // the key text (inside an entry, or the summary's copy)
    size_t TextLength;
    uint64_t Number;
    uint32_t Hash;
    const TLogEntry* Earliest;  // the row of the first and of the last time seen
    const TLogEntry* Latest;
    uint64_t FirstTime;
    uint64_t LastTime;
    uint64_t Requests;
    uint64_t Opens;
    uint64_t Reads;
    uint64_t Writes;
    uint64_t Other;
    uint64_t Failures;
    uint64_t BytesRead;
    uint64_t BytesWritten;
    uint64_t TotalDuration;  // milliseconds
    uint32_t LongestDuration;
};

struct TSummaryOptions {
    TSummaryGrouping Grouping;
    bool FastIoAsIrp;
    TValueKeyOf ValueKey;  // Values only
    void* ValueContext;
};

// Follows the rows in view as they grow: hands each row placed since the last call to
// a function once, and tells when the rows must be followed again from the start
// (rows deleted, the view filtered anew).
class TRowFollower {
public:
    using TEach = void (*)(const TLogEntry& entry, void* context);

    // True when the rows handed out so far no longer stand as they were: the caller
    // starts again and must not read them before then.
    bool Stale(const TLogRows& rows) const;
    // Hands at most about `budget` more rows (SIZE_MAX: all) to `each`; starts again
    // first, returning `restarted` true, when the rows are stale. Returns how many.
    size_t Follow(const TLogRows& rows, size_t budget, TEach each, void* context, bool& restarted);
    // Rows of the view not handed out yet after the last Follow.
    size_t Pending() const { return Left; }
    bool Started() const { return Begun; }
    void Restart();

private:
    bool SeenRecently(const TLogEntry* entry, size_t& found) const;

    bool Begun = false;
    uint32_t Generation = 0;
    uint32_t ViewGeneration = 0;
    // How many rows of the view are handed out, and the last of them: new rows are
    // placed among those.
    size_t Handed = 0;
    size_t Left = 0;
    const TLogEntry* Recent[OrderWindowRows] = {};
    size_t RecentCount = 0;
};

class TLogSummary {
public:
    TLogSummary() = default;
    ~TLogSummary() { Reset(); }
    TLogSummary(const TLogSummary&) = delete;
    TLogSummary& operator=(const TLogSummary&) = delete;

    // Sets what is counted; the next CatchUp starts again.
    void Configure(const TSummaryOptions& options);
    // Counts at most `budget` more rows of the view (SIZE_MAX: all). Returns how many
    // were counted; Done() tells whether the summary is up to date with the rows.
    size_t CatchUp(const TLogRows& rows, size_t budget);
    bool Done() const { return Rows.Started() && Rows.Pending() == 0; }
    // Rows of the view not counted yet after the last CatchUp.
    size_t PendingRows() const { return Rows.Pending(); }
    // False once memory ran out: the lines are incomplete.
    bool Complete() const { return !Failed; }

    size_t LineCount() const { return Count; }
    const TSummaryLine& Line(size_t index) const { return Lines[index]; }
    // Requests counted in all lines.
    uint64_t TotalRequests() const { return Total; }
    // Whether `entry` belongs to line `index` (as CatchUp would count it).
    bool Belongs(const TLogEntry& entry, size_t index) const;
    // Whether rows were deleted or the view changed since the lines were counted: their
    // rows may be gone, so nothing of them may be read before the next CatchUp.
    bool Stale(const TLogRows& rows) const { return Rows.Stale(rows); }
    // Forgets every line; the next CatchUp starts again.
    void Restart();

private:
    bool KeyOf(const TLogEntry& entry, TSummaryKey& key) const;
    TSummaryLine* Find(const TSummaryKey& key, uint32_t hash);
    TSummaryLine* Insert(const TSummaryKey& key, uint32_t hash);
    bool Grow();
    void Count1(const TLogEntry& entry);
    static void CountRow(const TLogEntry& entry, void* context);
    void Clear();
    void Reset();

    TSummaryOptions Options{};
    TSummaryLine* Lines = nullptr;
    size_t Count = 0;
    size_t Capacity = 0;
    uint32_t* Slots = nullptr;  // line index + 1, 0 free
    size_t SlotCount = 0;
    uint64_t Total = 0;
    bool Failed = false;
    TRowFollower Rows;
    struct TTextCopy* Copies = nullptr;
};

// Hash of a key text, A-Z folded when `foldCase`; the same for equal keys.
uint32_t HashSummaryText(const wchar_t* text, size_t length, bool foldCase);
// The length of a path's folder: up to, not including, its last backslash (the
// whole path when it has none).
size_t FolderLength(const wchar_t* path, size_t length);
