#include "log/log_list.h"

#include "base/scoped.h"

TLogList LogList;

void TLogList::Init()
{
    InitializeCriticalSection(&Lock);
    Head.Flink = &Head;
    Head.Blink = &Head;
    ProcessListChanged = 0;
    WaitingCount = 0;
    DroppedRecords = 0;
}

void TLogList::Destroy()
{
    Head.Flink = &Head;
    Head.Blink = &Head;
    WaitingCount = 0;
    DeleteCriticalSection(&Lock);
}

void TLogList::Append(TLogEntry* entry)
{
    TCriticalSectionGuard guard(Lock);
    LIST_ENTRY* last = Head.Blink;
    entry->Links.Flink = &Head;
    entry->Links.Blink = last;
    last->Flink = &entry->Links;
    Head.Blink = &entry->Links;
    WaitingCount = WaitingCount + 1;
}

TLogEntry* TLogList::TakeFirst()
{
    TCriticalSectionGuard guard(Lock);
    LIST_ENTRY* first = Head.Flink;
    if (first == &Head)
        return nullptr;
    Head.Flink = first->Flink;
    first->Flink->Blink = &Head;
    WaitingCount = WaitingCount - 1;
    return CONTAINING_RECORD(first, TLogEntry, Links);
}

bool TLogList::HasWaiting()
{
    TCriticalSectionGuard guard(Lock);
    return Head.Flink != &Head;
}

void TLogList::Clear()
{
    // Unlink everything in one locked step, free outside the lock.
    LIST_ENTRY* first;
    {
        TCriticalSectionGuard guard(Lock);
        first = Head.Flink;
        Head.Blink->Flink = nullptr;
        Head.Flink = &Head;
        Head.Blink = &Head;
        WaitingCount = 0;
    }
    for (LIST_ENTRY* link = first; link && link != &Head;) {
        LIST_ENTRY* next = link->Flink;
        FreeLogEntry(CONTAINING_RECORD(link, TLogEntry, Links));
        link = next;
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
    return InterlockedExchange(&ProcessListChanged, 0) != 0;
}
