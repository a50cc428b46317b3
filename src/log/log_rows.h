// The rows of the log list, in display order: the entries the display owns, from
// the moment the drain places them until they are deleted or cleared.
#pragma once
#include <cstddef>
#include <cstdint>

#include "log/entry_array.h"

// Rows searched for a new entry's place in request-call order.
constexpr size_t OrderWindowRows = 50;

class TLogRows {
public:
    TLogRows() = default;
    ~TLogRows() { Clear(); Rows.Reset(); }
    TLogRows(const TLogRows&) = delete;
    TLogRows& operator=(const TLogRows&) = delete;

    size_t Count() const { return Rows.Count(); }
    TLogEntry* At(size_t row) const { return Rows.At(row); }

    // Room for `more` further rows, so that placing them cannot fail; false when
    // memory ran out.
    bool Reserve(size_t more) { return Rows.Reserve(Rows.Count() + more); }
    // Takes `entry` as a row: in request-call order (`byCall`) it goes between the
    // first pair of the last OrderWindowRows rows whose sequences bracket it, else at
    // the end. Returns its row, or SIZE_MAX when memory ran out (the entry is not
    // taken then).
    size_t Place(TLogEntry* entry, bool byCall);
    // Deletes the rows `next` yields (ascending; SIZE_MAX ends) and frees their
    // entries, in one pass over the rows behind the first. Returns how many went.
    size_t Delete(size_t (*next)(void* context, size_t after), void* context);
    // Frees every entry; the rows are empty afterwards.
    void Clear();
    // Counts every deletion and clearing: a cache keyed by entry pointers is stale
    // once this changes, since a freed entry's address may come back.
    uint32_t Generation() const { return Changes; }

private:
    TEntryArray Rows;
    uint32_t Changes = 0;
};
