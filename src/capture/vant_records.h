// Turning the legacy driver's log buffer into log entries.
#pragma once
#include <windows.h>

#include <cstdint>

#include "capture/stack_records.h"
#include "kernel/legacy/vant_protocol.h"

struct TVantIngestCounters {
    uint64_t Records;         // records walked
    uint64_t Entries;         // entries appended to the log store
    uint64_t DroppedBuffers;  // buffers whose rest was dropped at a malformed record
    uint64_t DroppedBytes;
    uint64_t UncapturedReads;  // reads dropped whole because capture was off
};

// Walks the records of one read. The buffer is changed in place (paths are
// terminated and translated). `closing`, when set, stops the walk between records.
// The entry made last waits in `hold` (the reader's own, kept from read to read, so
// that frames in the next read still find their request; null: one of the walk's own,
// appended at its end).
void IngestVantBuffer(uint8_t* buffer, uint32_t bytes, volatile LONG* closing, HWND noticeWindow,
                      TVantIngestCounters& counters, TEntryHold* hold = nullptr);

// The stack-location parameters of an IRP record, stored in the entry's slots by major code.
void MapIrpParameters(uint8_t major, uint8_t minor, const uint64_t arguments[4], uint64_t slots[6]);
