// The rows of the log list, in display order: the entries the display owns, from
// the moment the drain places them until they are deleted or cleared.
//
// The rows can be filtered after capture: the view then shows some of them and hides
// the others, which stay held (and owned) in their places until "show all" brings
// them back. Count, At, Place and Delete work on the rows in view.
#pragma once
#include <cstddef>
#include <cstdint>

#include "log/entry_array.h"

// Rows searched for a new entry's place in request-call order.
constexpr size_t OrderWindowRows = 50;

// Where an entry stands in the view: its row, or, when hidden, the row of the next
// shown entry behind it (the view's count when none follows).
struct TViewPlace {
    size_t Row;
    bool Shown;
};

class TLogRows {
public:
    using TKeep = bool (*)(const TLogEntry& entry, void* context);

    TLogRows() = default;
    ~TLogRows() { Clear(); Rows.Reset(); }
    TLogRows(const TLogRows&) = delete;
    TLogRows& operator=(const TLogRows&) = delete;

    size_t Count() const { return Filtered ? Shown.Count() : Rows.Count(); }
    TLogEntry* At(size_t row) const { return Filtered ? Shown.At(row) : Rows.At(row); }
    // Every row held, the hidden ones too.
    size_t TotalCount() const { return Rows.Count(); }
    TLogEntry* HeldAt(size_t row) const { return Rows.At(row); }
    bool IsFiltered() const { return Filtered; }

    // Room for `more` further rows, so that placing them cannot fail; false when
    // memory ran out.
    bool Reserve(size_t more)
    {
        return Rows.Reserve(Rows.Count() + more) && (!Filtered || Shown.Reserve(Shown.Count() + more));
    }
    // Takes `entry` as a row: in request-call order (`byCall`) it goes between the
    // first pair of the last OrderWindowRows rows whose sequences bracket it, else at
    // the end. It is shown unless the view is filtered and `shown` is false. Returns
    // its row in view (for a hidden row, the view's count), or SIZE_MAX when memory
    // ran out (the entry is not taken then).
    size_t Place(TLogEntry* entry, bool byCall, bool shown = true);
    // Deletes the rows in view that `next` yields (ascending; SIZE_MAX ends) and frees
    // their entries, in one pass over the rows behind the first. Returns how many went.
    size_t Delete(size_t (*next)(void* context, size_t after), void* context);
    // Frees every entry, hidden ones too; the rows are empty and unfiltered afterwards.
    void Clear();
    // Counts every deletion and clearing: a cache keyed by entry pointers is stale
    // once this changes, since a freed entry's address may come back.
    uint32_t Generation() const { return Changes; }
    // Counts every change of which rows are in view other than rows placed: a summary
    // of the rows shown starts again once this changes.
    uint32_t ViewGeneration() const { return ViewChanges; }

    // One entry a window shows apart from the list (a row's properties). The rows keep
    // it current: when it is deleted or hidden it becomes the next row shown behind it
    // (the last row when none follows, null when none is left), so that the window
    // never reads a freed entry. Null stops following.
    void Follow(TLogEntry* entry) { Followed = entry; ++FollowChanges; }
    TLogEntry* FollowedEntry() const { return Followed; }
    // Counts every change of the followed entry, by Follow or by the rows.
    uint32_t FollowedChanges() const { return FollowChanges; }
    // The row in view of an entry held and shown; SIZE_MAX otherwise. One pass.
    size_t RowOf(const TLogEntry* entry) const;

    // Shows only the rows, out of all held, that `keep` accepts, in their order. False
    // when memory ran out: the view is as it was.
    bool ShowOnly(TKeep keep, void* context);
    // Hides the rows in view that `keep` refuses. False when memory ran out (only
    // possible when nothing was hidden yet): the view is as it was.
    bool HideMore(TKeep keep, void* context);
    // Shows every row again, in its order.
    void ShowAll();
    // The places in the view of `count` entries held, given in their order among the
    // rows (as a view lists them). One pass over the rows.
    void Locate(TLogEntry* const* entries, size_t count, TViewPlace* places) const;

private:
    TEntryArray Rows;   // every row, in order
    TEntryArray Shown;  // while Filtered: the rows in view, in the same order
    bool Filtered = false;
    uint32_t Changes = 0;
    TLogEntry* Followed = nullptr;
    uint32_t FollowChanges = 0;

    // After the view changed: the followed entry, or the row that took its place.
    void FollowTo(size_t row);
    void FollowPastHidden();
    uint32_t ViewChanges = 0;
};
