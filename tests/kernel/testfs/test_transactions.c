/* The stand-in for the kernel transaction manager. Handles are the addresses of the
 * stand-in's objects; an enlistment lives until its transaction has ended and its handle
 * is closed, so the enlistments a resource manager leaks stay countable. */
#include "test_transactions.h"

#define TM_TAG ((ULONG)0x78546D54) /* "TmTx" */
#define NOTIFY_PREPREPARE 0x1u
#define NOTIFY_PREPARE 0x2u
#define NOTIFY_COMMIT 0x4u
#define NOTIFY_ROLLBACK 0x8u

typedef enum OBJECT_KIND { KIND_MANAGER = 0x4D4D5431, KIND_RESOURCE_MANAGER, KIND_ENLISTMENT } OBJECT_KIND;

typedef struct TM_OBJECT {
    OBJECT_KIND Kind;
} TM_OBJECT;

typedef struct TM_TRANSACTION {
    LIST_ENTRY Links;
    LIST_ENTRY Enlistments;
    /* TXN_PARAMETER_BLOCK: USHORT Length, USHORT TxFsContext, then the transaction object. */
    PVOID ParameterBlock[2];
} TM_TRANSACTION;

typedef struct TM_ENLISTMENT {
    TM_OBJECT Header;
    LIST_ENTRY Links; /* in its transaction, until the transaction ends */
    TM_TRANSACTION* Transaction;
    PVOID Key;
    BOOLEAN Ended;
    BOOLEAN HandleOpen;
} TM_ENLISTMENT;

static KSPIN_LOCK Lock;
static LIST_ENTRY Transactions; /* open ones, oldest first */
static TM_OBJECT Manager = {KIND_MANAGER};
static struct {
    TM_OBJECT Header;
    VANT_RM_NOTIFICATION Routine;
    PVOID Key;
    BOOLEAN Open;
} ResourceManager = {{KIND_RESOURCE_MANAGER}, NULL, NULL, FALSE};
static PFILE_OBJECT CreatingFile;
static LONG OpenEnlistmentHandles;
static LONG ListedEnlistments;
static volatile LONG RollBackNextEnlistment;

static NTSTATUS NTAPI CreateTransactionManager(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                               PUNICODE_STRING logFile, ULONG options, ULONG commitStrength)
{
    UNREFERENCED_PARAMETER(access);
    UNREFERENCED_PARAMETER(attributes);
    UNREFERENCED_PARAMETER(logFile);
    UNREFERENCED_PARAMETER(options);
    UNREFERENCED_PARAMETER(commitStrength);
    *handle = (HANDLE)&Manager;
    return STATUS_SUCCESS;
}

static NTSTATUS NTAPI CreateResourceManager(PHANDLE handle, ACCESS_MASK access, HANDLE manager, GUID* id,
                                            POBJECT_ATTRIBUTES attributes, ULONG options, PUNICODE_STRING description)
{
    UNREFERENCED_PARAMETER(access);
    UNREFERENCED_PARAMETER(id);
    UNREFERENCED_PARAMETER(attributes);
    UNREFERENCED_PARAMETER(options);
    UNREFERENCED_PARAMETER(description);
    if (manager != (HANDLE)&Manager || ResourceManager.Open)
        return STATUS_INVALID_PARAMETER;
    ResourceManager.Open = TRUE;
    ResourceManager.Routine = NULL;
    *handle = (HANDLE)&ResourceManager;
    return STATUS_SUCCESS;
}

static NTSTATUS NTAPI ReferenceResourceManager(HANDLE handle, PVOID* object)
{
    if (handle != (HANDLE)&ResourceManager || !ResourceManager.Open)
        return STATUS_INVALID_HANDLE;
    *object = &ResourceManager;
    return STATUS_SUCCESS;
}

static void NTAPI DereferenceObject(PVOID object)
{
    UNREFERENCED_PARAMETER(object);
}

static NTSTATUS NTAPI EnableCallbacks(PVOID resourceManager, VANT_RM_NOTIFICATION routine, PVOID key)
{
    if (resourceManager != &ResourceManager || !ResourceManager.Open)
        return STATUS_INVALID_PARAMETER;
    ResourceManager.Routine = routine;
    ResourceManager.Key = key;
    return STATUS_SUCCESS;
}

/* Ends an enlistment (its transaction is over); frees it when its handle is closed too. */
static void EndEnlistment(TM_ENLISTMENT* enlistment)
{
    BOOLEAN free;
    KIRQL irql;
    KeAcquireSpinLock(&Lock, &irql);
    if (!enlistment->Ended) {
        enlistment->Ended = TRUE;
        RemoveEntryList(&enlistment->Links);
        --ListedEnlistments;
    }
    free = !enlistment->HandleOpen;
    KeReleaseSpinLock(&Lock, irql);
    if (free)
        ExFreePoolWithTag(enlistment, TM_TAG);
}

