/* Transaction records: a volatile resource manager of our own is enlisted in the
 * transactions that creates carry, and its notifications become records. The routines
 * exist from Windows Vista on and are looked up when the driver starts; where they are
 * missing (Windows XP, some hosts) there are no transaction records. */
#include "vant.h"

#include "trace.h"

#include "kernel_seam.h"

/* Starting creates a transaction manager, then a resource manager on it, registers one callback
   and publishes the resource manager's pointer; while that pointer is NULL, creates pass without
   enlisting. An enlisting create allocates an entry whose address serves as the enlistment key, so
   the callback gets it back as its transaction context. The callback logs a notification, answers
   it, and on commit or rollback releases the entry. VantStartTransactions must run first, since it
   initializes the lock and the list that enlisting uses. */
#define TRANSACTIONMANAGER_ALL_ACCESS_RIGHTS 0x000F003Fu
#define RESOURCEMANAGER_ALL_ACCESS_RIGHTS 0x000F007Fu
#define ENLISTMENT_ALL_ACCESS_RIGHTS 0x000F001Fu
#define TRANSACTION_MANAGER_VOLATILE_OPTION 0x1u
#define RESOURCE_MANAGER_VOLATILE_OPTION 0x1u
/* Single bits: ORed together they form the mask an enlistment asks for, while the callback
   compares them one at a time. */
#define NOTIFY_PREPREPARE 0x1u
#define NOTIFY_PREPARE 0x2u
#define NOTIFY_COMMIT 0x4u
#define NOTIFY_ROLLBACK 0x8u

static VANT_TRANSACTION_ROUTINES Routines;
static HANDLE TransactionManager;
static HANDLE ResourceManagerHandle;
/* A referenced object pointer that also serves as the switch for enlisting:
   VantEnlistInTransaction returns at once while it is NULL. */
static PVOID ResourceManager;

/* The bookkeeping of one enlistment: one per transaction and volume, until the
 * transaction ends. It keeps no file object (the file may be closed and its object freed
 * long before the commit): the first enlisted file's name is captured when the entry is
 * made, and its address is kept as a number for the records only. */
typedef struct ENLISTMENT_ENTRY {
    LIST_ENTRY Links;
    BOOLEAN Listed; /* under EnlistmentLock */
    /* One for the list (until the transaction ends), one for the thread that enlists
     * (until its enlistment's handle is stored): a notification may end the transaction
     * before the enlistment's creation has returned. */
    volatile LONG References;
    HANDLE Enlistment;
    PDEVICE_OBJECT FilterDevice; /* referenced */
    PVOID Transaction;           /* compared, never followed */
    uint64_t FileObject;
    USHORT NameChars;
    WCHAR Name[VANT_RECORD_NAME_CHARS + 1];
} ENLISTMENT_ENTRY;

static KSPIN_LOCK EnlistmentLock;
static LIST_ENTRY Enlistments;
static ULONG EnlistmentCount; /* under EnlistmentLock */

_IRQL_requires_(PASSIVE_LEVEL)
static void LogNotification(_In_ const ENLISTMENT_ENTRY* enlistment, _In_ ULONG notification)
{
    VANT_RECORD_ENTRY* entry;
    VANT_TRANSACTION_RECORD* record;
    if (!VantShouldLog(enlistment->FilterDevice))
        return;
    entry = VantAllocateRecord(VANT_RECORD_TRANSACTION);
    if (!entry)
        return;
    record = &entry->Data.Transaction;
    record->TimeSent = VantSystemTime();
    record->FileObject = enlistment->FileObject;
    record->DeviceObject = (uint64_t)(ULONG_PTR)enlistment->FilterDevice;
    record->ProcessId = (uint64_t)(ULONG_PTR)PsGetCurrentProcessId();
    record->ThreadId = (uint64_t)(ULONG_PTR)PsGetCurrentThreadId();
    record->Transaction = (uint64_t)(ULONG_PTR)enlistment->Transaction;
    record->NotificationMask = notification;
    VantSetRecordName(entry, enlistment->Name, enlistment->NameChars);
    VantQueueRecord(entry);
}

