// The log store: a first-in first-out queue of entries between the reader threads
// (which append) and the user-interface thread (which takes).
#pragma once
#include <windows.h>
#include <cstdint>

#include "log/log_entry.h"

struct TLogList {
    CRITICAL_SECTION Lock;  // guards the queue; held only for pointer work
    // The queue, linked through the entries' Next: oldest first, newest last.
    TLogEntry* First;
    TLogEntry* Newest;
    // Set by whoever changes the process table (reader threads, the filter reset),
    // taken by the list's fill step: a single word, so that marking needs no lock.
    volatile LONG ProcessListChanged;
    // Entries queued now; changed under the lock, read without it.
    volatile LONG WaitingCount;
    // Records a reader could not keep for want of memory, since Init.
    volatile LONG64 DroppedRecords;

    void Init();
    void Destroy();  // empties the queue without freeing; the entries are gone by then
    void Append(TLogEntry* entry);
    TLogEntry* TakeFirst();
    // Whether any entry waits to be taken.
    bool HasWaiting();
    // How many entries wait to be taken (a moment's count: readers may add more).
    uint32_t Waiting() const { return static_cast<uint32_t>(WaitingCount); }
    void Clear();
    // A reader dropped a record because no entry could be had for it.
    void CountDropped();
    uint64_t Dropped() const { return static_cast<uint64_t>(DroppedRecords); }
    void MarkProcessListChanged();
    bool TakeProcessListChanged();
};

extern TLogList LogList;
