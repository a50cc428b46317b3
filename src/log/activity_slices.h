// Requests per time slice over the rows in view, for a chart of activity over time.
// The slice length comes from a fixed ladder (1 ms to hours) whose every step is a
// whole multiple of the one before, so that when the capture outgrows the slices
// they merge into longer ones without another look at the rows.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/heap.h"
#include "log/log_summary.h"

// FILETIME units.
constexpr uint64_t TicksPerMillisecond = 10000;

// Bands of a slice, bottom to top; a failed request counts in Failures only.
enum TActivityBand : uint8_t { BandReads, BandWrites, BandCreates, BandOther, BandFailures, BandCount };

struct TActivitySlice {
    uint32_t Counts[BandCount];
    const TLogEntry* First;  // the row with the earliest time in the slice
    uint64_t FirstTime;
};

class TActivitySlices {
public:
    TActivitySlices() = default;
    ~TActivitySlices() { HeapRelease(Slices); }
    TActivitySlices(const TActivitySlices&) = delete;
    TActivitySlices& operator=(const TActivitySlices&) = delete;

    // At most `maxSlices` slices (at least 1) fill the chart; the next CatchUp
    // starts again.
    void Configure(bool fastIoAsIrp, size_t maxSlices);
    // Counts the rows placed since the last call (all rows after a restart). False
    // when memory ran out.
    bool CatchUp(const TLogRows& rows);
    bool Stale(const TLogRows& rows) const { return Rows.Stale(rows); }

    // No slices before the first row is counted.
    size_t SliceCount() const { return Used; }
    const TActivitySlice& Slice(size_t index) const { return Slices[index]; }
    uint64_t Origin() const { return Start; }
    uint64_t SliceLength() const { return Length; }
    // The slice of a time (SliceCount() or more past the last one).
    size_t SliceOf(uint64_t time) const { return time < Start ? SIZE_MAX : static_cast<size_t>((time - Start) / Length); }
    // The largest total of one slice.
    uint32_t Peak() const;
    // Rows counted since the last restart.
    uint64_t Total() const { return Counted; }

private:
    static void CountRow(const TLogEntry& entry, void* context);
    void Count1(const TLogEntry& entry);
    // Makes room for `time`: a longer slice, merging the counts, when it lies out of reach.
    bool Reach(uint64_t time);

    bool FastIoAsIrp = false;
    size_t Capacity = 1;
    TActivitySlice* Slices = nullptr;  // Capacity of them
    size_t Used = 0;
    uint64_t Start = 0;
    uint64_t Length = 0;  // 0 before the first row
    size_t LadderStep = 0;
    uint64_t Counted = 0;
    TRowFollower Rows;
};

// The ladder's slice lengths in FILETIME units, shortest first.
extern const uint64_t SliceLadder[];
extern const size_t SliceLadderSteps;
