/* IRPs on the filter devices: a record filled at dispatch, finished at completion (a
 * create: back in the dispatch routine, which waits for it). */
#include "vant.h"

#include "kernel_seam.h"

static NTSTATUS CompleteRequest(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

static BOOLEAN IsCreate(UCHAR major)
{
    return major == IRP_MJ_CREATE || major == IRP_MJ_CREATE_NAMED_PIPE || major == IRP_MJ_CREATE_MAILSLOT;
}

/* Where the data of a read or write lies, and how many bytes of it may be read: the
 * system buffer of buffered I/O, the MDL's system address (no more than the MDL
 * describes), or, only in the requester's context, the requester's own buffer. An MDL
 * read hands out the file system's MDL in its answer: there is no buffer to read. */
static PVOID TransferBuffer(PDEVICE_OBJECT device, PIRP irp, PIO_STACK_LOCATION stack, BOOLEAN inRequesterContext,
                            ULONG_PTR* length)
{
    if (stack->MinorFunction & IRP_MN_MDL)
        return NULL;
    if ((device->Flags & DO_BUFFERED_IO) && irp->AssociatedIrp.SystemBuffer)
        return irp->AssociatedIrp.SystemBuffer;
    if (irp->MdlAddress) {
        if (*length > MmGetMdlByteCount(irp->MdlAddress))
            *length = MmGetMdlByteCount(irp->MdlAddress);
        return MmGetSystemAddressForMdlSafe(irp->MdlAddress, Vant.MappingPriority);
    }
    if (!inRequesterContext || KeGetCurrentIrql() > APC_LEVEL)
        return NULL;
    return irp->UserBuffer;
}

static void CopyData(VANT_IRP_RECORD* record, const void* source, ULONG_PTR length)
{
    ULONG count = length < VANT_RECORD_DATA_SIZE ? (ULONG)length : VANT_RECORD_DATA_SIZE;
    if (!source || count == 0)
        return;
    if (NT_SUCCESS(VantCopyProtected(record->Data, source, count)))
        record->DataLength = count;
    else
        RtlZeroMemory(record->Data, sizeof(record->Data)); /* a copy cut short by a fault */
}

/* A read into a buffer of the requester's own (neither buffered nor direct) can only be
 * read in his context, and the request may complete in another: the bytes the record
 * keeps are locked now and read through their MDL at completion. */
static void LockRequesterBytes(VANT_RECORD_ENTRY* entry, PDEVICE_OBJECT device, PIRP irp, PIO_STACK_LOCATION stack)
{
    ULONG length = stack->Parameters.Read.Length < VANT_RECORD_DATA_SIZE ? stack->Parameters.Read.Length
                                                                         : VANT_RECORD_DATA_SIZE;
    if (stack->MinorFunction & IRP_MN_MDL || irp->MdlAddress || !irp->UserBuffer || length == 0 ||
        ((device->Flags & DO_BUFFERED_IO) && irp->AssociatedIrp.SystemBuffer) || KeGetCurrentIrql() > APC_LEVEL)
        return;
    entry->RequesterBytes = VantLockRequesterBytes(irp->UserBuffer, length, irp->RequestorMode);
}

static void UnlockRequesterBytesOf(VANT_RECORD_ENTRY* entry)
{
    if (!entry->RequesterBytes)
        return;
    MmUnlockPages(entry->RequesterBytes);
    IoFreeMdl(entry->RequesterBytes);
    entry->RequesterBytes = NULL;
}

/* Creates (from Vista on) are finished in the dispatch routine, which waits for them:
 * they are synchronous for their requester anyway. A request that arrives above
 * APC_LEVEL cannot wait there. Everything else is finished at completion. */
static BOOLEAN FinishesAtDispatch(UCHAR major)
{
    if (KeGetCurrentIrql() > APC_LEVEL)
        return FALSE;
    return IsCreate(major) && Vant.OsVersion >= VANT_OS_WINDOWS_VISTA;
}

/* A create names its file by what it opens (its cached name is dropped first: the file
 * object may be new at an old address); a close and paging I/O only look in the cache. */
static ULONG NameLookupFlags(PIRP irp, PIO_STACK_LOCATION stack)
{
    if (IsCreate(stack->MajorFunction)) {
        VantDropName(stack->FileObject);
        return VANT_NAME_IN_CREATE |
               ((stack->Parameters.Create.Options & FILE_OPEN_BY_FILE_ID) ? VANT_NAME_BY_ID : 0);
    }
    if (stack->MajorFunction == IRP_MJ_CLOSE || (irp->Flags & IRP_PAGING_IO))
        return VANT_NAME_CACHE_ONLY;
    return 0;
}

static void FillAtDispatch(VANT_RECORD_ENTRY* entry, PDEVICE_OBJECT device, PIRP irp, PIO_STACK_LOCATION stack)
{
    VANT_IRP_RECORD* record = &entry->Data.Irp;
    PFILE_OBJECT fileObject = stack->FileObject;

    VantCount(VANT_STAT_IRPS);
    record->MajorFunction = stack->MajorFunction;
    record->MinorFunction = stack->MinorFunction;
    record->StackFlags = stack->Flags;
    record->IrpFlags = irp->Flags;
    record->Irp = (uint64_t)(ULONG_PTR)irp;
    record->TopLevelIrp = (uint64_t)(ULONG_PTR)VantGetTopLevelIrp();
    record->DeviceObject = (uint64_t)(ULONG_PTR)stack->DeviceObject;
    record->FileObject = (uint64_t)(ULONG_PTR)fileObject;
    VantCopyFileObjectState(device, fileObject, &record->FsContext, &record->FsContext2, &record->SectionObjectPointer,
                            &record->FileObjectFlags, record->FcbHeader, record->SectionPointers);
    record->ProcessId = (uint64_t)(ULONG_PTR)PsGetCurrentProcessId();
    record->ThreadId = (uint64_t)(ULONG_PTR)PsGetCurrentThreadId();
    record->Parameters[0] = (uint64_t)(ULONG_PTR)stack->Parameters.Others.Argument1;
    record->Parameters[1] = (uint64_t)(ULONG_PTR)stack->Parameters.Others.Argument2;
    record->Parameters[2] = (uint64_t)(ULONG_PTR)stack->Parameters.Others.Argument3;
    record->Parameters[3] = (uint64_t)(ULONG_PTR)stack->Parameters.Others.Argument4;
    record->DataLength = 0;
    record->TimeSent = VantSystemTime();

    switch (stack->MajorFunction) {
    case IRP_MJ_WRITE: {
        ULONG_PTR length = stack->Parameters.Write.Length;
        PVOID buffer = TransferBuffer(device, irp, stack, TRUE, &length);
        CopyData(record, buffer, length);
        break;
    }
    case IRP_MJ_READ:
        LockRequesterBytes(entry, device, irp, stack);
        break;
    case IRP_MJ_SET_INFORMATION:
        CopyData(record, irp->AssociatedIrp.SystemBuffer, stack->Parameters.SetFile.Length);
        break;
    case IRP_MJ_DIRECTORY_CONTROL:
        if (stack->MinorFunction == IRP_MN_QUERY_DIRECTORY && stack->Parameters.QueryDirectory.FileName) {
            PUNICODE_STRING pattern = stack->Parameters.QueryDirectory.FileName;
            CopyData(record, pattern->Buffer, pattern->Length);
        }
        break;
    case IRP_MJ_CREATE:
    case IRP_MJ_CREATE_NAMED_PIPE:
    case IRP_MJ_CREATE_MAILSLOT:
        if (stack->Parameters.Create.SecurityContext)
            record->DesiredAccess = stack->Parameters.Create.SecurityContext->DesiredAccess;
        break;
    default:
        break;
    }
    entry->FinishAtDispatch = FinishesAtDispatch(stack->MajorFunction);
    if (fileObject)
        VantLookUpName(entry, device, fileObject, NameLookupFlags(irp, stack));
    if (Vant.CaptureStacks)
        VantCaptureStack(entry, VantInRequesterContext(irp));
}

/* Data that exists only after the request: what a read really transferred (from system
 * space, or through the bytes locked at dispatch) and a query's answer. In a completion
 * routine, possibly at DISPATCH_LEVEL: nothing pageable is read there. */
_IRQL_requires_max_(DISPATCH_LEVEL)
static void FinishRecord(VANT_RECORD_ENTRY* entry, PDEVICE_OBJECT device, PIRP irp, PIO_STACK_LOCATION stack)
{
    VANT_IRP_RECORD* record = &entry->Data.Irp;
    NTSTATUS status = irp->IoStatus.Status;
    ULONG_PTR information = irp->IoStatus.Information;

    if (NT_SUCCESS(status) && stack->MajorFunction == IRP_MJ_READ) {
        ULONG_PTR length = information < stack->Parameters.Read.Length ? information : stack->Parameters.Read.Length;
        PVOID buffer;
        if (entry->RequesterBytes) {
            if (length > MmGetMdlByteCount(entry->RequesterBytes))
                length = MmGetMdlByteCount(entry->RequesterBytes);
            buffer = VantMapLockedBytes(entry->RequesterBytes);
        } else {
            buffer = TransferBuffer(device, irp, stack, FALSE, &length);
        }
        CopyData(record, buffer, length);
    } else if (NT_SUCCESS(status) && stack->MajorFunction == IRP_MJ_QUERY_INFORMATION &&
               ((irp->Flags & IRP_BUFFERED_IO) || KeGetCurrentIrql() <= APC_LEVEL)) {
        /* The I/O manager's system buffer is never pageable; a driver that builds the
         * request itself may point it at paged memory, which must not be touched at
         * DISPATCH_LEVEL, where completions may run. */
        ULONG_PTR length =
            information < stack->Parameters.QueryFile.Length ? information : stack->Parameters.QueryFile.Length;
        CopyData(record, irp->AssociatedIrp.SystemBuffer, length);
    }
    UnlockRequesterBytesOf(entry);
    /* The cache follows the file objects: closed, renamed, or not opened after all. */
    if (stack->FileObject &&
        VantRequestEndsName(stack->MajorFunction, status,
                            stack->MajorFunction == IRP_MJ_SET_INFORMATION
                                ? (ULONG)stack->Parameters.SetFile.FileInformationClass
                                : 0))
        VantDropName(stack->FileObject);
    if (IsCreate(stack->MajorFunction) && status == STATUS_SUCCESS && stack->FileObject) {
        record->FsContext = (uint64_t)(ULONG_PTR)stack->FileObject->FsContext;
        record->FsContext2 = (uint64_t)(ULONG_PTR)stack->FileObject->FsContext2;
    }
    if (!VantShouldLog(device)) {
        VantFreeRecord(entry);
        return;
    }
    record->Status = (uint32_t)status;
    record->Information = (uint64_t)information;
    record->TimeCompleted = VantSystemTime();
    VantQueueRecord(entry);
}

static IO_COMPLETION_ROUTINE Completion;

/* Runs at DISPATCH_LEVEL or below. The request has been in flight since its dispatch. */
_Function_class_(IO_COMPLETION_ROUTINE)
_IRQL_requires_max_(DISPATCH_LEVEL)
static NTSTATUS Completion(_In_ PDEVICE_OBJECT device, _In_ PIRP irp, _In_opt_ PVOID context)
{
    VANT_RECORD_ENTRY* entry = context;
    FinishRecord(entry, device, irp, IoGetCurrentIrpStackLocation(irp));
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    /* The reference taken at dispatch: the device may have been deleted meanwhile. */
    ObDereferenceObject(device);
    VantLeaveOperation();
    return STATUS_SUCCESS;
}

static IO_COMPLETION_ROUTINE WakeDispatch;

/* For a request that the dispatch routine waits for and finishes itself. */
_Function_class_(IO_COMPLETION_ROUTINE)
_IRQL_requires_max_(DISPATCH_LEVEL)
static NTSTATUS WakeDispatch(_In_ PDEVICE_OBJECT device, _In_ PIRP irp, _In_opt_ PVOID context)
{
    UNREFERENCED_PARAMETER(device);
    UNREFERENCED_PARAMETER(irp);
    KeSetEvent(context, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

/* Passes the request on without being called back. */
_IRQL_requires_max_(DISPATCH_LEVEL)
static NTSTATUS PassOn(_In_ VANT_FILTER_EXTENSION* extension, _In_ PIRP irp)
{
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(extension->LowerDevice, irp);
}

_Function_class_(DRIVER_DISPATCH)
_IRQL_requires_max_(DISPATCH_LEVEL)
static NTSTATUS DispatchOnFilter(_In_ PDEVICE_OBJECT device, _Inout_ PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    VANT_FILTER_EXTENSION* extension = device->DeviceExtension;
    VANT_RECORD_ENTRY* entry = NULL;
    /* A mount or a file-system load on a followed file system is waited for, logged or not. */
    BOOLEAN fileSystemControl = VantIsFollowedFileSystemControl(device, stack);
    PDEVICE_OBJECT mountFilter = NULL;
    BOOLEAN waited;
    KEVENT completed;
    NTSTATUS status;

    if (VantShouldLog(device))
        entry = VantAllocateRecord(VANT_RECORD_IRP);
    if (!entry && !fileSystemControl) {
        /* A closed file object's address may come back as another file's: its name goes
         * even when the close is not logged. */
        if (stack->MajorFunction == IRP_MJ_CLOSE && stack->FileObject)
            VantDropName(stack->FileObject);
        return PassOn(extension, irp);
    }
    if (entry)
        FillAtDispatch(entry, device, irp, stack);
    if (fileSystemControl)
        mountFilter = VantPrepareMount(stack);
    waited = fileSystemControl || entry->FinishAtDispatch;
    IoCopyCurrentIrpStackLocationToNext(irp);
    if (waited) {
        KeInitializeEvent(&completed, NotificationEvent, FALSE);
        IoSetCompletionRoutine(irp, WakeDispatch, &completed, TRUE, TRUE, TRUE);
    } else {
        IoSetCompletionRoutine(irp, Completion, entry, TRUE, TRUE, TRUE);
    }
    /* In flight until the completion routine has finished the record. A file system may
     * delete the volume below while the request is under way (a removed disk, the last
     * close of a dismounted volume): its Fast I/O detach then deletes this device at
     * once, and only this reference keeps the device for the completion that follows. */
    VantEnterOperation();
    ObReferenceObject(device);
    status = IoCallDriver(extension->LowerDevice, irp);
    if (!waited)
        return status;

    if (status == STATUS_PENDING)
        KeWaitForSingleObject(&completed, Executive, KernelMode, FALSE, NULL);
    status = irp->IoStatus.Status;
    if (entry) {
        /* Only an opened file: a reparsed create's file object is discarded by the I/O
         * manager (STATUS_REPARSE counts as success). Enlisting needs PASSIVE_LEVEL (a
         * create at APC_LEVEL is not enlisted). The name goes with the enlistment
         * before the record is queued and may be read and freed. */
        if (IsCreate(stack->MajorFunction) && status == STATUS_SUCCESS && stack->FileObject &&
            Vant.OsVersion >= VANT_OS_WINDOWS_VISTA && KeGetCurrentIrql() == PASSIVE_LEVEL) {
            const WCHAR* name = (const WCHAR*)entry->Data.Irp.Path;
            USHORT chars = 0;
            while (chars < VANT_RECORD_NAME_CHARS && name[chars])
                ++chars;
            VantEnlistInTransaction(device, stack->FileObject, name, chars);
        }
        FinishRecord(entry, device, irp, stack);
    }
    if (fileSystemControl)
        VantFinishFileSystemControl(device, stack, mountFilter, status);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    ObDereferenceObject(device);
    VantLeaveOperation();
    return status;
}

_Function_class_(DRIVER_DISPATCH)
_IRQL_requires_max_(DISPATCH_LEVEL)
NTSTATUS VantDispatch(_In_ PDEVICE_OBJECT device, _Inout_ PIRP irp)
{
    NTSTATUS status;
    VantEnterOperation();
    if (device == Vant.ControlDevice)
        status = VantControlDispatch(device, irp);
    else if (VantIsFilterDevice(device))
        status = DispatchOnFilter(device, irp);
    else
        status = CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
    VantLeaveOperation();
    return status;
}