/* The last reference closes the enlistment's handle: at PASSIVE_LEVEL. */
_IRQL_requires_(PASSIVE_LEVEL)
static void Release(_In_ ENLISTMENT_ENTRY* enlistment)
{
    if (InterlockedDecrement(&enlistment->References) != 0)
        return;
    if (enlistment->Enlistment)
        Routines.Close(enlistment->Enlistment);
    ObDereferenceObject(enlistment->FilterDevice);
    ExFreePoolWithTag(enlistment, VANT_TAG_ATTACH);
}

/* Takes the entry off the list once; TRUE for the caller that did (who then owns the
 * list's reference). */
_IRQL_requires_max_(DISPATCH_LEVEL)
static BOOLEAN Unlist(_In_ ENLISTMENT_ENTRY* enlistment)
{
    BOOLEAN unlisted = FALSE;
    KIRQL irql;
    KeAcquireSpinLock(&EnlistmentLock, &irql);
    if (enlistment->Listed) {
        RemoveEntryList(&enlistment->Links);
        enlistment->Listed = FALSE;
        --EnlistmentCount;
        unlisted = TRUE;
    }
    KeReleaseSpinLock(&EnlistmentLock, irql);
    return unlisted;
}

/* The transaction manager calls its resource managers' notification routines at
 * PASSIVE_LEVEL. */
_IRQL_requires_(PASSIVE_LEVEL)
static NTSTATUS NTAPI Notification(_In_ PVOID enlistmentObject, _In_opt_ PVOID rmContext,
                                   _In_opt_ PVOID transactionContext, _In_ ULONG notification,
                                   _Inout_ PLARGE_INTEGER virtualClock, _In_ ULONG argumentLength,
                                   _In_opt_ PVOID argument)
{
    ENLISTMENT_ENTRY* enlistment = transactionContext;
    NTSTATUS(NTAPI * complete)(PVOID, PLARGE_INTEGER) = NULL;
    UNREFERENCED_PARAMETER(rmContext);
    UNREFERENCED_PARAMETER(argumentLength);
    UNREFERENCED_PARAMETER(argument);
    if (!enlistment)
        return STATUS_SUCCESS;
    VantEnterOperation();
    switch (notification) {
    case NOTIFY_PREPREPARE:
        complete = Routines.PrePrepareComplete;
        break;
    case NOTIFY_PREPARE:
        complete = Routines.PrepareComplete;
        break;
    case NOTIFY_COMMIT:
        complete = Routines.CommitComplete;
        break;
    case NOTIFY_ROLLBACK:
        complete = Routines.RollbackComplete;
        break;
    default:
        break;
    }
    if (complete) {
        LogNotification(enlistment, notification);
        complete(enlistmentObject, virtualClock);
    }
    if ((notification == NOTIFY_COMMIT || notification == NOTIFY_ROLLBACK) && Unlist(enlistment))
        Release(enlistment);
    VantLeaveOperation();
    return STATUS_SUCCESS;
}

