#include "log/activity_slices.h"

#include <cstring>

#include "base/heap.h"

namespace {

constexpr uint64_t Ms = TicksPerMillisecond;
constexpr uint64_t Second = 1000 * Ms;
constexpr uint64_t Minute = 60 * Second;
constexpr uint64_t Hour = 60 * Minute;

}  // namespace

// Each step a whole multiple of the one before.
const uint64_t SliceLadder[] = {
    1 * Ms,      2 * Ms,      10 * Ms,     20 * Ms,     100 * Ms,   200 * Ms,  1 * Second, 2 * Second,
    10 * Second, 20 * Second, 1 * Minute,  2 * Minute,  10 * Minute, 20 * Minute, 1 * Hour,  2 * Hour,
    12 * Hour,   24 * Hour,   240 * Hour,  2400 * Hour, 24000 * Hour, 240000 * Hour, 2400000 * Hour,
};
const size_t SliceLadderSteps = sizeof(SliceLadder) / sizeof(SliceLadder[0]);

void TActivitySlices::Configure(bool fastIoAsIrp, size_t maxSlices)
{
    FastIoAsIrp = fastIoAsIrp;
    maxSlices = maxSlices ? maxSlices : 1;
    if (maxSlices != Capacity || !Slices) {
        HeapRelease(Slices);
        Slices = nullptr;
        Capacity = maxSlices;
    }
    Used = 0;
    Length = 0;
    Counted = 0;
    Rows.Restart();
}

uint32_t TActivitySlices::Peak() const
{
    uint32_t peak = 0;
    for (size_t index = 0; index < Used; ++index) {
        uint32_t total = 0;
        for (uint32_t count : Slices[index].Counts)
            total += count;
        peak = total > peak ? total : peak;
    }
    return peak;
}

bool TActivitySlices::Reach(uint64_t time)
{
    if (!Length) {
        LadderStep = 0;
        Length = SliceLadder[0];
        Start = time / Length * Length;
        Used = 1;
        memset(Slices, 0, Capacity * sizeof(TActivitySlice));
        return true;
    }
    uint64_t last = Start + Used * Length - 1;  // the last tick the slices cover
    uint64_t low = time < Start ? time : Start;
    uint64_t high = time > last ? time : last;
    size_t step = LadderStep;
    uint64_t length = Length;
    uint64_t start = Start;
    for (;;) {
        start = low / length * length;
        if ((high - start) / length < Capacity)
            break;
        if (step + 1 == SliceLadderSteps)
            return false;  // beyond every step: the row is left out
        length = SliceLadder[++step];
    }
    if (length == Length && start == Start) {
        size_t needed = static_cast<size_t>((high - start) / length) + 1;
        Used = needed > Used ? needed : Used;
        return true;
    }
    // Every old slice lies within one new slice: merge into a fresh set.
    size_t oldUsed = Used;
    auto target = [&](size_t index) { return static_cast<size_t>((Start + index * Length - start) / length); };
    TActivitySlice* moved = static_cast<TActivitySlice*>(HeapAllocZero(Capacity * sizeof(TActivitySlice)));
    if (!moved)
        return false;
    for (size_t index = 0; index < oldUsed; ++index) {
        TActivitySlice& from = Slices[index];
        TActivitySlice& to = moved[target(index)];
        for (size_t band = 0; band < BandCount; ++band)
            to.Counts[band] += from.Counts[band];
        if (from.First && (!to.First || from.FirstTime < to.FirstTime)) {
            to.First = from.First;
            to.FirstTime = from.FirstTime;
        }
    }
    memcpy(Slices, moved, Capacity * sizeof(TActivitySlice));
    HeapRelease(moved);
    Start = start;
    Length = length;
    LadderStep = step;
    Used = static_cast<size_t>((high - start) / length) + 1;
    return true;
}

void TActivitySlices::Count1(const TLogEntry& entry)
{
    uint64_t time = EntryTimeValue(entry);
    size_t index = SliceOf(time);
    if (!Length || index >= Used) {
        if (!Reach(time))
            return;
        index = SliceOf(time);
    }
    TActivitySlice& slice = Slices[index];
    TRequestFacts facts = GetRequestFacts(entry, FastIoAsIrp);
    TActivityBand band = BandOther;
    if (facts.Failed)
        band = BandFailures;
    else if (entry.Kind == 1 || entry.Kind == 2)
        band = facts.Group == GroupRead    ? BandReads
               : facts.Group == GroupWrite ? BandWrites
               : facts.Group == GroupOpen  ? BandCreates
                                           : BandOther;
    ++slice.Counts[band];
    ++Counted;
    if (!slice.First || time < slice.FirstTime) {
        slice.First = &entry;
        slice.FirstTime = time;
    }
}

void TActivitySlices::CountRow(const TLogEntry& entry, void* context)
{
    static_cast<TActivitySlices*>(context)->Count1(entry);
}

bool TActivitySlices::CatchUp(const TLogRows& rows)
{
    if (!Slices) {
        Slices = static_cast<TActivitySlice*>(HeapAllocZero(Capacity * sizeof(TActivitySlice)));
        if (!Slices)
            return false;
    }
    if (Rows.Stale(rows)) {
        Used = 0;
        Length = 0;
        Counted = 0;
    }
    bool restarted = false;
    Rows.Follow(rows, SIZE_MAX, CountRow, this, restarted);
    return true;
}
