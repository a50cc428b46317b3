/* A stand-in for the filter manager, for tests under Wine: enough of it for one
 * minifilter to run for real above the test file system. It attaches a plain filter
 * device above the file system for each instance, turns the IRPs it sees into callback
 * data for the minifilter's pre- and post-operation callbacks, answers name queries
 * from the file system's own names, and serves the communication port through a
 * control device (flt_standin_protocol.h). One filter, one port, one volume. */
#define FLTAPI __declspec(dllexport)
#include "flt_kernel.h"

#include "flt_standin_protocol.h"

/* The first letter sits in the lowest byte, so on a little-endian machine the tag reads "FlSt" in
   memory. Allocation and free have to name the same tag. */
#define STANDIN_TAG ((ULONG)'F' | ((ULONG)'l' << 8) | ((ULONG)'S' << 16) | ((ULONG)'t' << 24))
/* Size of the fixed instance table. Attach answers STATUS_INSUFFICIENT_RESOURCES once the four
   slots are taken. */
#define MAX_INSTANCES 4

__declspec(dllimport) extern POBJECT_TYPE* IoDriverObjectType;
DRIVER_INITIALIZE DriverEntry;

typedef struct _FLT_FILTER {
    /* Points at the minifilter's own structure, which is not copied and so has to stay valid until
       FltUnregisterFilter. A non-null value is what marks the filter as registered. */
    const FLT_REGISTRATION* Registration;
    /* Attach creates the filter devices on this driver object, so their requests reach the
       dispatch table that FltRegisterFilter fills in. */
    PDRIVER_OBJECT Driver;
    /* While this is FALSE, requests pass through the filter devices without callbacks. */
    BOOLEAN Filtering;
    /* The context types found in the registration, as a bit mask. FltAllocateContext refuses a
       type that is not in it. */
    ULONG ContextTypes;
} STANDIN_FILTER;

/* The context types a registration of version 0x0202 may name: volume 0x1, instance 0x2,
 * file 0x4, stream 0x8, stream handle 0x10, transaction 0x20. */
#define STANDIN_CONTEXT_TYPES_0202 0x003Fu
#define STANDIN_TRANSACTION_CONTEXT 0x0020u

/* A context as the stand-in hands it out: this header, then the minifilter's bytes. */
typedef struct STANDIN_CONTEXT {
    FLT_CONTEXT_TYPE Type;
    POOL_TYPE Pool;
    /* Starts at 1 for whoever allocated the context. Setting it on the transaction adds one for
       the transaction, and getting it adds one for the caller. ReleaseContext frees the block when
       the count reaches 0. */
    LONG References;
    /* Brings the header to 16 bytes, so the minifilter's bytes behind it keep the alignment of a
       64-bit pool block. */
    ULONG Reserved;
} STANDIN_CONTEXT;
/* Steps back from the pointer the minifilter holds to the header in front of it, so it works only
   on pointers that FltAllocateContext returned. */
#define CONTEXT_HEADER(context) ((STANDIN_CONTEXT*)(context) - 1)

/* The one transaction the tests can run creates in; it holds at most one context. */
static struct {
    /* Only the address counts: it is handed out as the PKTRANSACTION, and the context routines
       compare against it. The bytes are not read. */
    UCHAR Object[16];
    /* Works once: the next create that reaches a pre-operation callback takes it and clears it. */
    BOOLEAN NextCreate;
    /* Holds a reference of its own, given up by EndTransaction, FltDeleteContext or a replacing
       SetTransactionContext. */
    PFLT_CONTEXT Context;
} Transaction;
static NTSTATUS NotifyTransaction(ULONG mask);
/* Name queries the tests make fail (FLTSI_FAIL_*). */
static ULONG FailNames;

typedef struct _FLT_VOLUME {
    PDEVICE_OBJECT Device; /* the file system's device */
} STANDIN_VOLUME;

typedef struct _FLT_INSTANCE {
    /* NULL marks a free slot. The loops over the table rely on that, so Detach zeroes the whole
       slot. */
    PDEVICE_OBJECT FilterDevice;
    /* The device below the filter device, where requests are passed on to. */
    PDEVICE_OBJECT Lower;
    WCHAR Name[64];
    WCHAR Altitude[16];
} STANDIN_INSTANCE;

typedef struct _FLT_PORT {
    /* Closing the port clears just this flag. The callbacks below stay in place, so a client that
       is still connected can be disconnected through them afterwards. */
    BOOLEAN Open;
    LONG MaxConnections;
    LONG Clients;
    PVOID Cookie;
    PFLT_CONNECT_NOTIFY Connect;
    PFLT_DISCONNECT_NOTIFY Disconnect;
    PFLT_MESSAGE_NOTIFY Message;
    WCHAR Name[64];
} STANDIN_PORT;

/* A connected client: the control device's file object carries it. */
typedef struct STANDIN_CLIENT {
    /* Filled in by the minifilter's connect callback and given back to its message and disconnect
       callbacks. */
    PVOID ConnectionCookie;
    struct _FLT_PORT* ClientPort; /* what the minifilter closes */
} STANDIN_CLIENT;

static STANDIN_FILTER Filter;
static STANDIN_VOLUME Volume;
static STANDIN_INSTANCE Instances[MAX_INSTANCES];
static STANDIN_PORT Port;
/* Stands for the client port of each connection. Its address is what the connect callback
   receives, and its fields are not used. */
static struct _FLT_PORT ClientPortObject;
static PDEVICE_OBJECT ControlDevice;
/* Counters and facts the tests read back through FLTSI_IOCTL_STATE. The callback and context
   counters change outside the lock, hence the interlocked updates on them. */
static FLTSI_STATE State;
/* Held by ControlDispatch for a whole control request, including the minifilter callbacks run from
   it. A fast mutex is not recursive, so such a callback must not send a request to the control
   device itself. */
static FAST_MUTEX Lock;
/* A reparse buffer to hand the next create's post-operation callback as its tag data. */
static PFLT_TAG_DATA_BUFFER NextCreateTag;

/* The stand-in can also run as a service of its own (the "FltMgr" service the
 * program looks for); then it does nothing. */
static VOID EntryUnload(PDRIVER_OBJECT driver)
{
    UNREFERENCED_PARAMETER(driver);
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    UNREFERENCED_PARAMETER(registryPath);
    /* Without an unload routine the service could not be stopped. */
    driver->DriverUnload = EntryUnload;
    return STATUS_SUCCESS;
}

/* --- operations --- */

static const FLT_OPERATION_REGISTRATION* FindOperation(UCHAR major)
{
    const FLT_OPERATION_REGISTRATION* operation = Filter.Registration->OperationRegistration;
    for (; operation && operation->MajorFunction != IRP_MJ_OPERATION_END; ++operation) {
        if (operation->MajorFunction == major)
            return operation;
    }
    return NULL;
}

/* A free slot has a null FilterDevice and a slot being attached has no Lower yet, so callers check
   both the result and its Lower. */
static STANDIN_INSTANCE* InstanceOfDevice(PDEVICE_OBJECT device)
{
    for (ULONG i = 0; i < MAX_INSTANCES; ++i) {
        if (Instances[i].FilterDevice == device)
            return &Instances[i];
    }
    return NULL;
}

/* The filter manager's parameters from the I/O stack location. */
static void FillParameters(PIRP irp, PIO_STACK_LOCATION stack, FLT_PARAMETERS* parameters)
{
    /* Buffered I/O carries the data in the system buffer; otherwise the caller's own address is
       used. */
    PVOID buffer = irp->AssociatedIrp.SystemBuffer ? irp->AssociatedIrp.SystemBuffer : irp->UserBuffer;
    RtlZeroMemory(parameters, sizeof(*parameters));
    /* Copies the raw arguments first, such as length, key and byte offset of a read. The switch
       then fills in the fields that the stack location does not carry, so it has to come after
       this copy. */
    RtlCopyMemory(parameters, &stack->Parameters, sizeof(stack->Parameters.Others));
    switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
        /* A create keeps its extended attributes and allocation size in the IRP itself, not in the
           stack location. */
        parameters->Create.EaBuffer = irp->AssociatedIrp.SystemBuffer;
        parameters->Create.AllocationSize = irp->Overlay.AllocationSize;
        break;
    case IRP_MJ_READ:
        parameters->Read.ReadBuffer = buffer;
        parameters->Read.MdlAddress = irp->MdlAddress;
        break;
    case IRP_MJ_WRITE:
        parameters->Write.WriteBuffer = buffer;
        parameters->Write.MdlAddress = irp->MdlAddress;
        break;
    case IRP_MJ_QUERY_INFORMATION:
        parameters->QueryFileInformation.InfoBuffer = irp->AssociatedIrp.SystemBuffer;
        break;
    case IRP_MJ_SET_INFORMATION:
        parameters->SetFileInformation.InfoBuffer = irp->AssociatedIrp.SystemBuffer;
        break;
    case IRP_MJ_DIRECTORY_CONTROL:
        /* Takes the caller's address even if a system buffer exists, unlike reads and writes
           above. */
        parameters->DirectoryControl.QueryDirectory.DirectoryBuffer = irp->UserBuffer;
        parameters->DirectoryControl.QueryDirectory.MdlAddress = irp->MdlAddress;
        break;
    default:
        break;
    }
}

