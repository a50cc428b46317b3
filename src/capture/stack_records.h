// What the readers of both drivers share for stack and module records: a stack
// record follows the record of its request, so the entry a reader made last is held
// back until the next record shows whether frames come for it.
#pragma once
#include <windows.h>
#include <cstdint>

#include "log/log_entry.h"

class TEntryHold {
public:
    TEntryHold() = default;
    ~TEntryHold() { Flush(); }
    TEntryHold(const TEntryHold&) = delete;
    TEntryHold& operator=(const TEntryHold&) = delete;

    // Appends the entry held before and holds this one.
    void Put(TLogEntry* entry);
    // Appends the entry held, if any.
    void Flush();
    // Gives the held entry these frames when it was made from the request of
    // `sequence`, and appends it. A stack whose request made no entry (filtered out,
    // no memory) is dropped: false.
    bool AttachStack(uint32_t sequence, const uint64_t* frames, uint32_t kernelFrames, uint32_t userFrames);

private:
    TLogEntry* Held = nullptr;
};

// Both drivers' stack records: the request's sequence number at 0x10, the kernel and
// user frame counts (u16) at 0x14 and 0x16, the frames from `framesOffset`. Counts above
// what the drivers send, or frames past the record's `length`, are damage: the held
// entry is appended without frames. Otherwise the held entry takes the frames when it
// is the request's (TEntryHold::AttachStack).
constexpr uint32_t StackRecordSequenceOffset = 0x10;
constexpr uint32_t StackRecordMaxKernelFrames = 32;
constexpr uint32_t StackRecordMaxUserFrames = 32;
void IngestStackRecord(const uint8_t* record, uint32_t length, uint32_t framesOffset, TEntryHold& hold);

// The time a reader thread stands at: that of the last request record it walked. A
// module record carries no time of its own; the requests after it are later.
uint64_t ReaderClock();
void SetReaderClock(uint64_t time);

// A module record: the image goes into the module table from the reader's time on.
void IngestModuleRecord(uint64_t processId, uint64_t base, uint64_t size, uint32_t timeDateStamp,
                        const wchar_t* path, size_t pathUnits);
// A process's exit ends its modules: a later process given its id starts afresh.
void EndProcessModules(uint64_t processId);
