/* Records: the pool they come from, the allowance, the emergency record and the
 * output list the program empties through the port. */
#include "mspy.h"

void MSpyInitializeRecords(void)
{
    InitializeListHead(&MSpy.OutputList);
    KeInitializeSpinLock(&MSpy.OutputLock);
    ExInitializeNPagedLookasideList(&MSpy.RecordPool, NULL, NULL, MSpy.LookasideFlags, sizeof(MSPY_RECORD_ENTRY),
                                    MSPY_TAG_RECORD, 0);
}

void MSpyDeleteRecords(void)
{
    MSpyFlushRecords();
    ExDeleteNPagedLookasideList(&MSpy.RecordPool);
}

LONGLONG MSpySystemTime(void)
{
    /* The headers' KeQuerySystemTime writes the time through a pointer of another type,
     * which the static analyzer does not follow: it would take `now` for unset. */
    LARGE_INTEGER now = {0};
    KeQuerySystemTime(&now);
    return now.QuadPart;
}

/* Counts one more record when the allowance has room. The count only ever moves by one
 * from a value it was seen to have, so it never passes the allowance, not even for a
 * moment in which another caller would be refused for nothing. */
static BOOLEAN TakeAllowance(void)
{
    LONG seen = MSpy.RecordsAllocated;
    for (;;) {
        LONG before;
        if ((ULONG)seen >= (ULONG)MSpy.MaxRecords)
            return FALSE;
        before = InterlockedCompareExchange(&MSpy.RecordsAllocated, seen + 1, seen);
        if (before == seen)
            return TRUE;
        seen = before;
    }
}

MSPY_RECORD_ENTRY* MSpyAllocateRecord(void)
{
    MSPY_RECORD_ENTRY* record = NULL;
    ULONG flags = 0;

    if (TakeAllowance()) {
        record = ExAllocateFromNPagedLookasideList(&MSpy.RecordPool);
        if (!record) {
            InterlockedDecrement(&MSpy.RecordsAllocated);
            flags = MSPY_FLAG_OUT_OF_MEMORY;
        }
    } else {
        flags = MSPY_FLAG_ALLOWANCE_EXCEEDED;
    }
    if (!record) {
        /* Two callbacks may both find the pool empty: only one may take the emergency record. */
        if (InterlockedCompareExchange(&MSpy.EmergencyInUse, 1, 0) != 0)
            return NULL;
        record = &MSpy.EmergencyRecord;
        flags |= MSPY_FLAG_EMERGENCY;
    }
    /* The whole record is cleared, name area and padding included: nothing of an earlier
     * record or of the pool's memory reaches the program. */
    RtlZeroMemory(&record->Data, sizeof(record->Data));
    record->Links.Flink = record->Links.Blink = NULL; /* no stack record yet */
    record->Data.Flags = flags;
    record->Data.Length = MSPY_RECORD_FIXED_LENGTH;
    record->Data.Sequence = (ULONG)InterlockedIncrement(&MSpy.SequenceCounter);
    return record;
}

MSPY_RECORD_ENTRY* MSpyAllocateCompanionRecord(ULONG flags, ULONG sequence)
{
    MSPY_RECORD_ENTRY* record = NULL;
    if (!TakeAllowance())
        goto Exit;
    record = ExAllocateFromNPagedLookasideList(&MSpy.RecordPool);
    if (!record) {
        InterlockedDecrement(&MSpy.RecordsAllocated);
        goto Exit;
    }
    RtlZeroMemory(&record->Data, sizeof(record->Data));
    record->Links.Flink = record->Links.Blink = NULL;
    record->Data.Flags = flags;
    record->Data.Length = MSPY_RECORD_FIXED_LENGTH;
    record->Data.Sequence = sequence;
Exit:
    return record;
}

void MSpyDiscardRecord(MSPY_RECORD_ENTRY* record)
{
    MSPY_RECORD_ENTRY* stack = MSpyAttachedStack(record);
    if (stack)
        MSpyFreeRecord(stack);
    MSpyFreeRecord(record);
}

void MSpyFreeRecord(MSPY_RECORD_ENTRY* record)
{
    if (record == &MSpy.EmergencyRecord) {
        InterlockedExchange(&MSpy.EmergencyInUse, 0);
        return;
    }
    InterlockedDecrement(&MSpy.RecordsAllocated);
    ExFreeToNPagedLookasideList(&MSpy.RecordPool, record);
}