_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantStartTransactions(void)
{
    OBJECT_ATTRIBUTES attributes;
    GUID id;
    PVOID resourceManager = NULL;
    NTSTATUS status = STATUS_SUCCESS;
    KeInitializeSpinLock(&EnlistmentLock);
    InitializeListHead(&Enlistments);
    EnlistmentCount = 0;
    if (!VantFindTransactionRoutines(&Routines))
        goto Exit; /* no transactions on this system: nothing to report */
    InitializeObjectAttributes(&attributes, NULL, OBJ_KERNEL_HANDLE, NULL, NULL);
    status = Routines.CreateTransactionManager(&TransactionManager, TRANSACTIONMANAGER_ALL_ACCESS_RIGHTS, &attributes,
                                               NULL, TRANSACTION_MANAGER_VOLATILE_OPTION, 0);
    if (!NT_SUCCESS(status)) {
        TransactionManager = NULL;
        VantTraceFailure("ZwCreateTransactionManager", status);
        goto Exit;
    }
    status = Routines.CreateUuid(&id);
    if (!NT_SUCCESS(status))
        goto Exit;
    status = Routines.CreateResourceManager(&ResourceManagerHandle, RESOURCEMANAGER_ALL_ACCESS_RIGHTS,
                                            TransactionManager, &id, &attributes, RESOURCE_MANAGER_VOLATILE_OPTION,
                                            NULL);
    if (!NT_SUCCESS(status)) {
        ResourceManagerHandle = NULL;
        VantTraceFailure("ZwCreateResourceManager", status);
        goto Exit;
    }
    status = Routines.ReferenceResourceManager(ResourceManagerHandle, &resourceManager);
    if (!NT_SUCCESS(status)) {
        resourceManager = NULL;
        goto Exit;
    }
    status = Routines.EnableCallbacks(resourceManager, Notification, NULL);
    if (!NT_SUCCESS(status)) {
        VantTraceFailure("TmEnableCallbacks", status);
        goto Exit;
    }
    /* Creates enlist as soon as they see the resource manager: it is published only once
     * its notifications reach us, or a commit would wait for ever for our answer. */
    InterlockedExchangePointer(&ResourceManager, resourceManager);
    resourceManager = NULL;
Exit:
    if (resourceManager)
        Routines.DereferenceObject(resourceManager);
    if (!NT_SUCCESS(status))
        VantStopTransactions();
    return status;
}

/* Once the resource manager is closed no notification comes; the enlistments of
 * transactions still open are dropped. */
_IRQL_requires_(PASSIVE_LEVEL)
void VantStopTransactions(void)
{
    PVOID resourceManager = InterlockedExchangePointer(&ResourceManager, NULL);
    if (resourceManager)
        Routines.DereferenceObject(resourceManager);
    if (ResourceManagerHandle)
        Routines.Close(ResourceManagerHandle);
    if (TransactionManager)
        Routines.Close(TransactionManager);
    ResourceManagerHandle = NULL;
    TransactionManager = NULL;
    for (;;) {
        ENLISTMENT_ENTRY* enlistment = NULL;
        KIRQL irql;
        KeAcquireSpinLock(&EnlistmentLock, &irql);
        if (!IsListEmpty(&Enlistments))
            enlistment = CONTAINING_RECORD(Enlistments.Flink, ENLISTMENT_ENTRY, Links);
        KeReleaseSpinLock(&EnlistmentLock, irql);
        if (!enlistment)
            break;
        if (Unlist(enlistment))
            Release(enlistment);
    }
}

/* The listed entry of this transaction and volume, or NULL. Under EnlistmentLock. */
_IRQL_requires_(DISPATCH_LEVEL)
static ENLISTMENT_ENTRY* FindListed(_In_ PVOID transaction, _In_ PDEVICE_OBJECT filterDevice)
{
    for (LIST_ENTRY* link = Enlistments.Flink; link != &Enlistments; link = link->Flink) {
        ENLISTMENT_ENTRY* enlistment = CONTAINING_RECORD(link, ENLISTMENT_ENTRY, Links);
        if (enlistment->Transaction == transaction && enlistment->FilterDevice == filterDevice)
            return enlistment;
    }
    return NULL;
}

_IRQL_requires_max_(DISPATCH_LEVEL)
static BOOLEAN IsEnlisted(_In_ PVOID transaction, _In_ PDEVICE_OBJECT filterDevice)
{
    KIRQL irql;
    BOOLEAN found;
    KeAcquireSpinLock(&EnlistmentLock, &irql);
    found = FindListed(transaction, filterDevice) != NULL;
    KeReleaseSpinLock(&EnlistmentLock, irql);
    return found;
}

/* Lists the entry unless one for its transaction and volume is listed already or the
 * ceiling is reached. */
typedef enum LIST_RESULT { LISTED, ALREADY_LISTED, CEILING_REACHED } LIST_RESULT;