static void Notify(TM_ENLISTMENT* enlistment, ULONG notification)
{
    LARGE_INTEGER clock = {0};
    VANT_RM_NOTIFICATION routine = ResourceManager.Open ? ResourceManager.Routine : NULL;
    if (routine)
        routine(enlistment, ResourceManager.Key, enlistment->Key, notification, &clock, 0, NULL);
}

static NTSTATUS NTAPI CreateEnlistment(PHANDLE handle, KPROCESSOR_MODE mode, ACCESS_MASK access,
                                       POBJECT_ATTRIBUTES attributes, PVOID resourceManager, PVOID transaction,
                                       ULONG options, ULONG notifications, PVOID key)
{
    TM_ENLISTMENT* enlistment;
    BOOLEAN found = FALSE;
    KIRQL irql;
    UNREFERENCED_PARAMETER(mode);
    UNREFERENCED_PARAMETER(access);
    UNREFERENCED_PARAMETER(attributes);
    UNREFERENCED_PARAMETER(options);
    if (resourceManager != &ResourceManager || !ResourceManager.Open || notifications == 0)
        return STATUS_INVALID_PARAMETER;
    enlistment = ExAllocatePoolWithTag(NonPagedPool, sizeof(*enlistment), TM_TAG);
    if (!enlistment)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(enlistment, sizeof(*enlistment));
    enlistment->Header.Kind = KIND_ENLISTMENT;
    enlistment->Key = key;
    enlistment->HandleOpen = TRUE;
    KeAcquireSpinLock(&Lock, &irql);
    for (LIST_ENTRY* link = Transactions.Flink; link != &Transactions; link = link->Flink) {
        TM_TRANSACTION* candidate = CONTAINING_RECORD(link, TM_TRANSACTION, Links);
        if (candidate == transaction) {
            enlistment->Transaction = candidate;
            InsertTailList(&candidate->Enlistments, &enlistment->Links);
            ++ListedEnlistments;
            ++OpenEnlistmentHandles;
            found = TRUE;
            break;
        }
    }
    KeReleaseSpinLock(&Lock, irql);
    if (!found) {
        ExFreePoolWithTag(enlistment, TM_TAG);
        return STATUS_INVALID_PARAMETER;
    }
    /* The enlistment is live: a rollback may end it before this routine returns. */
    if (InterlockedExchange(&RollBackNextEnlistment, FALSE)) {
        Notify(enlistment, NOTIFY_ROLLBACK);
        EndEnlistment(enlistment);
    }
    *handle = (HANDLE)enlistment;
    return STATUS_SUCCESS;
}