/* Keeps what the callbacks see alive from the pre-operation call to the post-operation call.
   Data.Iopb points into the same block, so a copy of the structure would still refer to the
   original. It belongs to FilterDeviceDispatch until the completion routine is set, and to
   PostOperationCompletion after that. */
typedef struct STANDIN_OPERATION {
    FLT_CALLBACK_DATA Data;
    FLT_IO_PARAMETER_BLOCK Iopb;
    FLT_RELATED_OBJECTS Objects;
    /* The entry found before the request went down. The completion routine uses it without a new
       lookup, so the post-operation callback still runs if filtering was switched off in between. */
    const FLT_OPERATION_REGISTRATION* Operation;
    /* Written by the pre-operation callback and passed unchanged to the post-operation one. */
    PVOID CompletionContext;
    PIRP Irp;
} STANDIN_OPERATION;

/* Runs when the lower device completes the request: takes over the result, calls the
   post-operation callback and then frees what belongs to the operation. The callback must
   therefore keep no pointer to the callback data after it returns. */
static NTSTATUS PostOperationCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context)
{
    STANDIN_OPERATION* operation = context;
    UNREFERENCED_PARAMETER(device);
    /* The dispatch routine returned the lower driver's status, possibly STATUS_PENDING, so the
       pending mark has to be carried up to this stack location as well. */
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    /* A copy: what the callback changes in it does not go back into the IRP. */
    operation->Data.IoStatus = irp->IoStatus;
    InterlockedIncrement((LONG*)&State.PostCallbacksSeen);
    /* The first create to complete here takes the buffer. Clearing the global hands ownership to
       this operation, which frees the buffer after the callback, so later creates see no tag data. */
    if (operation->Iopb.MajorFunction == IRP_MJ_CREATE && NextCreateTag) {
        operation->Data.TagData = NextCreateTag;
        NextCreateTag = NULL;
    }
    operation->Operation->PostOperation(&operation->Data, &operation->Objects, operation->CompletionContext, 0);
    /* An MDL that FltLockUserBuffer made goes with the request, as the I/O manager frees it. */
    if (operation->Iopb.MajorFunction == IRP_MJ_READ && operation->Iopb.Parameters.Read.MdlAddress &&
        operation->Iopb.Parameters.Read.MdlAddress != irp->MdlAddress)
        IoFreeMdl(operation->Iopb.Parameters.Read.MdlAddress);
    if (operation->Data.TagData)
        ExFreePoolWithTag(operation->Data.TagData, STANDIN_TAG);
    ExFreePoolWithTag(operation, STANDIN_TAG);
    /* Lets completion go on to the stack locations above; the IRP is not held back here. */
    return STATUS_CONTINUE_COMPLETION;
}

/* Shows a request to the minifilter and sends it on to the device below. If the callback asks for
   a post-operation call, the request goes down with a completion routine; otherwise it is passed
   down as it is and the operation block is freed here. */
static NTSTATUS FilterDeviceDispatch(PDEVICE_OBJECT device, PIRP irp)
{
    STANDIN_INSTANCE* instance = InstanceOfDevice(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const FLT_OPERATION_REGISTRATION* registered = Filter.Filtering ? FindOperation(stack->MajorFunction) : NULL;
    STANDIN_OPERATION* operation;
    FLT_PREOP_CALLBACK_STATUS status;

    /* There is no device to forward to, as while Attach is still linking the device into the
       stack, so the request is completed here with an error. */
    if (!instance || !instance->Lower) {
        irp->IoStatus.Status = STATUS_INVALID_DEVICE_STATE;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_INVALID_DEVICE_STATE;
    }
    if (!registered || !registered->PreOperation)
        goto PassDown;
    /* If memory runs out, the request still goes down, just unseen by the minifilter. */
    operation = ExAllocatePoolWithTag(NonPagedPool, sizeof(*operation), STANDIN_TAG);
    if (!operation)
        goto PassDown;
    RtlZeroMemory(operation, sizeof(*operation));
    operation->Operation = registered;
    operation->Irp = irp;
    operation->Data.Flags = FLTFL_CALLBACK_DATA_IRP_OPERATION;
    /* Follows the lower device's flags, the same ones Attach copies to the filter device, so the
       flag matches how the I/O manager set up the buffer for a read or write. */
    if (instance->Lower->Flags & DO_BUFFERED_IO)
        operation->Data.Flags |= FLTFL_CALLBACK_DATA_SYSTEM_BUFFER;
    operation->Data.Thread = irp->Tail.Overlay.Thread;
    operation->Data.Iopb = &operation->Iopb;
    operation->Data.RequestorMode = irp->RequestorMode;
    operation->Iopb.IrpFlags = irp->Flags;
    operation->Iopb.MajorFunction = stack->MajorFunction;
    operation->Iopb.MinorFunction = stack->MinorFunction;
    operation->Iopb.OperationFlags = stack->Flags;
    operation->Iopb.TargetFileObject = stack->FileObject;
    operation->Iopb.TargetInstance = instance;
    FillParameters(irp, stack, &operation->Iopb.Parameters);
    operation->Objects.Size = sizeof(operation->Objects);
    operation->Objects.Filter = &Filter;
    operation->Objects.Volume = &Volume;
    operation->Objects.Instance = instance;
    operation->Objects.FileObject = stack->FileObject;
    /* Cleared as soon as it is used, so one request to the control device marks one create. The
       post-operation callback sees the transaction too, as it gets the same Objects. */
    if (stack->MajorFunction == IRP_MJ_CREATE && Transaction.NextCreate) {
        Transaction.NextCreate = FALSE;
        operation->Objects.Transaction = (PKTRANSACTION)Transaction.Object;
    }
    /* Requests may arrive on several threads at once, and this path does not take the lock. */
    InterlockedIncrement((LONG*)&State.CallbacksSeen);

    /* Only FLT_PREOP_SUCCESS_WITH_CALLBACK leads to a post-operation call. After another status
       the request is passed down all the same. */
    status = registered->PreOperation(&operation->Data, &operation->Objects, &operation->CompletionContext);
    if (status == FLT_PREOP_SUCCESS_WITH_CALLBACK && registered->PostOperation) {
        /* A completion routine is stored in the next stack location, so that location needs its
           own copy of the parameters; skipping, as at PassDown, would leave no place for it. */
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, PostOperationCompletion, operation, TRUE, TRUE, TRUE);
        /* The request may already be complete when this call returns, with the operation block
           freed, so neither is touched afterwards. */
        return IoCallDriver(instance->Lower, irp);
    }
    ExFreePoolWithTag(operation, STANDIN_TAG);
PassDown:
    /* Without a completion routine the lower driver can reuse this stack location. */
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(instance->Lower, irp);
}

/* Fast I/O reads: the same callbacks, flagged as Fast I/O, around the file system's own
 * routine. */
