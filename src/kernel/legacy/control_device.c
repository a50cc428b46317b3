/* The control device: one client at a time, and the program's control codes. */
#include "vant.h"

/* Ends the request and hands the status back for the dispatch routine to return. The status comes
   from the parameter because the IRP may be gone once IoCompleteRequest has run; callers must not
   touch the IRP or its stack location afterwards. */
static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

/* Claims the single client slot. Test and claim happen under one hold of the lock, so of two
   simultaneous opens just one wins; an open is also refused while the previous owner's close is
   still flushing. */
static NTSTATUS OpenControlDevice(PFILE_OBJECT fileObject)
{
    KIRQL irql;
    NTSTATUS status = STATUS_DEVICE_ALREADY_ATTACHED;
    KeAcquireSpinLock(&Vant.OpenLock, &irql);
    if (Vant.OpenState == VANT_OPEN_FREE) {
        Vant.OpenState = VANT_OPEN_OPEN;
        Vant.OwnerFileObject = fileObject;
        status = STATUS_SUCCESS;
    }
    KeReleaseSpinLock(&Vant.OpenLock, irql);
    return status;
}

/* Only the owner's close flushes: a refused second client must not empty the queue. */
static void CloseControlDevice(PFILE_OBJECT fileObject)
{
    KIRQL irql;
    KeAcquireSpinLock(&Vant.OpenLock, &irql);
    if (Vant.OpenState != VANT_OPEN_OPEN || Vant.OwnerFileObject != fileObject) {
        KeReleaseSpinLock(&Vant.OpenLock, irql);
        return;
    }
    /* The closing state keeps new clients out while the flushes below run without the spin lock. */
    Vant.OpenState = VANT_OPEN_CLOSING;
    KeReleaseSpinLock(&Vant.OpenLock, irql);

    VantFlushQueue();
    VantCount(VANT_STAT_FLUSHES);
    VantFlushNames();

    /* The slot is freed only after both flushes; freed earlier, a new client could lose records
       queued for it. */
    KeAcquireSpinLock(&Vant.OpenLock, &irql);
    Vant.OpenState = VANT_OPEN_FREE;
    Vant.OwnerFileObject = NULL;
    KeReleaseSpinLock(&Vant.OpenLock, irql);
}

/* The answer stays true after the lock is released: the I/O manager sends the close only when no
   request still references the file object. */
static BOOLEAN IsOwner(PFILE_OBJECT fileObject)
{
    KIRQL irql;
    BOOLEAN owner;
    KeAcquireSpinLock(&Vant.OpenLock, &irql);
    owner = Vant.OpenState == VANT_OPEN_OPEN && Vant.OwnerFileObject == fileObject;
    KeReleaseSpinLock(&Vant.OpenLock, irql);
    return owner;
}

/* A device name from the program: at least one character, an even byte count. */
static NTSTATUS TakeName(PVOID input, ULONG length, const WCHAR** name, USHORT* chars)
{
    const WCHAR* text = input;
    ULONG count;
    /* The upper limit keeps the character count within a USHORT: 0xFFFE bytes are 32767
       characters. */
    if (!input || length < 2 || (length & 1) || length > 0xFFFE)
        return STATUS_INVALID_PARAMETER;
    count = length / sizeof(WCHAR);
    /* The buffer is the I/O manager's copy; the name ends at its first NUL. */
    for (ULONG i = 0; i < count; ++i) {
        /* Ten bytes holding "C:", a NUL and two more characters give a count of 2. Without a NUL
           the whole input is the name, so callers must go by the count and not expect a
           terminator. */
        if (text[i] == L'\0') {
            count = i;
            break;
        }
    }
    /* Reached when the first character is a NUL. */
    if (count == 0)
        return STATUS_INVALID_PARAMETER;
    *name = text;
    *chars = (USHORT)count;
    return STATUS_SUCCESS;
}

/* Sets or queries one switch and replies with its value after the call. Both directions need four
   bytes, even for a plain query. */
static NTSTATUS SetSwitch(volatile LONG* value, PVOID buffer, ULONG inputLength, ULONG outputLength, ULONG_PTR* information)
{
    ULONG request;
    if (!buffer || inputLength < 4 || outputLength < 4)
        return STATUS_INVALID_PARAMETER;
    /* Read before anything is written, since the reply overwrites the same four bytes. */
    request = *(ULONG*)buffer;
    if (request == VANT_SWITCH_OFF || request == VANT_SWITCH_ON) {
        /* Without automatic attachment the driver attaches nothing by itself. */
        InterlockedExchange(value, Vant.Options.AttachMode == VANT_ATTACH_AUTOMATIC ? (LONG)request
                                                                                     : (LONG)VANT_SWITCH_UNAVAILABLE);
    } else if (request != VANT_SWITCH_QUERY) {
        /* An unknown request changes nothing and succeeds with no bytes returned, as `information`
           is still 0. */
        return STATUS_SUCCESS;
    }
    *(ULONG*)buffer = (ULONG)*value;
    *information = 4;
    return STATUS_SUCCESS;
}