/* A request's stack record is the next record of the list: both go in under one lock. */
void MSpyQueueRecord(MSPY_RECORD_ENTRY* record)
{
    KIRQL irql;
    MSPY_RECORD_ENTRY* stack = MSpyAttachedStack(record);
    KeAcquireSpinLock(&MSpy.OutputLock, &irql);
    InsertTailList(&MSpy.OutputList, &record->Links);
    if (stack)
        InsertTailList(&MSpy.OutputList, &stack->Links);
    KeReleaseSpinLock(&MSpy.OutputLock, irql);
}

/* The length of `request`'s stack record when it is at the head of the list, else 0. */
static ULONG FollowingStackLength(const MSPY_RECORD_ENTRY* request)
{
    const MSPY_RECORD_ENTRY* next;
    if (IsListEmpty(&MSpy.OutputList) || (request->Data.Flags & MSPY_RECORD_STACK))
        return 0;
    next = CONTAINING_RECORD(MSpy.OutputList.Flink, MSPY_RECORD_ENTRY, Links);
    return next->Data.Flags == MSPY_RECORD_STACK && next->Data.Sequence == request->Data.Sequence ? next->Data.Length
                                                                                                 : 0;
}

void MSpySetRecordName(MSPY_RECORD_ENTRY* record, const WCHAR* name, ULONG bytes)
{
    bytes &= ~1u;
    if (bytes > MSPY_RECORD_NAME_MAX_BYTES)
        bytes = MSPY_RECORD_NAME_MAX_BYTES;
    RtlCopyMemory(record->Data.Name, name, bytes);
    record->Data.Name[bytes] = 0;
    record->Data.Name[bytes + 1] = 0;
    record->Data.Length = (MSPY_RECORD_FIXED_LENGTH + bytes + 9) & ~7u;
}

NTSTATUS MSpyCopyRecords(PUCHAR output, ULONG capacity, PULONG copied)
{
    NTSTATUS status = STATUS_NO_MORE_ENTRIES;
    KIRQL irql;

    *copied = 0;
    KeAcquireSpinLock(&MSpy.OutputLock, &irql);
    while (!IsListEmpty(&MSpy.OutputList) && capacity > 0) {
        MSPY_RECORD_ENTRY* record = CONTAINING_RECORD(RemoveHeadList(&MSpy.OutputList), MSPY_RECORD_ENTRY, Links);
        NTSTATUS copyStatus;
        if (record->Data.Length == MSPY_RECORD_FIXED_LENGTH) {
            /* Every delivered record carries a terminated name, empty here. */
            record->Data.Length += 8;
            record->Data.Name[0] = record->Data.Name[1] = 0;
        }
        /* A request and its stack record come in one reply, unless the buffer holds no more
         * than the request. */
        if (record->Data.Length > capacity ||
            (*copied > 0 && record->Data.Length + FollowingStackLength(record) > capacity)) {
            InsertHeadList(&MSpy.OutputList, &record->Links);
            if (*copied == 0)
                status = STATUS_BUFFER_TOO_SMALL;
            break;
        }
        KeReleaseSpinLock(&MSpy.OutputLock, irql);
        copyStatus = MSpyCopyProtected(output + *copied, &record->Data, record->Data.Length);
        KeAcquireSpinLock(&MSpy.OutputLock, &irql);
        if (!NT_SUCCESS(copyStatus)) {
            /* The caller's buffer went away: the record stays for the next request. */
            InsertHeadList(&MSpy.OutputList, &record->Links);
            if (*copied == 0)
                status = copyStatus;
            break;
        }
        *copied += record->Data.Length;
        capacity -= record->Data.Length;
        status = STATUS_SUCCESS;
        KeReleaseSpinLock(&MSpy.OutputLock, irql);
        MSpyFreeRecord(record);
        KeAcquireSpinLock(&MSpy.OutputLock, &irql);
    }
    KeReleaseSpinLock(&MSpy.OutputLock, irql);
    return status;
}

void MSpyFlushRecords(void)
{
    KIRQL irql;
    KeAcquireSpinLock(&MSpy.OutputLock, &irql);
    while (!IsListEmpty(&MSpy.OutputList)) {
        MSPY_RECORD_ENTRY* record = CONTAINING_RECORD(RemoveHeadList(&MSpy.OutputList), MSPY_RECORD_ENTRY, Links);
        KeReleaseSpinLock(&MSpy.OutputLock, irql);
        MSpyFreeRecord(record);
        KeAcquireSpinLock(&MSpy.OutputLock, &irql);
    }
    KeReleaseSpinLock(&MSpy.OutputLock, irql);
}