static BOOLEAN FastIoRead(PFILE_OBJECT file, PLARGE_INTEGER offset, ULONG length, BOOLEAN wait, ULONG key,
                          PVOID buffer, PIO_STATUS_BLOCK status, PDEVICE_OBJECT device)
{
    STANDIN_INSTANCE* instance = InstanceOfDevice(device);
    const FLT_OPERATION_REGISTRATION* registered = Filter.Filtering ? FindOperation(IRP_MJ_READ) : NULL;
    PFAST_IO_DISPATCH lower;
    /* Can live on the stack, as the lower routine is called and returns before this function does. */
    STANDIN_OPERATION operation;
    BOOLEAN answer;
    BOOLEAN post = FALSE;

    /* FALSE makes the I/O manager send the read as an IRP instead, which then arrives at
       FilterDeviceDispatch. */
    if (!instance || !instance->Lower)
        return FALSE;
    lower = instance->Lower->DriverObject->FastIoDispatch;
    if (!lower || !lower->FastIoRead)
        return FALSE;
    RtlZeroMemory(&operation, sizeof(operation));
    operation.Data.Flags = FLTFL_CALLBACK_DATA_FAST_IO_OPERATION;
    operation.Data.Iopb = &operation.Iopb;
    operation.Data.RequestorMode = KernelMode;
    operation.Iopb.MajorFunction = IRP_MJ_READ;
    operation.Iopb.TargetFileObject = file;
    operation.Iopb.TargetInstance = instance;
    operation.Iopb.Parameters.Read.Length = length;
    operation.Iopb.Parameters.Read.Key = key;
    operation.Iopb.Parameters.Read.ByteOffset = *offset;
    operation.Iopb.Parameters.Read.ReadBuffer = buffer;
    operation.Objects.Size = sizeof(operation.Objects);
    operation.Objects.Filter = &Filter;
    operation.Objects.Volume = &Volume;
    operation.Objects.Instance = instance;
    operation.Objects.FileObject = file;
    if (registered && registered->PreOperation) {
        InterlockedIncrement((LONG*)&State.CallbacksSeen);
        /* Remembers whether to call the post-operation callback. The read below takes place
           whatever the pre-operation callback answers. */
        post = registered->PreOperation(&operation.Data, &operation.Objects, &operation.CompletionContext) ==
                   FLT_PREOP_SUCCESS_WITH_CALLBACK &&
               registered->PostOperation;
    }
    /* The file system's routine is given its own device, not the filter device this call came in
       on. */
    answer = lower->FastIoRead(file, offset, length, wait, key, buffer, status, instance->Lower);
    if (post) {
        operation.Data.IoStatus = *status;
        InterlockedIncrement((LONG*)&State.PostCallbacksSeen);
        registered->PostOperation(&operation.Data, &operation.Objects, operation.CompletionContext, 0);
    }
    return answer;
}

/* Entries left null count as not supported, so for those operations the I/O manager falls back to
   IRPs. */
static FAST_IO_DISPATCH FastIo = {
    .SizeOfFastIoDispatch = sizeof(FAST_IO_DISPATCH),
    .FastIoRead = FastIoRead,
};

/* --- volumes and instances --- */

static NTSTATUS FindVolumeDevice(void)
{
    UNICODE_STRING name = RTL_CONSTANT_STRING(FLTSI_VOLUME_DRIVER);
    PDRIVER_OBJECT driver = NULL;
    NTSTATUS status;
    /* The device is looked up once and kept from then on. */
    if (Volume.Device)
        return STATUS_SUCCESS;
    status = ObReferenceObjectByName(&name, OBJ_CASE_INSENSITIVE, NULL, 0, *IoDriverObjectType, KernelMode, NULL,
                                     (PVOID*)&driver);
    /* Whatever kept the driver from being found is reported as a missing volume. */
    if (!NT_SUCCESS(status))
        return STATUS_FLT_VOLUME_NOT_FOUND;
    status = STATUS_FLT_VOLUME_NOT_FOUND;
    for (PDEVICE_OBJECT device = driver->DeviceObject; device; device = device->NextDevice) {
        if (device->DeviceType == FILE_DEVICE_DISK_FILE_SYSTEM) {
            Volume.Device = device;
            status = STATUS_SUCCESS;
            break;
        }
    }
    /* Gives back the reference from the lookup by name, whether or not a device was found. */
    ObDereferenceObject(driver);
    return status;
}

/* Creates a filter device and puts it on top of the volume's device stack. Name and slot are
   checked before anything is created, so a refusal leaves the table unchanged. The result pointer
   is optional. */
