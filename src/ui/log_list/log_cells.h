// The texts of a log row's cells, made from its entry whenever they are needed: when
// the list paints, and when rows are copied, saved or searched.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "capture/capture_interface.h"
#include "log/log_entry.h"

// Column indexes of LogColumns.
enum TLogColumn : uint32_t {
    ColumnNumber, ColumnTimeSent, ColumnDuration, ColumnProcess, ColumnThreadId, ColumnDeviceObject, ColumnType,
    ColumnIrp, ColumnRequest, ColumnIrpFlags, ColumnTopLevelIrp, ColumnFileObject, ColumnFsContext,
    ColumnFsContext2, ColumnFileObjectFlags, ColumnSop, ColumnPath, ColumnStatus, ColumnMoreInfo,
};

// The detail text of one row is cut to this many characters.
constexpr size_t DetailCapacity = 512;
// Room for any cell other than Path, Request and More info.
constexpr size_t CellScratchUnits = 320;

// Process names a walk over many rows remembers: asking the process table takes its
// lock, which costs more than the rest of a row.
constexpr size_t RememberedProcesses = 8;
struct TRememberedProcess {
    uint64_t Id;  // EntryProcessKey of the rows
    wchar_t Name[CellScratchUnits];
};

// The Request name and the one-line More info text of one entry, made once for all
// of the entry's cells; and, for one command's walk over the rows, the process names
// it has looked up.
struct TEntryDescription {
    const TLogEntry* Entry;  // whose texts these are; null: none yet
    bool HasName;
    wchar_t Name[128];
    wchar_t Detail[DetailCapacity];
    // Left at 0 where cells are made one screen at a time (the names may change).
    uint32_t RememberedCount;
    uint32_t NextToReplace;
    TRememberedProcess Processes[RememberedProcesses];
};

// The text of `column` for `entry`: the entry's own path, a text of `described`
// (made for this entry when it is not yet), or a text written to `scratch`
// (CellScratchUnits). An empty text for a cell that stays empty: a field holding its
// marker value, or a missing text.
const wchar_t* LogCellText(const TLogEntry& entry, uint32_t column, TEntryDescription& described,
                           wchar_t* scratch);

// Writes the text of `column` for `entry` into `buffer` (of `capacity` units, at
// least 32). `requestName` and `detail` are the Request and More info texts (null for
// none). Returns false, with `buffer` empty, for a cell that stays empty.
bool FormatLogCell(const TLogEntry& entry, uint32_t column, const wchar_t* requestName, const wchar_t* detail,
                   wchar_t* buffer, size_t capacity);

// Rows of this run, and rows opened from a capture by the running back-end's kind,
// are described by the running back-end; other opened rows as their own back-end
// described them.
bool DescribedByRunningBackend(const TLogEntry& entry);
// The More info text of an entry: a row of this run (or opened from a capture by the
// running back-end's kind) as `capture` gives it, an opened row of another back-end as
// that back-end gave it.
void FormatEntryMoreInfo(const TLogEntry& entry, TXSpyInterface* capture, wchar_t* buffer, size_t capacity,
                         bool singleLine);

// The Request name and the one-line More info text of an entry. The name may live
// in a shared buffer until the next call; `detail` holds DetailCapacity units.
// The back-end decides how Fast I/O is named and gives the detail texts; without
// one the detail stays empty.
const wchar_t* DescribeLogEntry(const TLogEntry& entry, TXSpyInterface* capture, wchar_t* detail);
// The Request cell's text alone, without making the More info text.
const wchar_t* LogRequestName(const TLogEntry& entry, TXSpyInterface* capture);
