/* Transaction records: a volatile resource manager of our own is enlisted in the
 * transactions that creates carry, and its notifications become records. The routines
 * exist from Windows Vista on and are looked up when the driver starts; where they are
 * missing (Windows XP, some hosts) there are no transaction records. */
#include "vant.h"

#include "trace.h"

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

/* The kernel transaction routines, declared by hand. */
typedef NTSTATUS(NTAPI* RM_NOTIFICATION)(PVOID enlistment, PVOID rmContext, PVOID transactionContext, ULONG notification,
                                         PLARGE_INTEGER virtualClock, ULONG argumentLength, PVOID argument);
typedef NTSTATUS(NTAPI* CREATE_TRANSACTION_MANAGER)(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                                    PUNICODE_STRING logFile, ULONG options, ULONG commitStrength);
typedef NTSTATUS(NTAPI* CREATE_RESOURCE_MANAGER)(PHANDLE handle, ACCESS_MASK access, HANDLE transactionManager,
                                                 GUID* id, POBJECT_ATTRIBUTES attributes, ULONG options,
                                                 PUNICODE_STRING description);
typedef NTSTATUS(NTAPI* ENABLE_CALLBACKS)(PVOID resourceManager, RM_NOTIFICATION routine, PVOID key);
typedef NTSTATUS(NTAPI* CREATE_ENLISTMENT)(PHANDLE handle, KPROCESSOR_MODE mode, ACCESS_MASK access,
                                           POBJECT_ATTRIBUTES attributes, PVOID resourceManager, PVOID transaction,
                                           ULONG options, ULONG notifications, PVOID key);
typedef NTSTATUS(NTAPI* COMPLETE_NOTIFICATION)(PVOID enlistment, PLARGE_INTEGER virtualClock);
typedef NTSTATUS(NTAPI* CREATE_UUID)(GUID* id);
typedef PVOID(NTAPI* GET_TRANSACTION_PARAMETERS)(PFILE_OBJECT fileObject);

/* Holds nothing but pointers, because FindRoutines checks the structure as an array of PVOID. A
   member of another kind or size would break that check. */
typedef struct TRANSACTION_ROUTINES {
    CREATE_TRANSACTION_MANAGER CreateTransactionManager;
    CREATE_RESOURCE_MANAGER CreateResourceManager;
    ENABLE_CALLBACKS EnableCallbacks;
    CREATE_ENLISTMENT CreateEnlistment;
    COMPLETE_NOTIFICATION PrePrepareComplete;
    COMPLETE_NOTIFICATION PrepareComplete;
    COMPLETE_NOTIFICATION CommitComplete;
    COMPLETE_NOTIFICATION RollbackComplete;
    CREATE_UUID CreateUuid;
    GET_TRANSACTION_PARAMETERS GetTransactionParameters;
} TRANSACTION_ROUTINES;

/* Either completely filled or all zero once FindRoutines has run, so later code tests no single
   pointer. */
static TRANSACTION_ROUTINES Routines;
static HANDLE TransactionManager;
static HANDLE ResourceManagerHandle;
/* A referenced object pointer that also serves as the switch for enlisting:
   VantEnlistInTransaction returns at once while it is NULL. */
static PVOID ResourceManager;

/* The bookkeeping of one enlistment, until its transaction ends. */
typedef struct ENLISTMENT_ENTRY {
    LIST_ENTRY Links;
    HANDLE Enlistment;
    PFILE_OBJECT FileObject;
    PDEVICE_OBJECT FilterDevice;
    PVOID Transaction;
} ENLISTMENT_ENTRY;

/* Guards the links of the list below. It is held only to insert or remove an entry; closing
   handles and dropping references happen outside it, as ZwClose needs PASSIVE_LEVEL. */
static KSPIN_LOCK EnlistmentLock;
static LIST_ENTRY Enlistments;

/* Returns NULL for a name the running kernel does not export, which lets the driver load on
   systems without these routines; a static import would stop it from loading there. */
_IRQL_requires_(PASSIVE_LEVEL)
static PVOID Find(_In_ PCWSTR name)
{
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, name);
    return MmGetSystemRoutineAddress(&text);
}

/* All or nothing: one missing routine clears the whole table and gives FALSE, so a partly equipped
   system counts as having no transactions. */
