/* Records: the bounded pool, the emergency record, the sequence counter and the
 * queue that the program reads. */
#include "vant.h"

static VANT_RECORD_ENTRY EmergencyRecord;

LONGLONG VantSystemTime(void)
{
    /* The headers' KeQuerySystemTime writes the time through a pointer of another type,
     * which the static analyzer does not follow: it would take `now` for unset. */
    LARGE_INTEGER now = {0};
    KeQuerySystemTime(&now);
    return now.QuadPart;
}

void VantInitializeRecords(void)
{
    KeInitializeSpinLock(&Vant.SequenceLock);
    KeInitializeSpinLock(&Vant.QueueLock);
    KeInitializeSpinLock(&Vant.OpenLock);
    InitializeListHead(&Vant.Queue);
    ExInitializeNPagedLookasideList(&Vant.RecordPool, NULL, NULL, Vant.LookasideFlags, VANT_POOL_ENTRY_SIZE,
                                    VANT_TAG_RECORD, 100);
    Vant.RecordPoolReady = TRUE;
}

void VantDeleteRecords(void)
{
    VantFlushQueue();
    if (Vant.RecordPoolReady)
        ExDeleteNPagedLookasideList(&Vant.RecordPool);
    Vant.RecordPoolReady = FALSE;
}

VANT_RECORD_ENTRY* VantAllocateRecord(ULONG type)
{
    VANT_RECORD_ENTRY* record = ExAllocateFromNPagedLookasideList(&Vant.RecordPool);
    ULONG lost = 0;
    KIRQL irql;
    ULONG sequence;

    if (!record) {
        lost = VANT_FLAG_LOST | VANT_FLAG_OUT_OF_MEMORY;
    } else if ((ULONG)InterlockedIncrement(&Vant.RecordsInUse) > Vant.Options.MaxRecords || !VantPoolHasRoom()) {
        InterlockedDecrement(&Vant.RecordsInUse);
        ExFreeToNPagedLookasideList(&Vant.RecordPool, record);
        record = NULL;
        lost = VANT_FLAG_LOST | VANT_FLAG_ALLOWANCE_EXCEEDED;
    }

    KeAcquireSpinLock(&Vant.SequenceLock, &irql);
    sequence = ++Vant.Sequence;
    KeReleaseSpinLock(&Vant.SequenceLock, irql);

    /* The emergency record tells the program that records were lost; it is taken
     * in one atomic step and stays taken until the program has read it. */
    if (!record) {
        if (InterlockedCompareExchange(&Vant.EmergencyInUse, 1, 0) != 0)
            return NULL;
        record = &EmergencyRecord;
    }

    /* No stale pool bytes may reach the program. */
    RtlZeroMemory(record, sizeof(*record));
    record->IsEmergency = record == &EmergencyRecord;
    record->Data.Header.Length = VANT_RECORD_MIN_LENGTH;
    record->Data.Header.Sequence = sequence;
    record->Data.Header.Flags = lost | (type & VANT_RECORD_TYPE_MASK);
    return record;
}

VANT_RECORD_ENTRY* VantAllocateCompanionRecord(ULONG type, ULONG sequence)
{
    VANT_RECORD_ENTRY* record = ExAllocateFromNPagedLookasideList(&Vant.RecordPool);
    if (!record)
        goto Exit;
    if ((ULONG)InterlockedIncrement(&Vant.RecordsInUse) > Vant.Options.MaxRecords || !VantPoolHasRoom()) {
        InterlockedDecrement(&Vant.RecordsInUse);
        ExFreeToNPagedLookasideList(&Vant.RecordPool, record);
        record = NULL;
        goto Exit;
    }
    RtlZeroMemory(record, sizeof(*record));
    record->Data.Header.Length = VANT_RECORD_MIN_LENGTH;
    record->Data.Header.Sequence = sequence;
    record->Data.Header.Flags = type & VANT_RECORD_TYPE_MASK;
Exit:
    return record;
}

