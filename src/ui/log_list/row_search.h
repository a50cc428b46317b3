// The search of Find through the rows: the first row from a start whose visible text
// (its cells joined by single spaces) contains a text, or does not. Rows are split
// over worker threads when there are many; the rows must not change meanwhile (the
// user-interface thread waits for the search).
#pragma once
#include <cstddef>
#include <cstdint>

#include "log/log_rows.h"

struct TRowSearch {
    const wchar_t* Text;  // not empty
    bool CaseSensitive;
    bool NotContaining;
    uint32_t Mask;  // the visible columns
    // Asked now and then by the waiting thread: true ends the search.
    bool (*Cancel)(void* context);
    void* CancelContext;
};

// No qualifying row, and a search ended by its Cancel.
constexpr size_t RowSearchNone = SIZE_MAX;
constexpr size_t RowSearchCancelled = SIZE_MAX - 1;

// Fewer rows than this are searched on the calling thread alone.
constexpr size_t ParallelSearchRows = 65536;

// The first row at or after `from` that qualifies; RowSearchNone when none, or
// RowSearchCancelled. `workers` 0 chooses by the processors and the row count;
// `chunkRows` 0 a default (both given by tests).
size_t SearchRows(const TLogRows& rows, size_t from, const TRowSearch& search, unsigned workers = 0,
                  size_t chunkRows = 0);

// The upper-case form the search compares without case: the system's conversion of
// each UTF-16 unit, from a table made once.
wchar_t SearchFold(wchar_t c);