static NTSTATUS Attach(PCUNICODE_STRING instanceName, STANDIN_INSTANCE** result)
{
    static const WCHAR defaultName[] = L"MSpy - Top instance";
    STANDIN_INSTANCE* free = NULL;
    UNICODE_STRING name;
    NTSTATUS status;
    PDEVICE_OBJECT device = NULL;

    /* A null or empty name means the default one, so a second attach without a name ends in a name
       collision. */
    if (instanceName && instanceName->Length)
        name = *instanceName;
    else
        RtlInitUnicodeString(&name, defaultName);
    status = FindVolumeDevice();
    if (!NT_SUCCESS(status))
        return status;
    /* Goes on after finding a free slot, because a later slot may already hold the name. The
       comparison ignores case. */
    for (ULONG i = 0; i < MAX_INSTANCES; ++i) {
        UNICODE_STRING existing;
        if (!Instances[i].FilterDevice) {
            if (!free)
                free = &Instances[i];
            continue;
        }
        RtlInitUnicodeString(&existing, Instances[i].Name);
        if (RtlEqualUnicodeString(&existing, &name, TRUE))
            return STATUS_FLT_INSTANCE_NAME_COLLISION;
    }
    /* Name has 64 characters, 128 bytes. Refusing 128 or more leaves 63 characters at most, and
       since the slot is zeroed first, the copied name stays terminated. */
    if (!free || name.Length >= sizeof(free->Name))
        return STATUS_INSUFFICIENT_RESOURCES;
    status = IoCreateDevice(Filter.Driver, 0, NULL, FILE_DEVICE_DISK_FILE_SYSTEM, 0, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    RtlZeroMemory(free, sizeof(*free));
    RtlCopyMemory(free->Name, name.Buffer, name.Length);
    RtlCopyMemory(free->Altitude, L"385000", sizeof(L"385000"));
    /* Set before attaching, since requests can reach the device as soon as it is in the stack, and
       Dispatch finds the instance through this field. */
    free->FilterDevice = device;
    free->Lower = IoAttachDeviceToDeviceStack(device, Volume.Device);
    /* Undoes the creation and zeroes the slot, which makes it free again. */
    if (!free->Lower) {
        IoDeleteDevice(device);
        RtlZeroMemory(free, sizeof(*free));
        return STATUS_FLT_INSTANCE_ALTITUDE_COLLISION;
    }
    /* The I/O manager prepares read and write buffers by the flags of the topmost device, so these
       have to match those of the device below. */
    device->Flags |= free->Lower->Flags & (DO_BUFFERED_IO | DO_DIRECT_IO);
    /* The I/O manager clears this flag only for devices created in DriverEntry. Here it has to be
       done by hand, or later opens and attachments would be refused. */
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    ++State.Instances;
    if (result)
        *result = free;
    return STATUS_SUCCESS;
}

static void Detach(STANDIN_INSTANCE* instance)
{
    const FLT_REGISTRATION* registration = Filter.Registration;
    if (registration && registration->InstanceQueryTeardownCallback) {
        FLT_RELATED_OBJECTS objects = {sizeof(objects), 0, &Filter, &Volume, instance, NULL, NULL};
        /* Called while the instance is still attached. The answer is not looked at, so the
           minifilter cannot keep the instance. */
        registration->InstanceQueryTeardownCallback(&objects, 0);
    }
    /* Out of the stack first, then deleted: requests must not be sent to a device that is gone. */
    IoDetachDevice(instance->Lower);
    IoDeleteDevice(instance->FilterDevice);
    RtlZeroMemory(instance, sizeof(*instance));
    --State.Instances;
}

/* Finding no used slot is fine, so both the unregister and the unload path can call this. */
static void DetachAll(void)
{
    for (ULONG i = 0; i < MAX_INSTANCES; ++i) {
        if (Instances[i].FilterDevice)
            Detach(&Instances[i]);
    }
}

/* A mount of the volume as the filter manager reports it (no file object, success),
 * or a shutdown, whose completion the filter manager calls back only when registered. */
static NTSTATUS SimulateVolumeOperation(UCHAR major)
{
    const FLT_OPERATION_REGISTRATION* registered = FindOperation(major);
    FLT_CALLBACK_DATA data = {0};
    FLT_IO_PARAMETER_BLOCK iopb = {0};
    /* No instance, file object or transaction belongs to such an operation, so the callbacks must
       cope with null there. */
    FLT_RELATED_OBJECTS objects = {sizeof(objects), 0, &Filter, &Volume, NULL, NULL, NULL};
    PVOID context = NULL;
    NTSTATUS status = FindVolumeDevice();
    if (!NT_SUCCESS(status))
        return status;
    if (!Filter.Filtering || !registered)
        return STATUS_INVALID_DEVICE_STATE;
    data.Flags = FLTFL_CALLBACK_DATA_IRP_OPERATION;
    data.Iopb = &iopb;
    iopb.MajorFunction = major;
    InterlockedIncrement((LONG*)&State.CallbacksSeen);
    if (registered->PreOperation(&data, &objects, &context) == FLT_PREOP_SUCCESS_WITH_CALLBACK &&
        registered->PostOperation) {
        /* No request was sent anywhere; the success is made up for the post-operation callback. */
        data.IoStatus.Status = STATUS_SUCCESS;
        InterlockedIncrement((LONG*)&State.PostCallbacksSeen);
        registered->PostOperation(&data, &objects, context, 0);
    }
    return STATUS_SUCCESS;
}

/* A write whose data an MDL describes, bytes that end where an uncommitted page begins. */
static NTSTATUS SimulateMdlWrite(const FLTSI_MDL_WRITE* request)
{
    const FLT_OPERATION_REGISTRATION* registered = FindOperation(IRP_MJ_WRITE);
    FLT_CALLBACK_DATA data = {0};
    FLT_IO_PARAMETER_BLOCK iopb = {0};
    FLT_RELATED_OBJECTS objects = {sizeof(objects), 0, &Filter, &Volume, NULL, NULL, NULL};
    PVOID context = NULL;
    PVOID region = NULL;
    SIZE_T size = 2 * PAGE_SIZE;
    PUCHAR bytes;
    PMDL mdl = NULL;
    NTSTATUS status = FindVolumeDevice();
    if (!NT_SUCCESS(status))
        return status;
    if (!Filter.Filtering || !registered)
        return STATUS_INVALID_DEVICE_STATE;
    /* The bytes have to fit into the single committed page, and an MDL over zero bytes would
       describe nothing. */
    if (request->MdlBytes == 0 || request->MdlBytes > PAGE_SIZE)
        return STATUS_INVALID_PARAMETER;
    /* Two pages reserved, the first committed: the second faults. */
    status = ZwAllocateVirtualMemory(ZwCurrentProcess(), &region, 0, &size, MEM_RESERVE, PAGE_NOACCESS);
    if (!NT_SUCCESS(status)) {
        /* Nothing was reserved, so Exit has nothing to release. */
        region = NULL;
        goto Exit;
    }
    size = PAGE_SIZE;
    status = ZwAllocateVirtualMemory(ZwCurrentProcess(), &region, 0, &size, MEM_COMMIT, PAGE_READWRITE);
    if (!NT_SUCCESS(status))
        goto Exit;
    /* Places the bytes at the very end of the committed page. With 4096-byte pages and 100 bytes
       they start at offset 3996 and end at 4095, so reading byte 101 touches the uncommitted page
       and faults. */
    bytes = (PUCHAR)region + PAGE_SIZE - request->MdlBytes;
    for (ULONG i = 0; i < request->MdlBytes; ++i)
        bytes[i] = (UCHAR)('a' + i % 26);
    mdl = IoAllocateMdl(bytes, request->MdlBytes, FALSE, FALSE, NULL);
    if (!mdl) {
        status = STATUS_INSUFFICIENT_RESOURCES;
        goto Exit;
    }
    /* Mapped in system space, as for a buffer of non-paged pool. */
    mdl->MappedSystemVa = bytes;
    /* Marks MappedSystemVa as valid, so asking for the MDL's system address returns it without
       mapping anything. */
    mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
    data.Flags = FLTFL_CALLBACK_DATA_IRP_OPERATION;
    data.Iopb = &iopb;
    iopb.MajorFunction = IRP_MJ_WRITE;
    iopb.MinorFunction = (UCHAR)request->MinorFunction;
    /* Taken from the test on its own, apart from the MDL's size. With Length 300 and MdlBytes 100,
       a callback that goes by Length runs into the uncommitted page. */
    iopb.Parameters.Write.Length = request->Length;
    iopb.Parameters.Write.MdlAddress = mdl;
    InterlockedIncrement((LONG*)&State.CallbacksSeen);
    if (registered->PreOperation(&data, &objects, &context) == FLT_PREOP_SUCCESS_WITH_CALLBACK &&
        registered->PostOperation) {
        data.IoStatus.Status = STATUS_SUCCESS;
        data.IoStatus.Information = request->Length;
        InterlockedIncrement((LONG*)&State.PostCallbacksSeen);
        registered->PostOperation(&data, &objects, context, 0);
    }
Exit:
    if (mdl)
        IoFreeMdl(mdl);
    if (region) {
        /* MEM_RELEASE gives back the whole reservation and demands a size of zero. */
        size = 0;
        ZwFreeVirtualMemory(ZwCurrentProcess(), &region, &size, MEM_RELEASE);
    }
    return status;
}

/* --- the control device --- */

static BOOLEAN IsOurVolume(const WCHAR* name, ULONG bytes)
{
    UNICODE_STRING given = {(USHORT)bytes, (USHORT)bytes, (PWSTR)name};
    UNICODE_STRING ours = RTL_CONSTANT_STRING(FLTSI_VOLUME_NAME);
    /* Drops trailing null characters, so a name matches whether or not the sender counted its
       terminator. An empty name ends the loop at once. */
    while (given.Length >= sizeof(WCHAR) && given.Buffer[given.Length / sizeof(WCHAR) - 1] == 0)
        given.Length -= sizeof(WCHAR);
    return RtlEqualUnicodeString(&given, &ours, TRUE);
}

/* Delivers one message to the minifilter with buffers laid out as the test asks: shifted by up to
   8 bytes, preset, missing or at a bad address. Two results come out of it: the returned status
   says whether the message was delivered, while the minifilter's own status travels in the reply. */
static NTSTATUS Send(PFILE_OBJECT file, PVOID buffer, ULONG inputLength, ULONG outputLength, ULONG_PTR* information)
{
    STANDIN_CLIENT* client = file->FsContext2;
    FLTSI_SEND request;
    PUCHAR input = NULL;
    PUCHAR output = NULL;
    PVOID given;
    ULONG returned = 0;
    NTSTATUS status;
    FLTSI_REPLY* reply = buffer;

    /* FsContext2 is set by Connect, so a file object that has not connected has no one to send as. */
    if (!client || !Port.Message)
        return STATUS_PORT_DISCONNECTED;
    if (inputLength < sizeof(request) || outputLength < sizeof(FLTSI_REPLY))
        return STATUS_INVALID_PARAMETER;
    /* Request and reply share one buffer, so the request is copied out before the reply overwrites
       it. */
    RtlCopyMemory(&request, buffer, sizeof(request));
    /* The subtraction cannot wrap, because outputLength was checked against the reply size just
       above. Offsets up to 8 fit into the 16 extra bytes allocated below. */
    if (request.InputLength > sizeof(request.Input) || request.InputOffset > 8 || request.OutputOffset > 8 ||
        request.OutputLength > outputLength - sizeof(FLTSI_REPLY))
        return STATUS_INVALID_PARAMETER;
    input = ExAllocatePoolWithTag(NonPagedPool, sizeof(request.Input) + 16, STANDIN_TAG);
    output = ExAllocatePoolWithTag(NonPagedPool, request.OutputLength + 16, STANDIN_TAG);
    if (!input || !output) {
        status = STATUS_INSUFFICIENT_RESOURCES;
        goto Exit;
    }
    RtlCopyMemory(input + request.InputOffset, request.Input, request.InputLength);
    RtlZeroMemory(output, request.OutputLength + 16);
    /* Presets the output with known bytes, as many as fit, so a test can tell what the callback
       left untouched. */
    RtlCopyMemory(output + request.OutputOffset, request.OutputPreset,
                  request.OutputLength < sizeof(request.OutputPreset) ? request.OutputLength
                                                                       : sizeof(request.OutputPreset));
    given = output + request.OutputOffset;
    if (request.Flags & FLTSI_SEND_NO_OUTPUT)
        given = NULL;
    /* Tested after the flag for no output, so with both flags set the bad address wins. */
    if (request.Flags & FLTSI_SEND_BAD_OUTPUT)
        given = (PVOID)(ULONG_PTR)0x10;
    reply->Status = Port.Message(client->ConnectionCookie, request.InputLength ? input + request.InputOffset : NULL,
                                 request.InputLength, given, request.OutputLength, &returned);
    reply->Returned = returned;
    *information = sizeof(FLTSI_REPLY);
    /* Copies back the whole output buffer, not just the number of bytes the callback reported, so
       a test also sees what was written beyond that number. With a null or bad address there is
       nothing to copy. */
    if (given && given == output + request.OutputOffset) {
        RtlCopyMemory(reply + 1, given, request.OutputLength);
        *information += request.OutputLength;
    }
    status = STATUS_SUCCESS;
Exit:
    if (input)
        ExFreePoolWithTag(input, STANDIN_TAG);
    if (output)
        ExFreePoolWithTag(output, STANDIN_TAG);
    return status;
}

/* Opens a connection for this file object: the name must match the open port, the file must not be
   connected yet and the limit must leave room. The minifilter is asked last, and the client is
   counted and tied to the file only if it agrees. */
static NTSTATUS Connect(PFILE_OBJECT file, const WCHAR* name, ULONG bytes)
{
    UNICODE_STRING given = {(USHORT)bytes, (USHORT)bytes, (PWSTR)name};
    UNICODE_STRING ours;
    STANDIN_CLIENT* client;
    NTSTATUS status;
    while (given.Length >= sizeof(WCHAR) && given.Buffer[given.Length / sizeof(WCHAR) - 1] == 0)
        given.Length -= sizeof(WCHAR);
    RtlInitUnicodeString(&ours, Port.Name);
    if (!Port.Open || !RtlEqualUnicodeString(&given, &ours, TRUE))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    if (file->FsContext2)
        return STATUS_INVALID_DEVICE_REQUEST;
    if (Port.Clients >= Port.MaxConnections)
        return STATUS_CONNECTION_COUNT_LIMIT;
    client = ExAllocatePoolWithTag(NonPagedPool, sizeof(*client), STANDIN_TAG);
    if (!client)
        return STATUS_INSUFFICIENT_RESOURCES;
    client->ClientPort = &ClientPortObject;
    client->ConnectionCookie = NULL;
    /* Passes no connection context. The cookie written here is what later callbacks get to know
       the client by. */
    status = Port.Connect(&ClientPortObject, Port.Cookie, NULL, 0, &client->ConnectionCookie);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(client, STANDIN_TAG);
        return status;
    }
    ++Port.Clients;
    State.Clients = Port.Clients;
    file->FsContext2 = client;
    return STATUS_SUCCESS;
}

