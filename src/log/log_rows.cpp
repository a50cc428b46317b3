#include "log/log_rows.h"

namespace {

// Maps the view rows a deletion names to their places among all rows, and takes
// them out of the view on the way. Both lists keep one order, so one forward walk
// serves the whole deletion, and the caller's source is walked once.
struct TViewToRows {
    size_t (*Next)(void* context, size_t after);
    void* Context;
    const TEntryArray* Rows;
    TEntryArray* Shown;
    size_t LastView;   // SIZE_MAX before the first
    size_t Scan;       // next index of Rows to look at
    size_t ShownRead;  // the view's gap closing: next slot to read
    size_t ShownWrite; // and to write
};

void KeepShownUpTo(TViewToRows& map, size_t end)
{
    for (; map.ShownRead < end; ++map.ShownRead)
        map.Shown->Set(map.ShownWrite++, map.Shown->At(map.ShownRead));
}

size_t NextRowOfView(void* context, size_t)
{
    auto& map = *static_cast<TViewToRows*>(context);
    size_t view = map.Next(map.Context, map.LastView);
    if (view >= map.Shown->Count() || (map.LastView != SIZE_MAX && view <= map.LastView))
        return SIZE_MAX;
    map.LastView = view;
    KeepShownUpTo(map, view);
    const TLogEntry* wanted = map.Shown->At(view);
    map.ShownRead = view + 1;
    // The rows from Scan on are not moved yet: the removal only writes behind the
    // index it dropped last.
    while (map.Scan < map.Rows->Count() && map.Rows->At(map.Scan) != wanted)
        ++map.Scan;
    return map.Scan < map.Rows->Count() ? map.Scan++ : SIZE_MAX;
}

// Counts the deleted view rows in front of the followed one's row: the row that holds
// the followed place after the deletion is that many rows further up.
struct TCountBefore {
    size_t (*Next)(void* context, size_t after);
    void* Context;
    size_t Followed;
    size_t Before;
};

size_t CountingNext(void* context, size_t after)
{
    auto& count = *static_cast<TCountBefore*>(context);
    size_t row = count.Next(count.Context, after);
    if (row != SIZE_MAX && row < count.Followed)
        ++count.Before;
    return row;
}

size_t OnlyIndex(void* context, size_t after)
{
    return after == SIZE_MAX ? *static_cast<size_t*>(context) : SIZE_MAX;
}

}  // namespace

size_t TLogRows::Place(TLogEntry* entry, bool byCall, bool shown)
{
    size_t count = Rows.Count();
    size_t position = count;
    if (byCall && count >= 2) {
        size_t first = count > OrderWindowRows ? count - OrderWindowRows : 0;
        for (size_t row = first; row + 1 < count; ++row) {
            uint32_t lower = Rows.At(row)->Sequence;
            uint32_t upper = Rows.At(row + 1)->Sequence;
            if (lower <= entry->Sequence && entry->Sequence <= upper) {
                position = row + 1;
                break;
            }
        }
    }
    if (!Rows.Insert(position, entry))
        return SIZE_MAX;
    if (!Filtered)
        return position;
    if (!shown)
        return Shown.Count();
    // The shown rows behind the new one are the last of Shown: at most the few rows
    // the search looked at.
    size_t view = Shown.Count();
    for (size_t row = Rows.Count() - 1; row > position && view > 0; --row)
        if (Rows.At(row) == Shown.At(view - 1))
            --view;
    if (!Shown.Insert(view, entry)) {
        Rows.RemoveIndexes(OnlyIndex, &position, nullptr);
        return SIZE_MAX;
    }
    return view;
}

size_t TLogRows::Delete(size_t (*next)(void* context, size_t after), void* context)
{
    ++Changes;
    ++ViewChanges;
    TCountBefore count{next, context, Followed ? RowOf(Followed) : SIZE_MAX, 0};
    if (count.Followed != SIZE_MAX) {
        next = CountingNext;
        context = &count;
    }
    size_t removed;
    if (!Filtered) {
        removed = Rows.RemoveIndexes(next, context, FreeLogEntry);
    } else {
        TViewToRows map{next, context, &Rows, &Shown, SIZE_MAX, 0, 0, 0};
        removed = Rows.RemoveIndexes(NextRowOfView, &map, FreeLogEntry);
        KeepShownUpTo(map, Shown.Count());
        Shown.Truncate(map.ShownWrite);
    }
    if (count.Followed != SIZE_MAX && removed)
        FollowTo(count.Followed - count.Before);
    return removed;
}

size_t TLogRows::RowOf(const TLogEntry* entry) const
{
    size_t count = Count();
    for (size_t row = 0; row < count; ++row)
        if (At(row) == entry)
            return row;
    return SIZE_MAX;
}

void TLogRows::FollowTo(size_t row)
{
    size_t count = Count();
    TLogEntry* now = count == 0 ? nullptr : At(row < count ? row : count - 1);
    if (now != Followed) {
        Followed = now;
        ++FollowChanges;
    }
}

void TLogRows::FollowPastHidden()
{
    if (!Followed)
        return;
    TViewPlace place;
    Locate(&Followed, 1, &place);
    if (!place.Shown)
        FollowTo(place.Row);
}

void TLogRows::Clear()
{
    ++Changes;
    ++ViewChanges;
    size_t count = Rows.Count();
    for (size_t row = 0; row < count; ++row)
        FreeLogEntry(Rows.At(row));
    Rows.Clear();
    Shown.Reset();
    Filtered = false;
    if (Followed) {
        Followed = nullptr;
        ++FollowChanges;
    }
}

bool TLogRows::ShowOnly(TKeep keep, void* context)
{
    size_t count = Rows.Count();
    TEntryArray chosen;
    if (!chosen.Reserve(count))
        return false;
    for (size_t row = 0; row < count; ++row) {
        TLogEntry* entry = Rows.At(row);
        if (keep(*entry, context))
            chosen.Append(entry);  // cannot fail: the room is reserved
    }
    Shown.Swap(chosen);
    Filtered = true;
    FollowPastHidden();
    ++ViewChanges;
    return true;
}

bool TLogRows::HideMore(TKeep keep, void* context)
{
    if (!Filtered)
        return ShowOnly(keep, context);
    Shown.Retain(keep, context);
    FollowPastHidden();
    ++ViewChanges;
    return true;
}

void TLogRows::ShowAll()
{
    Shown.Reset();
    Filtered = false;
    ++ViewChanges;
}

void TLogRows::Locate(TLogEntry* const* entries, size_t count, TViewPlace* places) const
{
    size_t viewCount = Count();
    size_t view = 0;
    size_t row = 0;
    for (size_t index = 0; index < count; ++index) {
        // Walk the rows up to the entry, counting the shown ones passed.
        for (; row < Rows.Count() && Rows.At(row) != entries[index]; ++row)
            if (view < viewCount && At(view) == Rows.At(row))
                ++view;
        if (row == Rows.Count()) {  // not held (any more): after every row
            places[index] = {viewCount, false};
            continue;
        }
        bool shown = view < viewCount && At(view) == entries[index];
        places[index] = {view, shown};
    }
}
