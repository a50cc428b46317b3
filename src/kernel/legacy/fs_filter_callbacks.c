/* File-system filter callbacks: the acquire and release operations around sections,
 * modified-page writes and cache flushes. */
#include "vant.h"

#include "kernel_seam.h"

/* TRUE for the release half of the three acquire/release pairs registered in Callbacks; an acquire
   gives FALSE and so gets a full name lookup. */
static BOOLEAN IsRelease(UCHAR operation)
{
    return operation == FS_FILTER_RELEASE_FOR_SECTION_SYNCHRONIZATION || operation == FS_FILTER_RELEASE_FOR_CC_FLUSH ||
           operation == FS_FILTER_RELEASE_FOR_MOD_WRITE;
}

/* The file-system filter callbacks' roles (the headers name only their pointer types). */
typedef NTSTATUS(NTAPI FS_FILTER_CALLBACK)(PFS_FILTER_CALLBACK_DATA data, PVOID* context);
typedef VOID(NTAPI FS_FILTER_COMPLETION_CALLBACK)(PFS_FILTER_CALLBACK_DATA data, NTSTATUS status, PVOID context);

static FS_FILTER_CALLBACK PreOperation;
static FS_FILTER_COMPLETION_CALLBACK PostOperation;

/* Around the acquisitions and releases of a file system's resources, at APC_LEVEL or below. */
_Function_class_(FS_FILTER_CALLBACK)
_IRQL_requires_max_(APC_LEVEL)
static NTSTATUS NTAPI PreOperation(_In_ PFS_FILTER_CALLBACK_DATA data, _Out_ PVOID* context)
{
    VANT_RECORD_ENTRY* entry;
    VANT_IRP_RECORD* record;
    *context = NULL;
    if (!VantIsFilterDevice(data->DeviceObject) || !VantShouldLog(data->DeviceObject))
        return STATUS_SUCCESS;
    VantEnterOperation();
    entry = VantAllocateRecord(VANT_RECORD_FS_FILTER);
    if (!entry) {
        VantLeaveOperation();
        return STATUS_SUCCESS;
    }
    record = &entry->Data.Irp;
    record->MajorFunction = data->Operation;
    record->DeviceObject = (uint64_t)(ULONG_PTR)data->DeviceObject;
    record->FileObject = (uint64_t)(ULONG_PTR)data->FileObject;
    record->ProcessId = (uint64_t)(ULONG_PTR)PsGetCurrentProcessId();
    record->ThreadId = (uint64_t)(ULONG_PTR)PsGetCurrentThreadId();
    record->TimeSent = VantSystemTime();
    /* A release only looks in the cache: the file system holds its resources. */
    VantLookUpName(entry, data->DeviceObject, data->FileObject, IsRelease(data->Operation) ? VANT_NAME_CACHE_ONLY : 0);
    /* In flight until the post-callback has queued or freed the record. */
    *context = entry;
    return STATUS_SUCCESS;
}

_Function_class_(FS_FILTER_COMPLETION_CALLBACK)
_IRQL_requires_max_(APC_LEVEL)
static VOID NTAPI PostOperation(_In_ PFS_FILTER_CALLBACK_DATA data, _In_ NTSTATUS status, _In_opt_ PVOID context)
{
    VANT_RECORD_ENTRY* entry = context;
    if (!entry)
        return;
    if (!VantShouldLog(data->DeviceObject)) {
        VantFreeRecord(entry);
    } else {
        entry->Data.Irp.Status = (uint32_t)status;
        entry->Data.Irp.TimeCompleted = VantSystemTime();
        VantQueueRecord(entry);
    }
    VantLeaveOperation();
}

/* Pre and post are set in pairs: a pre-callback without its post would leak the record and never
   leave the operation. */
static FS_FILTER_CALLBACKS Callbacks = {
    .SizeOfFsFilterCallbacks = sizeof(FS_FILTER_CALLBACKS),
    .PreAcquireForSectionSynchronization = PreOperation,
    .PostAcquireForSectionSynchronization = PostOperation,
    .PreReleaseForSectionSynchronization = PreOperation,
    .PostReleaseForSectionSynchronization = PostOperation,
    .PreAcquireForCcFlush = PreOperation,
    .PostAcquireForCcFlush = PostOperation,
    .PreReleaseForCcFlush = PreOperation,
    .PostReleaseForCcFlush = PostOperation,
    .PreAcquireForModifiedPageWriter = PreOperation,
    .PostAcquireForModifiedPageWriter = PostOperation,
    .PreReleaseForModifiedPageWriter = PreOperation,
    .PostReleaseForModifiedPageWriter = PostOperation,
};

_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantRegisterFilterCallbacks(_In_ PDRIVER_OBJECT driver)
{
    return VantRegisterFsFilterCallbacks(driver, &Callbacks);
}