/* Called for cleanup and again for close of the same file. The first call clears FsContext2, so
   the second finds no client and the disconnect callback runs once. */
static void DisconnectClient(PFILE_OBJECT file)
{
    STANDIN_CLIENT* client = file->FsContext2;
    if (!client)
        return;
    file->FsContext2 = NULL;
    if (Port.Disconnect)
        Port.Disconnect(client->ConnectionCookie);
    --Port.Clients;
    State.Clients = Port.Clients;
    ExFreePoolWithTag(client, STANDIN_TAG);
}

/* Handles the requests sent to the control device, one at a time under the lock. Branches set the
   status and the number of bytes to return, and the common exit completes the IRP with both. */
static NTSTATUS ControlDispatch(PIRP irp, PIO_STACK_LOCATION stack)
{
    NTSTATUS status = STATUS_SUCCESS;
    ULONG_PTR information = 0;
    PVOID buffer = irp->AssociatedIrp.SystemBuffer;
    ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;

    ExAcquireFastMutex(&Lock);
    if (stack->MajorFunction == IRP_MJ_CLOSE || stack->MajorFunction == IRP_MJ_CLEANUP) {
        DisconnectClient(stack->FileObject);
        goto Exit;
    }
    /* Other requests, such as the create that opens the device, succeed without further work. */
    if (stack->MajorFunction != IRP_MJ_DEVICE_CONTROL)
        goto Exit;
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case FLTSI_IOCTL_CONNECT:
        status = Connect(stack->FileObject, buffer, inputLength);
        break;
    case FLTSI_IOCTL_SEND:
        status = Send(stack->FileObject, buffer, inputLength, outputLength, &information);
        break;
    case FLTSI_IOCTL_VOLUMES: {
        /* The extra null and the literal's own terminator together end the list with an empty
           name. */
        static const WCHAR names[] = FLTSI_VOLUME_NAME L"\0";
        if (outputLength < sizeof(names)) {
            status = STATUS_BUFFER_TOO_SMALL;
            break;
        }
        RtlCopyMemory(buffer, names, sizeof(names));
        information = sizeof(names);
        break;
    }
    case FLTSI_IOCTL_INSTANCES: {
        FLTSI_INSTANCE* entries = buffer;
        ULONG count = 0;
        /* The volume name comes in through the same buffer that the entries go out in, so it has
           to be checked before the first entry is written. */
        if (!IsOurVolume(buffer, inputLength)) {
            status = STATUS_FLT_VOLUME_NOT_FOUND;
            break;
        }
        for (ULONG i = 0; i < MAX_INSTANCES; ++i) {
            if (!Instances[i].FilterDevice)
                continue;
            /* Leaves just the loop: the entries that did fit are still counted in the information
               below and returned along with the overflow status. */
            if ((count + 1) * sizeof(*entries) > outputLength) {
                status = STATUS_BUFFER_OVERFLOW;
                break;
            }
            RtlZeroMemory(&entries[count], sizeof(*entries));
            RtlCopyMemory(entries[count].InstanceName, Instances[i].Name, sizeof(Instances[i].Name));
            RtlCopyMemory(entries[count].Altitude, Instances[i].Altitude, sizeof(Instances[i].Altitude));
            RtlCopyMemory(entries[count].FilterName, L"MSpy", sizeof(L"MSpy"));
            ++count;
        }
        information = count * sizeof(*entries);
        break;
    }
    case FLTSI_IOCTL_ATTACH:
    case FLTSI_IOCTL_DETACH: {
        /* The filter manager's own statuses do not survive the trip as Win32 errors:
         * they come back in the output. */
        NTSTATUS result = STATUS_FLT_VOLUME_NOT_FOUND;
        if (outputLength < sizeof(LONG)) {
            status = STATUS_BUFFER_TOO_SMALL;
            break;
        }
        if (IsOurVolume(buffer, inputLength) && stack->Parameters.DeviceIoControl.IoControlCode == FLTSI_IOCTL_ATTACH)
            result = Attach(NULL, NULL);
        else if (IsOurVolume(buffer, inputLength)) {
            /* Detaching removes the instances one after another, and having found a single one is
               enough for success. */
            result = STATUS_FLT_INSTANCE_NOT_FOUND;
            for (ULONG i = 0; i < MAX_INSTANCES; ++i) {
                if (Instances[i].FilterDevice) {
                    Detach(&Instances[i]);
                    result = STATUS_SUCCESS;
                }
            }
        }
        *(LONG*)buffer = result;
        information = sizeof(LONG);
        break;
    }
    case FLTSI_IOCTL_MOUNT:
        status = SimulateVolumeOperation(IRP_MJ_VOLUME_MOUNT);
        break;
    case FLTSI_IOCTL_MDL_WRITE:
        status = inputLength == sizeof(FLTSI_MDL_WRITE) ? SimulateMdlWrite(buffer) : STATUS_INVALID_PARAMETER;
        break;
    case FLTSI_IOCTL_SHUTDOWN:
        status = SimulateVolumeOperation(IRP_MJ_SHUTDOWN);
        break;
    case FLTSI_IOCTL_TAG_NEXT_CREATE:
        /* The input must hold at least the fixed part of the tag buffer, up to DataBuffer. */
        if (inputLength < FIELD_OFFSET(FLT_TAG_DATA_BUFFER, DataBuffer) || inputLength > 1024) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        /* A buffer that no create has picked up yet is replaced by the new one. */
        if (NextCreateTag)
            ExFreePoolWithTag(NextCreateTag, STANDIN_TAG);
        NextCreateTag = ExAllocatePoolWithTag(NonPagedPool, inputLength, STANDIN_TAG);
        if (!NextCreateTag) {
            status = STATUS_INSUFFICIENT_RESOURCES;
            break;
        }
        RtlCopyMemory(NextCreateTag, buffer, inputLength);
        break;
    case FLTSI_IOCTL_TRANSACT_NEXT_CREATE:
        Transaction.NextCreate = TRUE;
        break;
    case FLTSI_IOCTL_NOTIFY_TRANSACTION:
        if (inputLength != sizeof(ULONG)) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        status = NotifyTransaction(*(ULONG*)buffer);
        break;
    case FLTSI_IOCTL_FAIL_NAMES:
        if (inputLength != sizeof(ULONG)) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        /* Stays in force until the test sends another mask; 0 lets name queries work again. */
        FailNames = *(ULONG*)buffer;
        break;
    case FLTSI_IOCTL_STATE:
        if (outputLength < sizeof(State)) {
            status = STATUS_BUFFER_TOO_SMALL;
            break;
        }
        /* These three are worked out on request; the other fields are kept up to date where things
           happen. */
        State.Registered = Filter.Registration != NULL;
        State.Filtering = Filter.Filtering;
        State.PortOpen = Port.Open;
        RtlCopyMemory(buffer, &State, sizeof(State));
        information = sizeof(State);
        break;
    default:
        status = STATUS_INVALID_DEVICE_REQUEST;
        break;
    }
