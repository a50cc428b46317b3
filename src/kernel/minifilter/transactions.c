/* Transactions: enlisting on the first successful create inside one, and a record
 * for each notification. The routines exist only on systems with transactions. */
#include "mspy.h"

/* The context's presence on a transaction is what tells MSpyEnlist that this instance has enlisted
   already. */
typedef struct MSPY_TRANSACTION_CONTEXT {
    ULONG Number;
} MSPY_TRANSACTION_CONTEXT;

/* Looked up by name because a static import would keep the driver from loading where the routines
   are missing. A missing one yields NULL, which MSpyEnlist tests for. */
void MSpyFindTransactionRoutines(void)
{
    MSpy.SetTransactionContext = (PFLT_SET_TRANSACTION_CONTEXT)FltGetRoutineAddress("FltSetTransactionContext");
    MSpy.GetTransactionContext = (PFLT_GET_TRANSACTION_CONTEXT)FltGetRoutineAddress("FltGetTransactionContext");
    MSpy.EnlistInTransaction = (PFLT_ENLIST_IN_TRANSACTION)FltGetRoutineAddress("FltEnlistInTransaction");
}

/* Without a free record the event is dropped silently. Only the low eight bits of mask fit the
   minor function; MSpyEnlist passes 0 to report the enlisting itself. */
static void QueueTransactionRecord(PCFLT_RELATED_OBJECTS objects, ULONG mask)
{
    MSPY_RECORD_ENTRY* record = MSpyAllocateRecord();
    PDEVICE_OBJECT device = NULL;
    if (!record)
        return;
    record->Data.MajorFunction = MSPY_TRANSACTION_MAJOR;
    record->Data.MinorFunction = (UCHAR)mask;
    if (objects->Volume && NT_SUCCESS(FltGetDeviceObject(objects->Volume, &device))) {
        record->Data.DeviceObject = (ULONG_PTR)device;
        /* The record keeps the address only as a number, so the reference can go at once. */
        ObDereferenceObject(device);
    }
    record->Data.FileObject = (ULONG_PTR)objects->FileObject;
    record->Data.Transaction = (ULONG_PTR)objects->Transaction;
    record->Data.ProcessId = (ULONG_PTR)PsGetCurrentProcessId();
    record->Data.ThreadId = (ULONG_PTR)PsGetCurrentThreadId();
    record->Data.TimeIssued = MSpySystemTime();
    /* From here the record belongs to the output list and may be freed by a reader at any time. */
    MSpyQueueRecord(record);
}

void MSpyEnlist(PCFLT_RELATED_OBJECTS objects)
{
    PFLT_CONTEXT context = NULL;
    NTSTATUS status;

    if (!MSpy.SetTransactionContext || !MSpy.GetTransactionContext || !MSpy.EnlistInTransaction)
        return;
    status = MSpy.GetTransactionContext(objects->Instance, objects->Transaction, &context);
    if (NT_SUCCESS(status)) {
        /* Enlisted already. */
        FltReleaseContext(context);
        return;
    }
    /* Only this status means that no context is set yet; after other failures nothing is
       attempted. */
    if (status != STATUS_NOT_FOUND)
        return;
    status = FltAllocateContext(MSpy.Filter, FLT_TRANSACTION_CONTEXT, sizeof(MSPY_TRANSACTION_CONTEXT),
                                MSpy.NonPagedPoolType, &context);
    if (!NT_SUCCESS(status)) {
        MSPY_TRACE("FltAllocateContext", status);
        return;
    }
    ((MSPY_TRANSACTION_CONTEXT*)context)->Number = (ULONG)InterlockedIncrement(&MSpy.TransactionCounter) - 1;
    /* When two creates race, the context set first is kept and the later call fails, so only one
       of them enlists. */
    status = MSpy.SetTransactionContext(objects->Instance, objects->Transaction, FLT_SET_CONTEXT_KEEP_IF_EXISTS,
                                        context, NULL);
    if (NT_SUCCESS(status))
        status = MSpy.EnlistInTransaction(objects->Instance, objects->Transaction, context, MSPY_TRANSACTION_MASK);
    if (!NT_SUCCESS(status)) {
        MSPY_TRACE("enlisting", status);
        /* Takes a context already set off the transaction again, so that a later create finds none
           and can retry. */
        FltDeleteContext(context);
    }
    /* Drops the reference from FltAllocateContext on both paths; a context that was set is held by
       the transaction's own reference. */
    FltReleaseContext(context);
    if (NT_SUCCESS(status))
        QueueTransactionRecord(objects, 0);
}

NTSTATUS MSpyTransactionNotification(PCFLT_RELATED_OBJECTS objects, PFLT_CONTEXT context, ULONG mask)
{
    UNREFERENCED_PARAMETER(context);
    QueueTransactionRecord(objects, mask);
    return STATUS_SUCCESS;
}