static NTSTATUS NTAPI CompleteNotification(PVOID enlistment, PLARGE_INTEGER clock)
{
    UNREFERENCED_PARAMETER(clock);
    return ((TM_OBJECT*)enlistment)->Kind == KIND_ENLISTMENT ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

static PVOID NTAPI GetTransactionParameters(PFILE_OBJECT fileObject)
{
    PVOID block = NULL;
    KIRQL irql;
    KeAcquireSpinLock(&Lock, &irql);
    if (fileObject && fileObject == CreatingFile && !IsListEmpty(&Transactions))
        block = CONTAINING_RECORD(Transactions.Blink, TM_TRANSACTION, Links)->ParameterBlock;
    KeReleaseSpinLock(&Lock, irql);
    return block;
}

static NTSTATUS NTAPI Close(HANDLE handle)
{
    TM_OBJECT* object = (TM_OBJECT*)handle;
    BOOLEAN free = FALSE;
    KIRQL irql;
    if (!object)
        return STATUS_INVALID_HANDLE;
    switch (object->Kind) {
    case KIND_MANAGER:
        return STATUS_SUCCESS;
    case KIND_RESOURCE_MANAGER:
        /* No notification reaches a closed resource manager. */
        ResourceManager.Routine = NULL;
        ResourceManager.Open = FALSE;
        return STATUS_SUCCESS;
    case KIND_ENLISTMENT: {
        TM_ENLISTMENT* enlistment = (TM_ENLISTMENT*)object;
        KeAcquireSpinLock(&Lock, &irql);
        if (!enlistment->HandleOpen) {
            KeReleaseSpinLock(&Lock, irql);
            return STATUS_INVALID_HANDLE;
        }
        enlistment->HandleOpen = FALSE;
        --OpenEnlistmentHandles;
        free = enlistment->Ended;
        KeReleaseSpinLock(&Lock, irql);
        if (free)
            ExFreePoolWithTag(enlistment, TM_TAG);
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_INVALID_HANDLE;
    }
}

static const VANT_TRANSACTION_ROUTINES Routines = {
    .CreateTransactionManager = CreateTransactionManager,
    .CreateResourceManager = CreateResourceManager,
    .ReferenceResourceManager = ReferenceResourceManager,
    .DereferenceObject = DereferenceObject,
    .EnableCallbacks = EnableCallbacks,
    .CreateEnlistment = CreateEnlistment,
    .PrePrepareComplete = CompleteNotification,
    .PrepareComplete = CompleteNotification,
    .CommitComplete = CompleteNotification,
    .RollbackComplete = CompleteNotification,
    .CreateUuid = ExUuidCreate,
    .GetTransactionParameters = GetTransactionParameters,
    .Close = Close,
};

const VANT_TRANSACTION_ROUTINES* TestTransactionRoutines(void)
{
    return &Routines;
}

void TestTransactionsInitialize(void)
{
    KeInitializeSpinLock(&Lock);
    InitializeListHead(&Transactions);
}

void TestTransactionsCreating(PFILE_OBJECT fileObject)
{
    KIRQL irql;
    KeAcquireSpinLock(&Lock, &irql);
    CreatingFile = fileObject;
    KeReleaseSpinLock(&Lock, irql);
}

static NTSTATUS BeginTransaction(TESTFS_RESULT* result)
{
    TM_TRANSACTION* transaction = ExAllocatePoolWithTag(NonPagedPool, sizeof(*transaction), TM_TAG);
    KIRQL irql;
    if (!transaction)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(transaction, sizeof(*transaction));
    InitializeListHead(&transaction->Enlistments);
    transaction->ParameterBlock[0] = (PVOID)(ULONG_PTR)sizeof(transaction->ParameterBlock);
    transaction->ParameterBlock[1] = transaction;
    KeAcquireSpinLock(&Lock, &irql);
    InsertTailList(&Transactions, &transaction->Links);
    KeReleaseSpinLock(&Lock, irql);
    result->Information = (uint64_t)(ULONG_PTR)transaction;
    return STATUS_SUCCESS;
}

/* Every enlistment of every open transaction gets the notifications, outside the lock. */
static void EndTransactions(BOOLEAN rollBack, TESTFS_RESULT* result)
{
    static const ULONG commit[] = {NOTIFY_PREPREPARE, NOTIFY_PREPARE, NOTIFY_COMMIT};
    static const ULONG rollback[] = {NOTIFY_ROLLBACK};
    const ULONG* notifications = rollBack ? rollback : commit;
    ULONG count = rollBack ? 1 : 3;
    for (;;) {
        TM_TRANSACTION* transaction = NULL;
        TM_ENLISTMENT* enlistment = NULL;
        KIRQL irql;
        KeAcquireSpinLock(&Lock, &irql);
        if (!IsListEmpty(&Transactions)) {
            transaction = CONTAINING_RECORD(Transactions.Flink, TM_TRANSACTION, Links);
            if (!IsListEmpty(&transaction->Enlistments))
                enlistment = CONTAINING_RECORD(transaction->Enlistments.Flink, TM_ENLISTMENT, Links);
            else
                RemoveEntryList(&transaction->Links);
        }
        KeReleaseSpinLock(&Lock, irql);
        if (!transaction)
            return;
        if (!enlistment) {
            ExFreePoolWithTag(transaction, TM_TAG);
            continue;
        }
        for (ULONG i = 0; i < count; ++i) {
            Notify(enlistment, notifications[i]);
            ++result->Information;
        }
        EndEnlistment(enlistment);
    }
}

BOOLEAN TestTransactionsCommand(const TESTFS_COMMAND* command, TESTFS_RESULT* result, NTSTATUS* status)
{
    *status = STATUS_SUCCESS;
    switch (command->Command) {
    case TESTFS_BEGIN_TRANSACTION:
        *status = BeginTransaction(result);
        return TRUE;
    case TESTFS_END_TRANSACTIONS:
        EndTransactions(command->Count == 1, result);
        return TRUE;
    case TESTFS_COUNT_ENLISTMENTS:
        result->Information = (uint64_t)OpenEnlistmentHandles;
        result->Answer = (uint32_t)ListedEnlistments;
        return TRUE;
    case TESTFS_ROLLBACK_IN_ENLIST:
        InterlockedExchange(&RollBackNextEnlistment, TRUE);
        return TRUE;
    default:
        return FALSE;
    }
}