Exit:
    /* Released before completion, so that the next request need not wait for it. */
    ExReleaseFastMutex(&Lock);
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    /* The IRP may be gone after this call, which is why the status is returned from the local
       variable. */
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

/* Serves both kinds of devices on the minifilter's driver object: the one control device and the
   filter devices of the instances. */
static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp)
{
    if (device == ControlDevice)
        return ControlDispatch(irp, IoGetCurrentIrpStackLocation(irp));
    return FilterDeviceDispatch(device, irp);
}

/* Can run twice, after unregistering and again at unload: the second time the pointer is null and
   there is no device left to delete. */
static void DeleteControlDevice(void)
{
    UNICODE_STRING link = RTL_CONSTANT_STRING(L"\\DosDevices\\FltStandIn");
    IoDeleteSymbolicLink(&link);
    if (ControlDevice)
        IoDeleteDevice(ControlDevice);
    ControlDevice = NULL;
}

/* The service stop unloads the minifilter through its registration. */
static VOID FilterUnload(PDRIVER_OBJECT driver)
{
    UNREFERENCED_PARAMETER(driver);
    if (Filter.Registration && Filter.Registration->FilterUnloadCallback)
        Filter.Registration->FilterUnloadCallback(0);
    /* Covers a minifilter whose callback did not unregister. If it did, these calls find no
       instances and no control device. */
    DetachAll();
    DeleteControlDevice();
}

/* A test can make the next start of filtering fail: HKLM\Software\VantrelTest,
 * REG_DWORD "FailStartFiltering" = 1. */
static BOOLEAN StartShouldFail(void)
{
    UNICODE_STRING path = RTL_CONSTANT_STRING(L"\\Registry\\Machine\\Software\\VantrelTest");
    UNICODE_STRING name = RTL_CONSTANT_STRING(L"FailStartFiltering");
    OBJECT_ATTRIBUTES attributes;
    HANDLE key;
    union {
        KEY_VALUE_PARTIAL_INFORMATION Information;
        /* Room for the fixed part and a ULONG behind it, while the other member of the union gives
           the bytes the right alignment. */
        UCHAR Bytes[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + sizeof(ULONG)];
    } value;
    ULONG bytes = 0;
    BOOLEAN fail = FALSE;
    InitializeObjectAttributes(&attributes, &path, OBJ_KERNEL_HANDLE | OBJ_CASE_INSENSITIVE, NULL, NULL);
    /* A missing key is the normal case and means that the start goes ahead. */
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes)))
        return FALSE;
    if (NT_SUCCESS(ZwQueryValueKey(key, &name, KeyValuePartialInformation, &value, sizeof(value), &bytes)) &&
        value.Information.DataLength == sizeof(ULONG))
        fail = *(ULONG*)value.Information.Data != 0;
    ZwClose(key);
    return fail;
}

/* Every registered context names one type that the registration's version knows, and
 * a size or an allocation routine; the filter manager refuses the registration otherwise. */
static NTSTATUS CheckContextRegistrations(const FLT_CONTEXT_REGISTRATION* context, ULONG* types)
{
    for (; context && context->ContextType != FLT_CONTEXT_END; ++context) {
        ULONG type = context->ContextType;
        /* type & (type - 1) is zero only for a single bit: 0x8 & 0x7 is 0, but 0xC & 0xB is 0x8
           and is refused. 0x40 is a single bit, yet lies outside the mask 0x3F. */
        if (type == 0 || (type & (type - 1)) != 0 || (type & ~STANDIN_CONTEXT_TYPES_0202) != 0)
            return STATUS_INVALID_PARAMETER;
        if (context->Size == 0 && !context->ContextAllocateCallback)
            return STATUS_INVALID_PARAMETER;
        *types |= type;
    }
    return STATUS_SUCCESS;
}

/* Drops one reference; the holder of the last one frees the block. The pointer must not be used
   after the call. */
static void ReleaseContext(PFLT_CONTEXT context)
{
    STANDIN_CONTEXT* header = CONTEXT_HEADER(context);
    if (InterlockedDecrement(&header->References) == 0) {
        ExFreePoolWithTag(header, STANDIN_TAG);
        InterlockedDecrement((LONG*)&State.ContextsLive);
    }
}

/* The transaction ends: its context goes, and nobody is enlisted any more. */
static void EndTransaction(void)
{
    PFLT_CONTEXT context = Transaction.Context;
    /* The pointer is cleared before the reference is dropped, so the transaction does not refer to
       freed memory. */
    Transaction.Context = NULL;
    Transaction.NextCreate = FALSE;
    State.EnlistMask = 0;
    if (context)
        ReleaseContext(context);
}

static NTSTATUS NTAPI GetTransactionContext(PFLT_INSTANCE instance, PKTRANSACTION transaction, PFLT_CONTEXT* context)
{
    UNREFERENCED_PARAMETER(instance);
    *context = NULL;
    if (transaction != (PKTRANSACTION)Transaction.Object)
        return STATUS_INVALID_PARAMETER;
    if (!Transaction.Context)
        return STATUS_NOT_FOUND;
    /* This reference belongs to the caller, who has to give it back with FltReleaseContext. */
    InterlockedIncrement(&CONTEXT_HEADER(Transaction.Context)->References);
    *context = Transaction.Context;
    return STATUS_SUCCESS;
}

static NTSTATUS NTAPI SetTransactionContext(PFLT_INSTANCE instance, PKTRANSACTION transaction,
                                            FLT_SET_CONTEXT_OPERATION operation, PFLT_CONTEXT newContext,
                                            PFLT_CONTEXT* oldContext)
{
    UNREFERENCED_PARAMETER(instance);
    /* Remains NULL even when a context is replaced: the old one is released here rather than
       handed back. */
    if (oldContext)
        *oldContext = NULL;
    if (transaction != (PKTRANSACTION)Transaction.Object ||
        CONTEXT_HEADER(newContext)->Type != STANDIN_TRANSACTION_CONTEXT)
        return STATUS_INVALID_PARAMETER;
    /* With the keep operation the existing context wins, and the new one stays with the caller
       alone. */
    if (Transaction.Context && operation == FLT_SET_CONTEXT_KEEP_IF_EXISTS)
        return STATUS_FLT_CONTEXT_ALREADY_DEFINED;
    if (Transaction.Context)
        ReleaseContext(Transaction.Context);
    /* The transaction takes a reference of its own, so the caller still has to release the one
       from the allocation. */
    InterlockedIncrement(&CONTEXT_HEADER(newContext)->References);
    Transaction.Context = newContext;
    return STATUS_SUCCESS;
}

static NTSTATUS NTAPI EnlistInTransaction(PFLT_INSTANCE instance, PKTRANSACTION transaction, PFLT_CONTEXT context,
                                          ULONG mask)
{
    UNREFERENCED_PARAMETER(instance);
    /* The context must already be set on the transaction, so SetTransactionContext has to come
       first. */
    if (transaction != (PKTRANSACTION)Transaction.Object || context != Transaction.Context || mask == 0)
        return STATUS_INVALID_PARAMETER;
    State.EnlistMask = mask;
    return STATUS_SUCCESS;
}

/* The transaction manager's notification of the enlisted minifilter; a commit or a
 * rollback (0x4, 0x8) ends the transaction. */
static NTSTATUS NotifyTransaction(ULONG mask)
{
    const FLT_REGISTRATION* registration = Filter.Registration;
    FLT_RELATED_OBJECTS objects = {sizeof(objects), 0, &Filter, &Volume, NULL, NULL,
                                   (PKTRANSACTION)Transaction.Object};
    NTSTATUS status = STATUS_SUCCESS;
    /* One common bit is enough: enlisted for 0xC, a notification of 0x4 gets through. Once the
       transaction has ended the mask is 0, so a second commit is refused. */
    if (!registration || !registration->TransactionNotificationCallback || !(State.EnlistMask & mask))
        return STATUS_INVALID_DEVICE_STATE;
    for (ULONG i = 0; i < MAX_INSTANCES; ++i) {
        /* Picks the first attached instance; with none attached it stays null. */
        if (Instances[i].FilterDevice && !objects.Instance)
            objects.Instance = &Instances[i];
    }
    status = registration->TransactionNotificationCallback(&objects, Transaction.Context, mask);
    /* Ends the transaction after the callback has returned, as the callback is still given the
       transaction's context. */
    if (mask & 0xC)
        EndTransaction();
    return status;
}