_IRQL_requires_(PASSIVE_LEVEL)
static BOOLEAN FindRoutines(void)
{
    Routines.CreateTransactionManager = (CREATE_TRANSACTION_MANAGER)Find(L"ZwCreateTransactionManager");
    Routines.CreateResourceManager = (CREATE_RESOURCE_MANAGER)Find(L"ZwCreateResourceManager");
    Routines.EnableCallbacks = (ENABLE_CALLBACKS)Find(L"TmEnableCallbacks");
    Routines.CreateEnlistment = (CREATE_ENLISTMENT)Find(L"TmCreateEnlistment");
    Routines.PrePrepareComplete = (COMPLETE_NOTIFICATION)Find(L"TmPrePrepareComplete");
    Routines.PrepareComplete = (COMPLETE_NOTIFICATION)Find(L"TmPrepareComplete");
    Routines.CommitComplete = (COMPLETE_NOTIFICATION)Find(L"TmCommitComplete");
    Routines.RollbackComplete = (COMPLETE_NOTIFICATION)Find(L"TmRollbackComplete");
    Routines.CreateUuid = (CREATE_UUID)Find(L"ExUuidCreate");
    Routines.GetTransactionParameters = (GET_TRANSACTION_PARAMETERS)Find(L"IoGetTransactionParameterBlock");
    /* The size gives the count: ten pointers are 80 bytes on a 64-bit system, and 80 / 8 = 10. A
       routine added to the structure is checked here without further change. */
    for (ULONG i = 0; i < sizeof(Routines) / sizeof(PVOID); ++i) {
        if (!((PVOID*)&Routines)[i]) {
            RtlZeroMemory(&Routines, sizeof(Routines));
            return FALSE;
        }
    }
    return TRUE;
}

/* Builds and queues one record. Returning early, because logging is off for the device or no
   record is to be had, loses only the record: Notification answers the transaction all the same. */
static void LogNotification(ENLISTMENT_ENTRY* enlistment, ULONG notification)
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
    record->FileObject = (uint64_t)(ULONG_PTR)enlistment->FileObject;
    record->DeviceObject = (uint64_t)(ULONG_PTR)enlistment->FilterDevice;
    /* These name the thread that delivers the notification, which need not be the one whose create
       enlisted. */
    record->ProcessId = (uint64_t)(ULONG_PTR)PsGetCurrentProcessId();
    record->ThreadId = (uint64_t)(ULONG_PTR)PsGetCurrentThreadId();
    record->Transaction = (uint64_t)(ULONG_PTR)enlistment->Transaction;
    record->NotificationMask = notification;
    /* Only the cache is consulted, so no request goes down to the file system in the middle of a
       commit or rollback. */
    VantLookUpName(entry, enlistment->FilterDevice, enlistment->FileObject, VANT_NAME_CACHE_ONLY);
    VantQueueRecord(entry);
}

/* Undoes what VantEnlistInTransaction set up: list link, device reference, handle and memory. The
   entry is gone afterwards, so this must be its last use. */
static void ForgetEnlistment(ENLISTMENT_ENTRY* enlistment)
{
    KIRQL irql;
    KeAcquireSpinLock(&EnlistmentLock, &irql);
    RemoveEntryList(&enlistment->Links);
    KeReleaseSpinLock(&EnlistmentLock, irql);
    ObDereferenceObject(enlistment->FilterDevice);
    ZwClose(enlistment->Enlistment);
    ExFreePoolWithTag(enlistment, VANT_TAG_ATTACH);
}

/* Called by the transaction manager for every enlistment of our resource manager. A transaction
   waits at each phase until the matching complete routine is called, so a phase added to the
   enlistment mask also needs a case here. */
_IRQL_requires_max_(APC_LEVEL)
static NTSTATUS NTAPI Notification(PVOID enlistmentObject, PVOID rmContext, PVOID transactionContext, ULONG notification,
                                   PLARGE_INTEGER virtualClock, ULONG argumentLength, PVOID argument)
{
    ENLISTMENT_ENTRY* enlistment = transactionContext;
    COMPLETE_NOTIFICATION complete = NULL;
    UNREFERENCED_PARAMETER(rmContext);
    UNREFERENCED_PARAMETER(argumentLength);
    UNREFERENCED_PARAMETER(argument);
    /* The context is the key given at enlistment. Without one there is no entry to log or release;
       this return comes before VantEnterOperation, so nothing has to be balanced. */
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
    /* Anything but exactly one of the four bits is neither logged nor answered; 0x3, for example,
       matches no case. */
    default:
        break;
    }
    if (complete) {
        /* Logged before it is answered: once a prepare is complete, the commit may arrive on
           another thread and free the entry. */
        LogNotification(enlistment, notification);
        complete(enlistmentObject, virtualClock);
    }
    /* Commit and rollback end the transaction. After the two prepare phases the entry must stay,
       as it is the context of the notification still to come. */
    if (notification == NOTIFY_COMMIT || notification == NOTIFY_ROLLBACK)
        ForgetEnlistment(enlistment);
    VantLeaveOperation();
    return STATUS_SUCCESS;
}

/* Returns success with ResourceManager still NULL where the routines are missing; other failures
   undo the steps already taken and return their status. */