_IRQL_requires_max_(DISPATCH_LEVEL)
static LIST_RESULT List(_Inout_ ENLISTMENT_ENTRY* enlistment)
{
    LIST_RESULT result = LISTED;
    KIRQL irql;
    KeAcquireSpinLock(&EnlistmentLock, &irql);
    if (FindListed(enlistment->Transaction, enlistment->FilterDevice)) {
        result = ALREADY_LISTED;
    } else if (EnlistmentCount >= VANT_MAX_ENLISTMENTS) {
        result = CEILING_REACHED;
    } else {
        InsertTailList(&Enlistments, &enlistment->Links);
        enlistment->Listed = TRUE;
        ++EnlistmentCount;
    }
    KeReleaseSpinLock(&EnlistmentLock, irql);
    return result;
}

/* After a successful create that carries a transaction, on a device that supports
 * transactions, at PASSIVE_LEVEL in the dispatch routine: one enlistment per transaction
 * and volume. `name` is the create's name, captured for the notifications. */
_IRQL_requires_(PASSIVE_LEVEL)
void VantEnlistInTransaction(_In_ PDEVICE_OBJECT filterDevice, _In_ PFILE_OBJECT fileObject,
                             _In_reads_(nameChars) const WCHAR* name, _In_ USHORT nameChars)
{
    VANT_FILTER_EXTENSION* extension = filterDevice->DeviceExtension;
    PVOID resourceManager = ResourceManager;
    OBJECT_ATTRIBUTES attributes;
    ENLISTMENT_ENTRY* enlistment;
    HANDLE handle = NULL;
    PVOID* parameters;
    PVOID transaction;
    NTSTATUS status;
    if (!resourceManager || !extension->SupportsTransactions)
        return;
    parameters = Routines.GetTransactionParameters(fileObject);
    transaction = parameters ? parameters[1] : NULL;
    if (!transaction || IsEnlisted(transaction, filterDevice))
        return;
    enlistment = ExAllocatePoolWithTag(Vant.NonPagedPoolType, sizeof(*enlistment), VANT_TAG_ATTACH);
    if (!enlistment)
        return;
    RtlZeroMemory(enlistment, sizeof(*enlistment));
    enlistment->References = 2;
    enlistment->FilterDevice = filterDevice;
    enlistment->Transaction = transaction;
    enlistment->FileObject = (uint64_t)(ULONG_PTR)fileObject;
    if (nameChars > VANT_RECORD_NAME_CHARS)
        nameChars = VANT_RECORD_NAME_CHARS;
    RtlCopyMemory(enlistment->Name, name, nameChars * sizeof(WCHAR));
    enlistment->NameChars = nameChars;
    /* Referenced and listed before the enlistment exists: from its creation on, a
     * commit or rollback on another thread may end it. */
    ObReferenceObject(filterDevice);
    switch (List(enlistment)) {
    case ALREADY_LISTED:
        ObDereferenceObject(filterDevice);
        ExFreePoolWithTag(enlistment, VANT_TAG_ATTACH);
        return;
    case CEILING_REACHED:
        VantCount(VANT_STAT_ENLISTMENTS_REFUSED);
        ObDereferenceObject(filterDevice);
        ExFreePoolWithTag(enlistment, VANT_TAG_ATTACH);
        return;
    case LISTED:
        break;
    }
    InitializeObjectAttributes(&attributes, NULL, OBJ_KERNEL_HANDLE, NULL, NULL);
    status = Routines.CreateEnlistment(&handle, KernelMode, ENLISTMENT_ALL_ACCESS_RIGHTS, &attributes, resourceManager,
                                       transaction, 0, NOTIFY_PREPREPARE | NOTIFY_PREPARE | NOTIFY_COMMIT | NOTIFY_ROLLBACK,
                                       enlistment);
    if (NT_SUCCESS(status)) {
        enlistment->Enlistment = handle;
    } else {
        VantTraceFailure("TmCreateEnlistment", status);
        if (Unlist(enlistment))
            Release(enlistment);
    }
    Release(enlistment);
}