/* --- the routines the minifilter imports --- */

FLTAPI NTSTATUS NTAPI FltRegisterFilter(PDRIVER_OBJECT driver, const FLT_REGISTRATION* registration,
                                        PFLT_FILTER* result)
{
    UNICODE_STRING name = RTL_CONSTANT_STRING(FLTSI_DEVICE_NAME);
    UNICODE_STRING link = RTL_CONSTANT_STRING(L"\\DosDevices\\FltStandIn");
    NTSTATUS status;
    ULONG contextTypes = 0;
    /* Checked, like the contexts below, before anything is created, so a refused registration
       leaves no device behind. */
    if (registration->Size != sizeof(FLT_REGISTRATION) || registration->Version != FLT_REGISTRATION_VERSION_0202)
        return STATUS_INVALID_PARAMETER;
    status = CheckContextRegistrations(registration->ContextRegistration, &contextTypes);
    if (!NT_SUCCESS(status))
        return status;
    if (Filter.Registration)
        return STATUS_FLT_INSTANCE_NAME_COLLISION;
    /* Has to be ready before the control device exists, since requests to that device take the
       lock. */
    ExInitializeFastMutex(&Lock);
    status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &ControlDevice);
    if (!NT_SUCCESS(status))
        return status;
    ControlDevice->Flags |= DO_BUFFERED_IO;
    ControlDevice->Flags &= ~DO_DEVICE_INITIALIZING;
    /* Removes a link left over from an earlier run, which would make creating the new one fail. */
    IoDeleteSymbolicLink(&link);
    IoCreateSymbolicLink(&link, &name);
    /* A minifilter sets no dispatch routines of its own: the stand-in's serve its devices. */
    for (ULONG major = 0; major <= IRP_MJ_MAXIMUM_FUNCTION; ++major)
        driver->MajorFunction[major] = Dispatch;
    /* Replaces the driver's own unload routine; FilterUnload calls the one named in the
       registration. */
    driver->DriverUnload = FilterUnload;
    driver->FastIoDispatch = &FastIo;
    Filter.Registration = registration;
    Filter.Driver = driver;
    Filter.ContextTypes = contextTypes;
    State.ContextTypes = contextTypes;
    *result = &Filter;
    return STATUS_SUCCESS;
}

FLTAPI VOID NTAPI FltUnregisterFilter(PFLT_FILTER filter)
{
    UNREFERENCED_PARAMETER(filter);
    /* Comes before Registration is cleared, because Detach finds the teardown callback through it. */
    DetachAll();
    EndTransaction();
    Filter.Filtering = FALSE;
    Filter.Registration = NULL;
    DeleteControlDevice();
}

FLTAPI NTSTATUS NTAPI FltStartFiltering(PFLT_FILTER filter)
{
    /* The filter stays registered after this failure, so the minifilter has to unregister itself. */
    if (StartShouldFail())
        return STATUS_INSUFFICIENT_RESOURCES;
    filter->Filtering = TRUE;
    return STATUS_SUCCESS;
}

static BOOLEAN SameName(PCSTR a, PCSTR b)
{
    while (*a && *a == *b)
        ++a, ++b;
    /* Equal only if both strings ended together: "ab" and "abc" stop at a null and a 'c'. */
    return *a == *b;
}

/* Wine has no transactions: the stand-in's routines serve its one test transaction. */
FLTAPI PVOID NTAPI FltGetRoutineAddress(PCSTR name)
{
    if (SameName(name, "FltGetTransactionContext"))
        return (PVOID)GetTransactionContext;
    if (SameName(name, "FltSetTransactionContext"))
        return (PVOID)SetTransactionContext;
    if (SameName(name, "FltEnlistInTransaction"))
        return (PVOID)EnlistInTransaction;
    /* An unknown name gives NULL, as for a routine the system does not offer, and the caller has
       to check for it. */
    return NULL;
}

FLTAPI NTSTATUS NTAPI FltBuildDefaultSecurityDescriptor(PSECURITY_DESCRIPTOR* descriptor, ACCESS_MASK access)
{
    UNREFERENCED_PARAMETER(access);
    *descriptor = ExAllocatePoolWithTag(PagedPool, SECURITY_DESCRIPTOR_MIN_LENGTH, STANDIN_TAG);
    if (!*descriptor)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(*descriptor, SECURITY_DESCRIPTOR_MIN_LENGTH);
    /* Counted here and in FltFreeSecurityDescriptor, so a test can see whether a descriptor was
       left over. */
    ++State.DescriptorsLive;
    return STATUS_SUCCESS;
}

FLTAPI VOID NTAPI FltFreeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor)
{
    ExFreePoolWithTag(descriptor, STANDIN_TAG);
    --State.DescriptorsLive;
}

FLTAPI NTSTATUS NTAPI FltCreateCommunicationPort(PFLT_FILTER filter, PFLT_PORT* serverPort,
                                                 POBJECT_ATTRIBUTES attributes, PVOID cookie,
                                                 PFLT_CONNECT_NOTIFY connect, PFLT_DISCONNECT_NOTIFY disconnect,
                                                 PFLT_MESSAGE_NOTIFY message, LONG maxConnections)
{
    UNREFERENCED_PARAMETER(filter);
    /* One port can be open at a time. A name must be shorter than 128 bytes, which leaves room for
       the terminator that the zeroed structure provides. */
    if (Port.Open || !attributes->ObjectName || attributes->ObjectName->Length >= sizeof(Port.Name) ||
        maxConnections < 1)
        return STATUS_INVALID_PARAMETER;
    RtlZeroMemory(&Port, sizeof(Port));
    RtlCopyMemory(Port.Name, attributes->ObjectName->Buffer, attributes->ObjectName->Length);
    Port.Open = TRUE;
    Port.MaxConnections = maxConnections;
    Port.Cookie = cookie;
    Port.Connect = connect;
    Port.Disconnect = disconnect;
    Port.Message = message;
    /* Records merely whether a descriptor was given; its contents are not applied. */
    State.PortHasDescriptor = attributes->SecurityDescriptor != NULL;
    *serverPort = &Port;
    return STATUS_SUCCESS;
}

FLTAPI VOID NTAPI FltCloseCommunicationPort(PFLT_PORT serverPort)
{
    if (serverPort)
        serverPort->Open = FALSE;
}

FLTAPI VOID NTAPI FltCloseClientPort(PFLT_FILTER filter, PFLT_PORT* clientPort)
{
    UNREFERENCED_PARAMETER(filter);
    *clientPort = NULL;
}

/* Asks the file system for a file's name with a request built by hand. It goes straight to the
   volume's device, below the filter devices, so the query does not come back to the minifilter's
   callbacks. */
static NTSTATUS QueryFileSystemName(PFILE_OBJECT file, WCHAR* name, ULONG capacity, ULONG* bytes)
{
    union {
        FILE_NAME_INFORMATION Information;
        UCHAR Bytes[512];
    } answer;
    PIRP irp = IoAllocateIrp(Volume.Device->StackSize, FALSE);
    PIO_STACK_LOCATION next;
    NTSTATUS status;
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    irp->AssociatedIrp.SystemBuffer = &answer;
    irp->RequestorMode = KernelMode;
    irp->Tail.Overlay.Thread = PsGetCurrentThread();
    next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_QUERY_INFORMATION;
    next->FileObject = file;
    next->DeviceObject = Volume.Device;
    next->Parameters.QueryFile.Length = sizeof(answer);
    next->Parameters.QueryFile.FileInformationClass = FileNameInformation;
    status = IoCallDriver(Volume.Device, irp); /* the test file system completes at once */
    if (NT_SUCCESS(status)) {
        /* The name must fit both the caller's room and the answer: of its 512 bytes the length
           field takes 4, which leaves 508. */
        if (answer.Information.FileNameLength > capacity || answer.Information.FileNameLength > sizeof(answer) - 4)
            status = STATUS_NAME_TOO_LONG;
        else {
            RtlCopyMemory(name, answer.Information.FileName, answer.Information.FileNameLength);
            *bytes = answer.Information.FileNameLength;
        }
    }
    return status;
}

/* Names as the volume's device name followed by the file's: normalized names from the
 * file system, opened names from the file object. */