_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantStartTransactions(void)
{
    OBJECT_ATTRIBUTES attributes;
    GUID id;
    PVOID resourceManager = NULL;
    NTSTATUS status = STATUS_SUCCESS;
    KeInitializeSpinLock(&EnlistmentLock);
    InitializeListHead(&Enlistments);
    if (!FindRoutines())
        goto Exit; /* no transactions on this system: nothing to report */
    InitializeObjectAttributes(&attributes, NULL, OBJ_KERNEL_HANDLE, NULL, NULL);
    /* Volatile, so there is no log file to name and nothing to recover after a restart. */
    status = Routines.CreateTransactionManager(&TransactionManager, TRANSACTIONMANAGER_ALL_ACCESS_RIGHTS, &attributes,
                                               NULL, TRANSACTION_MANAGER_VOLATILE_OPTION, 0);
    if (!NT_SUCCESS(status)) {
        /* Cleared so that VantStopTransactions, which runs on the failure path, closes only
           handles that were really opened. */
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
    /* TmEnableCallbacks and TmCreateEnlistment take the object, not a handle. The reference stays
       in the local variable until the callbacks work. */
    status = ObReferenceObjectByHandle(ResourceManagerHandle, RESOURCEMANAGER_ALL_ACCESS_RIGHTS, NULL, KernelMode,
                                       &resourceManager, NULL);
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
    /* The reference now belongs to the global; left here, the exit path would drop it a second
       time. */
    resourceManager = NULL;
Exit:
    if (resourceManager)
        ObDereferenceObject(resourceManager);
    if (!NT_SUCCESS(status))
        VantStopTransactions();
    return status;
}

/* Also the cleanup of a failed start, so each part is tested on its own. Parts go in reverse order
   of creation, and clearing them makes a second call do nothing. */
_IRQL_requires_(PASSIVE_LEVEL)
void VantStopTransactions(void)
{
    if (ResourceManager)
        ObDereferenceObject(ResourceManager);
    if (ResourceManagerHandle)
        ZwClose(ResourceManagerHandle);
    if (TransactionManager)
        ZwClose(TransactionManager);
    ResourceManager = NULL;
    ResourceManagerHandle = NULL;
    TransactionManager = NULL;
}

/* After a create that carries a transaction, on a device that supports transactions,
 * at PASSIVE_LEVEL in the dispatch routine. */
_IRQL_requires_(PASSIVE_LEVEL)
void VantEnlistInTransaction(_In_ PDEVICE_OBJECT filterDevice, _In_ PFILE_OBJECT fileObject)
{
    VANT_FILTER_EXTENSION* extension = filterDevice->DeviceExtension;
    OBJECT_ATTRIBUTES attributes;
    ENLISTMENT_ENTRY* enlistment;
    PVOID* parameters;
    KIRQL irql;
    NTSTATUS status;
    if (!ResourceManager || !extension->SupportsTransactions)
        return;
    /* TXN_PARAMETER_BLOCK: Length, TxFsContext, then the transaction object. */
    parameters = Routines.GetTransactionParameters(fileObject);
    /* Length and TxFsContext are 16 bits each, and alignment puts the pointer behind them at
       offset 8 on 64-bit systems and 4 on 32-bit ones: index 1 of a pointer array in both cases. */
    if (!parameters || !parameters[1])
        return;
    /* Non-paged, because the links are touched under a spin lock, at DISPATCH_LEVEL, where a page
       fault is fatal. */
    enlistment = ExAllocatePoolWithTag(Vant.NonPagedPoolType, sizeof(*enlistment), VANT_TAG_ATTACH);
    if (!enlistment)
        return;
    RtlZeroMemory(enlistment, sizeof(*enlistment));
    enlistment->FileObject = fileObject;
    enlistment->FilterDevice = filterDevice;
    enlistment->Transaction = parameters[1];
    /* A kernel handle is valid in every process context; ForgetEnlistment may close it in a
       process other than the one that enlisted. */
    InitializeObjectAttributes(&attributes, NULL, OBJ_KERNEL_HANDLE, NULL, NULL);
    status = Routines.CreateEnlistment(&enlistment->Enlistment, KernelMode, ENLISTMENT_ALL_ACCESS_RIGHTS, &attributes,
                                       ResourceManager, enlistment->Transaction, 0,
                                       NOTIFY_PREPREPARE | NOTIFY_PREPARE | NOTIFY_COMMIT | NOTIFY_ROLLBACK,
                                       enlistment);
    if (!NT_SUCCESS(status)) {
        VantTraceFailure("TmCreateEnlistment", status);
        /* The entry is not yet linked and holds no reference, so freeing it undoes everything. */
        ExFreePoolWithTag(enlistment, VANT_TAG_ATTACH);
        return;
    }
    /* Keeps the device object's memory until ForgetEnlistment drops the reference, since each
       notification reads the device from the entry. */
    ObReferenceObject(filterDevice);
    KeAcquireSpinLock(&EnlistmentLock, &irql);
    InsertTailList(&Enlistments, &enlistment->Links);
    KeReleaseSpinLock(&EnlistmentLock, irql);
}
