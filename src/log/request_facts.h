// What a summary of the log counts of one request: its group (open, read, write or
// other), whether it failed, and how many bytes it moved.
#pragma once
#include <cstdint>

#include "log/log_entry.h"

enum TRequestGroup : uint8_t { GroupOpen, GroupRead, GroupWrite, GroupOther };

struct TRequestFacts {
    TRequestGroup Group;
    bool Failed;     // completed with an error status
    uint64_t Bytes;  // moved by a read or write: its result, never more than its length
};

// `fastIoAsIrp`: the running back-end's Fast I/O entries carry IRP major codes (a row
// opened from a log answers for the back-end that captured it).
TRequestFacts GetRequestFacts(const TLogEntry& entry, bool fastIoAsIrp);

// The entry's time as one number in FILETIME units, for ordering and slicing.
inline uint64_t EntryTimeValue(const TLogEntry& entry)
{
    return (static_cast<uint64_t>(entry.TimeSent.dwHighDateTime) << 32) | entry.TimeSent.dwLowDateTime;
}