FLTAPI NTSTATUS NTAPI FltGetFileNameInformation(PFLT_CALLBACK_DATA data, FLT_FILE_NAME_OPTIONS options,
                                                PFLT_FILE_NAME_INFORMATION* result)
{
    static const WCHAR volume[] = FLTSI_VOLUME_NAME;
    /* Leaves out the terminator, so the file's name follows directly. */
    const ULONG volumeBytes = sizeof(volume) - sizeof(WCHAR);
    const ULONG capacity = 600;
    PFILE_OBJECT file = data->Iopb->TargetFileObject;
    PFLT_FILE_NAME_INFORMATION information;
    WCHAR* text;
    ULONG bytes = 0;
    NTSTATUS status = STATUS_SUCCESS;

    /* Noted before the checks, so a test sees the options of a refused query too. */
    State.LastNameOptions = options;
    *result = NULL;
    /* The low byte of the options holds the name format; the higher bits say how to query and are
       ignored here. */
    if ((FailNames & FLTSI_FAIL_NORMALIZED) && (options & 0xFF) == FLT_FILE_NAME_NORMALIZED)
        return STATUS_OBJECT_PATH_NOT_FOUND;
    if ((FailNames & FLTSI_FAIL_OPENED) && (options & 0xFF) == FLT_FILE_NAME_OPENED)
        return STATUS_OBJECT_NAME_INVALID;
    if (!file || !Volume.Device)
        return STATUS_FLT_INVALID_NAME_REQUEST;
    /* Structure and text share one block, so FltReleaseFileNameInformation frees both at once. */
    information = ExAllocatePoolWithTag(PagedPool, sizeof(*information) + capacity, STANDIN_TAG);
    if (!information)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(information, sizeof(*information));
    text = (WCHAR*)(information + 1);
    RtlCopyMemory(text, volume, volumeBytes);
    if (options & FLT_FILE_NAME_NORMALIZED) {
        status = QueryFileSystemName(file, text + volumeBytes / sizeof(WCHAR), capacity - volumeBytes, &bytes);
    } else if (file->FileName.Length <= capacity - volumeBytes) {
        RtlCopyMemory(text + volumeBytes / sizeof(WCHAR), file->FileName.Buffer, file->FileName.Length);
        bytes = file->FileName.Length;
    } else {
        status = STATUS_NAME_TOO_LONG;
    }
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(information, STANDIN_TAG);
        return status;
    }
    information->Size = sizeof(*information);
    information->Format = options & 0xFF;
    information->Name.Buffer = text;
    /* The text has no terminator, so readers must go by Length. */
    information->Name.Length = information->Name.MaximumLength = (USHORT)(volumeBytes + bytes);
    *result = information;
    return STATUS_SUCCESS;
}

FLTAPI VOID NTAPI FltReleaseFileNameInformation(PFLT_FILE_NAME_INFORMATION information)
{
    ExFreePoolWithTag(information, STANDIN_TAG);
}

FLTAPI NTSTATUS NTAPI FltGetDeviceObject(PFLT_VOLUME volume, PDEVICE_OBJECT* device)
{
    if (!volume->Device)
        return STATUS_FLT_VOLUME_NOT_FOUND;
    /* The caller owns this reference and must dereference the device when done. */
    ObReferenceObject(volume->Device);
    *device = volume->Device;
    return STATUS_SUCCESS;
}

FLTAPI NTSTATUS NTAPI FltAttachVolume(PFLT_FILTER filter, PFLT_VOLUME volume, PCUNICODE_STRING instanceName,
                                      PFLT_INSTANCE* instance)
{
    UNREFERENCED_PARAMETER(filter);
    UNREFERENCED_PARAMETER(volume);
    /* The volume argument does not matter, as there is one volume. */
    return Attach(instanceName, instance);
}

FLTAPI NTSTATUS NTAPI FltObjectReference(PVOID object)
{
    UNREFERENCED_PARAMETER(object);
    /* Filter, volume and instances are static objects, so there is nothing to count. */
    return STATUS_SUCCESS;
}

FLTAPI VOID NTAPI FltObjectDereference(PVOID object)
{
    UNREFERENCED_PARAMETER(object);
}

/* Wine completes requests at PASSIVE_LEVEL: it is always safe now. */
FLTAPI BOOLEAN NTAPI FltDoCompletionProcessingWhenSafe(PFLT_CALLBACK_DATA data, PCFLT_RELATED_OBJECTS objects,
                                                       PVOID context, FLT_POST_OPERATION_FLAGS flags,
                                                       PFLT_POST_OPERATION_CALLBACK routine,
                                                       FLT_POSTOP_CALLBACK_STATUS* status)
{
    *status = routine(data, objects, context, flags);
    /* Tells the caller that the routine has run and that its status has been stored. */
    return TRUE;
}

FLTAPI NTSTATUS NTAPI FltLockUserBuffer(PFLT_CALLBACK_DATA data)
{
    FLT_PARAMETERS* parameters = &data->Iopb->Parameters;
    PMDL mdl;
    if (data->Iopb->MajorFunction != IRP_MJ_READ || !parameters->Read.ReadBuffer)
        return STATUS_INVALID_PARAMETER;
    /* A buffer that already has an MDL is left alone, so calling this twice creates no second one. */
    if (parameters->Read.MdlAddress)
        return STATUS_SUCCESS;
    mdl = IoAllocateMdl(parameters->Read.ReadBuffer, parameters->Read.Length, FALSE, FALSE, NULL);
    if (!mdl)
        return STATUS_INSUFFICIENT_RESOURCES;
    /* A driver host's buffers are all mapped: the pages need no locking here. */
    mdl->MappedSystemVa = parameters->Read.ReadBuffer;
    mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
    /* Stored in the callback's parameters and not in the IRP. For an IRP read,
       PostOperationCompletion sees that the two differ and frees this MDL. */
    parameters->Read.MdlAddress = mdl;
    return STATUS_SUCCESS;
}

FLTAPI NTSTATUS NTAPI FltAllocateContext(PFLT_FILTER filter, FLT_CONTEXT_TYPE type, SIZE_T size, POOL_TYPE pool,
                                         PFLT_CONTEXT* context)
{
    STANDIN_CONTEXT* header;
    *context = NULL;
    /* Only types named at registration can be allocated. The size limit also keeps the addition of
       the header below from overflowing. */
    if (!(filter->ContextTypes & type) || size > 0x10000)
        return STATUS_FLT_CONTEXT_ALLOCATION_NOT_FOUND;
    State.ContextPool = (ULONG)pool;
    header = ExAllocatePoolWithTag(pool, sizeof(*header) + size, STANDIN_TAG);
    if (!header)
        return STATUS_INSUFFICIENT_RESOURCES;
    header->Type = type;
    header->Pool = pool;
    header->References = 1;
    InterlockedIncrement((LONG*)&State.ContextsLive);
    *context = header + 1;
    return STATUS_SUCCESS;
}

FLTAPI VOID NTAPI FltReleaseContext(PFLT_CONTEXT context)
{
    ReleaseContext(context);
}

/* Takes the context off the transaction it was set on; a context set nowhere stays as it is. */
FLTAPI VOID NTAPI FltDeleteContext(PFLT_CONTEXT context)
{
    if (context == Transaction.Context) {
        Transaction.Context = NULL;
        /* Gives up the transaction's reference alone; one held by the caller still has to be
           released. */
        ReleaseContext(context);
    }
}

FLTAPI PVOID NTAPI FltAllocateGenericWorkItem(void)
{
    /* The item is only an address that gets passed back to the routine, so a few bytes are enough. */
    return ExAllocatePoolWithTag(NonPagedPool, sizeof(ULONG_PTR), STANDIN_TAG);
}

FLTAPI VOID NTAPI FltFreeGenericWorkItem(PVOID workItem)
{
    ExFreePoolWithTag(workItem, STANDIN_TAG);
}

/* Wine has no system worker threads to hand the item to (ExQueueWorkItem is a stub):
 * the item runs at once, which at the PASSIVE_LEVEL of every Wine completion is what
 * a worker would do. */
FLTAPI NTSTATUS NTAPI FltQueueGenericWorkItem(PVOID workItem, PVOID filterObject,
                                              PFLT_GENERIC_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE queue,
                                              PVOID context)
{
    UNREFERENCED_PARAMETER(queue);
    /* The routine may free the work item, so it is not touched after this call. It also runs on
       the caller's thread, so the caller must not hold a lock that the routine takes. */
    routine(workItem, filterObject, context);
    return STATUS_SUCCESS;
}
