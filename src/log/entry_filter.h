// The request filters applied again to entries already in the log: each entry is
// judged as its record was at capture, by the same tests in the same order (kind and
// code, status, process, then path).
#pragma once
#include "log/log_entry.h"
#include "log/log_rows.h"

// The kind and code test, and the status test for the kinds that carry a status.
// `fastIoAsIrp`: the back-end's Fast I/O entries carry IRP major codes (the legacy
// driver's carry its own Fast I/O codes). A row opened from a log file answers for the
// back-end that captured it.
bool EntryPassesKindAndStatus(const TLogEntry& entry, bool fastIoAsIrp);

// Shows only the rows whose entries pass every filter in force now; the others are
// hidden, not freed. The process table's lock and the device-name map's lock are each
// taken once, never together. False when memory ran out (the view is unchanged).
bool FilterLogRows(TLogRows& rows, bool fastIoAsIrp);
