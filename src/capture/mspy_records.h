// Turning the minifilter driver's get-records replies into log entries.
#pragma once
#include <windows.h>

#include <cstdint>

#include "capture/stack_records.h"
#include "kernel/minifilter/mspy_protocol.h"

struct TMSpyIngestCounters {
    uint64_t Records;         // records walked
    uint64_t Entries;         // entries appended to the log store
    uint64_t SkippedTags;     // file-tag records that carried no mount point
    uint64_t DroppedBuffers;  // replies whose rest was dropped at a malformed record
    uint64_t DroppedBytes;
};

// What stops a walk between records: the stop event (signalled) or the closing flag.
struct TMSpyWalkStop {
    HANDLE StopEvent;
    volatile LONG* Closing;
};

// Walks the records of one reply. The buffer is changed in place (names are
// terminated and translated, tag records rewritten to their mount-point target).
// The entry made last waits in `hold` as the legacy walk's does (IngestVantBuffer).
void IngestMSpyBuffer(uint8_t* buffer, uint32_t bytes, const TMSpyWalkStop& stop, HWND noticeWindow,
                      TMSpyIngestCounters& counters, TEntryHold* hold = nullptr);