static NTSTATUS DeviceControl(PIRP irp, PIO_STACK_LOCATION stack, ULONG_PTR* information)
{
    PVOID buffer = irp->AssociatedIrp.SystemBuffer;
    ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    const WCHAR* name;
    USHORT chars;
    NTSTATUS status;

    *information = 0;
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case VANT_IOCTL_ATTACH:
        status = TakeName(buffer, inputLength, &name, &chars);
        return NT_SUCCESS(status) ? VantAttachByName(name, chars) : status;
    case VANT_IOCTL_DETACH:
        status = TakeName(buffer, inputLength, &name, &chars);
        return NT_SUCCESS(status) ? VantDetachByName(name, chars) : status;
    case VANT_IOCTL_READ_LOG: {
        ULONG copied = 0;
        if (!buffer || outputLength == 0)
            return STATUS_INVALID_PARAMETER;
        status = VantReadQueue(buffer, outputLength, &copied);
        *information = copied;
        return status;
    }
    case VANT_IOCTL_GET_VERSION:
        if (!buffer || outputLength < 4)
            return STATUS_INVALID_PARAMETER;
        *(ULONG*)buffer = VANT_VERSION;
        *information = 4;
        return STATUS_SUCCESS;
    case VANT_IOCTL_LIST_DEVICES:
        if (!buffer || outputLength == 0)
            return STATUS_INVALID_PARAMETER;
        *information = VantListDevices(buffer, outputLength);
        return STATUS_SUCCESS;
    case VANT_IOCTL_GET_STATISTICS:
        if (!buffer || outputLength < VANT_STATISTICS_COUNT * 4)
            return STATUS_INVALID_PARAMETER;
        for (ULONG i = 0; i < VANT_STATISTICS_COUNT; ++i)
            ((ULONG*)buffer)[i] = (ULONG)Vant.Statistics[i];
        *information = VANT_STATISTICS_COUNT * 4;
        return STATUS_SUCCESS;
    case VANT_IOCTL_SET_OPTIONS:
        if (!buffer || inputLength < 8)
            return STATUS_INVALID_PARAMETER;
        Vant.Options.MaxNames = VantBoundMaxNames(((ULONG*)buffer)[0]);
        Vant.Options.MaxRecords = VantBoundMaxRecords(((ULONG*)buffer)[1]);
        return STATUS_SUCCESS;
    case VANT_IOCTL_CONTROL_DEVICES:
        return SetSwitch(&Vant.ControlDevicesSwitch, buffer, inputLength, outputLength, information);
    case VANT_IOCTL_NEW_VOLUMES:
        return SetSwitch(&Vant.NewVolumesSwitch, buffer, inputLength, outputLength, information);
    case VANT_IOCTL_CAPTURE_STACKS:
        return VantStackSwitch(buffer, inputLength, outputLength, information);
    case VANT_IOCTL_RESET_STATISTICS:
        for (ULONG i = 0; i < VANT_STATISTICS_COUNT; ++i)
            InterlockedExchange(&Vant.Statistics[i], 0);
        return STATUS_SUCCESS;
    default:
        return STATUS_INVALID_PARAMETER;
    }
}

/* Completes every request before returning, exactly once on each path. The file object tells
   clients apart: it is recorded at open and compared at each control request and at close. */
NTSTATUS VantControlDispatch(PDEVICE_OBJECT device, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG_PTR information = 0;
    NTSTATUS status;
    UNREFERENCED_PARAMETER(device);

    switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
        status = OpenControlDevice(stack->FileObject);
        return Complete(irp, status, NT_SUCCESS(status) ? FILE_OPENED : 0);
    /* Ownership is not given up here but at close, when requests still running on the handle have
       finished. */
    case IRP_MJ_CLEANUP:
        return Complete(irp, STATUS_SUCCESS, 0);
    /* A refused client's close succeeds too; CloseControlDevice ignores it because the file object
       is not the owner's. */
    case IRP_MJ_CLOSE:
        CloseControlDevice(stack->FileObject);
        return Complete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_DEVICE_CONTROL:
        /* A handle whose open was refused (some hosts hand one out anyway) gets nothing. */
        if (!IsOwner(stack->FileObject))
            return Complete(irp, STATUS_ACCESS_DENIED, 0);
        status = DeviceControl(irp, stack, &information);
        return Complete(irp, status, information);
    default:
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
}