void VantFreeRecord(VANT_RECORD_ENTRY* record)
{
    /* A request that is not queued after all takes its stack record with it. */
    if (record->Stack) {
        VantFreeRecord(record->Stack);
        record->Stack = NULL;
    }
    if (record->IsEmergency) {
        InterlockedExchange(&Vant.EmergencyInUse, 0);
        return;
    }
    ExFreeToNPagedLookasideList(&Vant.RecordPool, record);
    InterlockedDecrement(&Vant.RecordsInUse);
}

void VantSetRecordName(VANT_RECORD_ENTRY* record, const WCHAR* name, USHORT chars)
{
    /* Every record kind keeps its path at the same offset. */
    WCHAR* path = (WCHAR*)(record->Data.Bytes + VANT_RECORD_PATH_OFFSET);
    if (chars > VANT_RECORD_NAME_CHARS)
        chars = VANT_RECORD_NAME_CHARS;
    RtlCopyMemory(path, name, chars * sizeof(WCHAR));
    path[chars] = L'\0';
    record->Data.Header.Length = VANT_RECORD_MIN_LENGTH + chars * sizeof(WCHAR) + sizeof(WCHAR);
}

/* The queue's lock alone: queueing does not depend on the open state (a record queued
 * while the control device closes is flushed with the rest or read by the next client). */
void VantQueueRecord(VANT_RECORD_ENTRY* record)
{
    KIRQL irql;
    VANT_RECORD_ENTRY* stack = record->Stack;
    /* A request's stack record is the next record of the queue: both go in under one lock. */
    record->Stack = NULL;
    record->StackFollows = stack != NULL;
    KeAcquireSpinLock(&Vant.QueueLock, &irql);
    InsertTailList(&Vant.Queue, &record->Links);
    if (stack)
        InsertTailList(&Vant.Queue, &stack->Links);
    KeReleaseSpinLock(&Vant.QueueLock, irql);
}

static ULONG RoundedLength(const VANT_RECORD_ENTRY* record)
{
    return (record->Data.Header.Length + 7) & ~7u;
}

NTSTATUS VantReadQueue(PUCHAR output, ULONG capacity, ULONG* copied)
{
    KIRQL irql;
    BOOLEAN sawRecord = FALSE;
    *copied = 0;
    KeAcquireSpinLock(&Vant.QueueLock, &irql);
    while (!IsListEmpty(&Vant.Queue) && capacity > 0) {
        LIST_ENTRY* first = RemoveHeadList(&Vant.Queue);
        VANT_RECORD_ENTRY* record = CONTAINING_RECORD(first, VANT_RECORD_ENTRY, Links);
        ULONG length = RoundedLength(record);
        ULONG withStack = length;
        sawRecord = TRUE;
        /* A request and its stack record come in one read, unless the buffer holds no more
         * than the request. */
        if (record->StackFollows && !IsListEmpty(&Vant.Queue))
            withStack += RoundedLength(CONTAINING_RECORD(Vant.Queue.Flink, VANT_RECORD_ENTRY, Links));
        if (length > capacity || (withStack > capacity && *copied > 0)) {
            InsertHeadList(&Vant.Queue, first);
            break;
        }
        KeReleaseSpinLock(&Vant.QueueLock, irql);
        /* The padding up to the rounded length is part of the zero-filled record. */
        RtlCopyMemory(output + *copied, record->Data.Bytes, length);
        ((VANT_RECORD_HEADER*)(output + *copied))->Length = length;
        VantFreeRecord(record);
        *copied += length;
        capacity -= length;
        KeAcquireSpinLock(&Vant.QueueLock, &irql);
    }
    KeReleaseSpinLock(&Vant.QueueLock, irql);
    return (*copied == 0 && sawRecord) ? STATUS_BUFFER_TOO_SMALL : STATUS_SUCCESS;
}

void VantFlushQueue(void)
{
    KIRQL irql;
    for (;;) {
        VANT_RECORD_ENTRY* record = NULL;
        KeAcquireSpinLock(&Vant.QueueLock, &irql);
        if (!IsListEmpty(&Vant.Queue))
            record = CONTAINING_RECORD(RemoveHeadList(&Vant.Queue), VANT_RECORD_ENTRY, Links);
        KeReleaseSpinLock(&Vant.QueueLock, irql);
        if (!record)
            break;
        VantFreeRecord(record);
    }
}
