/*
 * Keeps log entries in a singly linked queue behind one critical section: Append links at the
 * tail, TakeFirst unlinks at the head, and both end pointers are null together when it is empty.
 * The process-list mark and the drop counter use interlocked operations and never take the lock.
 * Init creates the lock, so it must come before any queue call.
 */
#include "log/log_list.h"

#include "base/scoped.h"

TLogList LogList;

void TLogList::Init()
{
    InitializeCriticalSection(&Lock);
    First = nullptr;
    Newest = nullptr;
    ProcessListChanged = 0;
    WaitingCount = 0;
    DroppedRecords = 0;
}

void TLogList::Destroy()
{
    First = nullptr;
    Newest = nullptr;
    WaitingCount = 0;
    DeleteCriticalSection(&Lock);
}

void TLogList::Append(TLogEntry* entry)
{
    entry->Next = nullptr;
    TCriticalSectionGuard guard(Lock);
    if (Newest)
        Newest->Next = entry;
    else
        First = entry;
    Newest = entry;
    WaitingCount = WaitingCount + 1;
}

TLogEntry* TLogList::TakeFirst()
{
    TCriticalSectionGuard guard(Lock);
    TLogEntry* first = First;
    if (!first)
        return nullptr;
    First = first->Next;
    // Without this, the next Append would link its entry behind one that the caller has already
    // taken.
    if (!First)
        Newest = nullptr;
    first->Next = nullptr;
    WaitingCount = WaitingCount - 1;
    return first;
}

bool TLogList::HasWaiting()
{
    TCriticalSectionGuard guard(Lock);
    return First != nullptr;
}

void TLogList::Clear()
{
    // Unlink everything in one locked step, free outside the lock.
    TLogEntry* first;
    {
        TCriticalSectionGuard guard(Lock);
        first = First;
        First = nullptr;
        Newest = nullptr;
        WaitingCount = 0;
    }
    while (first) {
        TLogEntry* next = first->Next;
        FreeLogEntry(first);
        first = next;
    }
}

void TLogList::CountDropped()
{
    InterlockedIncrement64(&DroppedRecords);
}

void TLogList::MarkProcessListChanged()
{
    InterlockedExchange(&ProcessListChanged, 1);
}

bool TLogList::TakeProcessListChanged()
{
    // Reading and clearing are one step, so a mark set meanwhile is either returned now or kept
    // for the next call.
    return InterlockedExchange(&ProcessListChanged, 0) != 0;
}
