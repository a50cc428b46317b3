/* Filter devices: attaching by name, the list of attached devices and the logging
 * decision. */
#include "vant.h"

#include "kernel_seam.h"
#include "trace.h"

#define DEVICE_TYPE_DFS 0x6
#define DEVICE_TYPE_NETWORK_FS 0x14
#define DEVICE_TYPE_NAMED_PIPE 0x11
#define DEVICE_TYPE_MAILSLOT 0xC

void VantInitializeDeviceList(void)
{
    ExInitializeFastMutex(&Vant.DeviceListLock);
    ExInitializeFastMutex(&Vant.AttachLock);
    InitializeListHead(&Vant.AttachedDevices);
}

BOOLEAN VantIsFilterDevice(PDEVICE_OBJECT device)
{
    VANT_FILTER_EXTENSION* extension;
    if (!device || device == Vant.ControlDevice || device->DriverObject != Vant.DriverObject)
        return FALSE;
    extension = device->DeviceExtension;
    return extension && extension->Signature == VANT_FILTER_SIGNATURE;
}

BOOLEAN VantShouldLog(PDEVICE_OBJECT filterDevice)
{
    VANT_FILTER_EXTENSION* extension = filterDevice->DeviceExtension;
    if (extension->Logging)
        return TRUE;
    return extension->IsFileSystemControlDevice && extension->TargetType != DEVICE_TYPE_NETWORK_FS &&
           Vant.ControlDevicesSwitch == VANT_SWITCH_ON;
}

/* The object name of `object` into the extension's native name; an empty name when the
 * object has none. */
_IRQL_requires_max_(PASSIVE_LEVEL)
static NTSTATUS QueryObjectName(_In_ PVOID object, _Inout_ VANT_FILTER_EXTENSION* extension)
{
    ULONG size = 512;
    ULONG needed = 0;
    POBJECT_NAME_INFORMATION info = ExAllocatePoolWithTag(Vant.NonPagedPoolType, size, VANT_TAG_NAME);
    NTSTATUS status = info ? VantQueryObjectName(object, info, size, &needed) : STATUS_INSUFFICIENT_RESOURCES;
    if (status == STATUS_INFO_LENGTH_MISMATCH && needed > size) {
        ExFreePoolWithTag(info, VANT_TAG_NAME);
        size = needed;
        info = ExAllocatePoolWithTag(Vant.NonPagedPoolType, size, VANT_TAG_NAME);
        status = info ? VantQueryObjectName(object, info, size, &needed) : STATUS_INSUFFICIENT_RESOURCES;
    }
    if (NT_SUCCESS(status)) {
        USHORT chars = info->Name.Buffer ? info->Name.Length / sizeof(WCHAR) : 0;
        if (chars > VANT_NAME_CHARS)
            chars = VANT_NAME_CHARS;
        RtlCopyMemory(extension->NativeName, info->Name.Buffer, chars * sizeof(WCHAR));
        extension->NativeName[chars] = L'\0';
        extension->NativeNameLength = chars;
    } else {
        VantTraceFailure("ObQueryNameString", status);
    }
    if (info)
        ExFreePoolWithTag(info, VANT_TAG_NAME);
    return status;
}

/* The name a device is shown by: its object name or, for an unnamed device, its
 * driver's; an error text only when the name cannot be asked. */
_IRQL_requires_max_(PASSIVE_LEVEL)
static void QueryDeviceName(_In_ PDEVICE_OBJECT device, _Inout_ VANT_FILTER_EXTENSION* extension)
{
    NTSTATUS status = QueryObjectName(device, extension);
    if (NT_SUCCESS(status) && extension->NativeNameLength == 0 && device->DriverObject) {
        /* The I/O manager names every driver ("\Driver\X", "\FileSystem\X"). */
        const UNICODE_STRING* driverName = &device->DriverObject->DriverName;
        USHORT chars = driverName->Buffer ? driverName->Length / sizeof(WCHAR) : 0;
        if (chars > VANT_NAME_CHARS)
            chars = VANT_NAME_CHARS;
        RtlCopyMemory(extension->NativeName, driverName->Buffer, chars * sizeof(WCHAR));
        extension->NativeName[chars] = L'\0';
        extension->NativeNameLength = chars;
    }
    if (!NT_SUCCESS(status)) {
        int written = _snwprintf(extension->NativeName, VANT_NAME_CHARS, L"[-=Error 0x%x Getting Name=-]", status);
        extension->NativeNameLength = written > 0 ? (USHORT)written : 0;
        extension->NativeName[extension->NativeNameLength] = L'\0';
    }
}

/* A network file system remembers every name it was attached by, once each. */
static void AddGivenName(VANT_FILTER_EXTENSION* extension, const WCHAR* name, USHORT chars)
{
    SIZE_T used = wcslen(extension->GivenNames);
    const WCHAR* existing = extension->GivenNames;
    while (*existing) {
        SIZE_T length = 0;
        while (existing[length] && existing[length] != L',')
            ++length;
        if (length == chars && RtlCompareMemory(existing, name, chars * sizeof(WCHAR)) == chars * sizeof(WCHAR))
            return;
        existing += length;
        while (*existing == L',' || *existing == L' ')
            ++existing;
    }
    if (used + (used ? 2 : 0) + chars >= VANT_NAME_CHARS)
        return;
    if (used) {
        extension->GivenNames[used++] = L',';
        extension->GivenNames[used++] = L' ';
    }
    RtlCopyMemory(extension->GivenNames + used, name, chars * sizeof(WCHAR));
    extension->GivenNames[used + chars] = L'\0';
}

/* A filter device of `type`, named after `nameSource`, not attached yet. Creating and
 * naming a device needs PASSIVE_LEVEL: it is done before the attach mutex is taken. The
 * filter keeps a reference on `storage`, the volume's storage device, for its DOS name. */
_IRQL_requires_(PASSIVE_LEVEL)
_Must_inspect_result_
NTSTATUS VantCreateFilter(_In_ DEVICE_TYPE type, _In_ PDEVICE_OBJECT nameSource, _In_opt_ PDEVICE_OBJECT storage,
                          _Out_ PDEVICE_OBJECT* created)
{
    PDEVICE_OBJECT filter = NULL;
    VANT_FILTER_EXTENSION* extension;
    NTSTATUS status = IoCreateDevice(Vant.DriverObject, sizeof(VANT_FILTER_EXTENSION), NULL, type, 0, FALSE, &filter);
    *created = NULL;
    if (!NT_SUCCESS(status)) {
        VantTraceFailure("IoCreateDevice", status);
        goto Exit;
    }
    extension = filter->DeviceExtension;
    RtlZeroMemory(extension, sizeof(*extension));
    extension->Signature = VANT_FILTER_SIGNATURE;
    extension->Self = filter;
    extension->TargetType = type;
    extension->Unlinked = TRUE; /* until it enters the list */
    QueryDeviceName(nameSource, extension);
    if (storage) {
        ObReferenceObject(storage);
        extension->StorageDevice = storage;
    }
    *created = filter;
Exit:
    return status;
}

/* Deletes a filter device that is not attached (or no longer). */
_IRQL_requires_max_(PASSIVE_LEVEL)
void VantDeleteFilter(_In_ PDEVICE_OBJECT filter)
{
    VANT_FILTER_EXTENSION* extension = filter->DeviceExtension;
    if (extension->StorageDevice)
        ObDereferenceObject(extension->StorageDevice);
    extension->StorageDevice = NULL;
    IoDeleteDevice(filter);
}

/* A filter device for a device named by the program: a device attached by name is never
 * taken for a file system's control device (pipes, mailslots, RAM disks and every device
 * under Wine lack a storage device too, and the control-devices switch would keep them
 * logging after a detach). Its name is the storage device's for a volume stack, else the
 * stack's own. */
_IRQL_requires_(PASSIVE_LEVEL)
_Must_inspect_result_
static NTSTATUS CreateFilter(_In_ PDEVICE_OBJECT target, _Out_ PDEVICE_OBJECT* created)
{
    PDEVICE_OBJECT storage = (target->DeviceType == DEVICE_TYPE_NETWORK_FS || target->DeviceType == DEVICE_TYPE_NAMED_PIPE ||
                              target->DeviceType == DEVICE_TYPE_MAILSLOT)
                                 ? NULL
                                 : VantReferenceStorageDevice(target);
    NTSTATUS status = VantCreateFilter(target->DeviceType, storage ? storage : target, storage, created);
    if (storage)
        ObDereferenceObject(storage);
    return status;
}

static BOOLEAN BaseIsNtfs(PDEVICE_OBJECT base)
{
    UNICODE_STRING ntfs = RTL_CONSTANT_STRING(L"\\FileSystem\\Ntfs");
    return base->DriverObject && RtlEqualUnicodeString(&base->DriverObject->DriverName, &ntfs, TRUE);
}

/* Attaches a created filter above `target` (the base of its stack) and lists it, trying
 * `attempts` times half a second apart. Under the attach mutex for volumes. */
_IRQL_requires_max_(APC_LEVEL)
_Must_inspect_result_
NTSTATUS VantAttachFilter(_In_ PDEVICE_OBJECT filter, _In_ PDEVICE_OBJECT target, _In_ ULONG attempts)
{
    VANT_FILTER_EXTENSION* extension = filter->DeviceExtension;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    extension->TargetDevice = target;
    extension->TargetType = target->DeviceType;
    if (Vant.OsVersion >= VANT_OS_WINDOWS_XP && (BaseIsNtfs(target) || (target->Flags & DO_SUPPORTS_TRANSACTIONS)))
        extension->SupportsTransactions = TRUE;
    for (ULONG attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) {
            LARGE_INTEGER interval;
            interval.QuadPart = -500 * 10000LL;
            KeDelayExecutionThread(KernelMode, FALSE, &interval);
        }
        status = VantAttachToStack(filter, target, &extension->LowerDevice);
        if (NT_SUCCESS(status))
            break;
        VantTraceFailure("IoAttachDeviceToDeviceStackSafe", status);
    }
    if (!NT_SUCCESS(status))
        goto Exit;
    /* Requests come to us as the device we attached to (the top of the stack, maybe
     * another filter) takes them: its transfer mode is ours. Set before the device is
     * initialised, so before any request can reach it. */
    filter->Flags |= extension->LowerDevice->Flags & (DO_BUFFERED_IO | DO_DIRECT_IO | DO_SUPPORTS_TRANSACTIONS);
    filter->Characteristics |= extension->LowerDevice->Characteristics & FILE_DEVICE_SECURE_OPEN;
    filter->Flags &= ~DO_DEVICE_INITIALIZING;
    ExAcquireFastMutex(&Vant.DeviceListLock);
    InsertTailList(&Vant.AttachedDevices, &extension->ListLinks);
    extension->Unlinked = FALSE;
    ExReleaseFastMutex(&Vant.DeviceListLock);
Exit:
    return status;
}

/* The device a caller names, referenced: tried under "\DosDevices\" first, then as given. */
_IRQL_requires_max_(PASSIVE_LEVEL)
_Must_inspect_result_
static NTSTATUS ReferenceNamedDevice(_In_reads_(chars) const WCHAR* name, _In_ SIZE_T chars,
                                     _Out_ PDEVICE_OBJECT* device)
{
    static const WCHAR prefix[] = L"\\DosDevices\\";
    UNICODE_STRING prefixed = {0};
    UNICODE_STRING given;
    NTSTATUS status;

    *device = NULL;
    /* The join refuses names longer than any device path before the name is counted in 16 bits. */
    status = VantJoinName(prefix, sizeof(prefix) / sizeof(WCHAR) - 1, name, chars, &prefixed);
    if (!NT_SUCCESS(status))
        goto Exit;
    given.Buffer = (WCHAR*)name;
    given.Length = given.MaximumLength = (USHORT)(chars * sizeof(WCHAR));
    status = VantReferenceDeviceByName(&prefixed, &given, device);
Exit:
    VantFreeJoinedName(&prefixed);
    return status;
}

/* A filter attached by name handles what a file system's stack sees, not what a disk's
 * or another device's does (power requests, removal): only file systems (and the network
 * redirectors, which are network file systems), named pipes and mailslots are taken. */
static BOOLEAN IsAttachableByName(DEVICE_TYPE type)
{
    return type == FILE_DEVICE_DISK_FILE_SYSTEM || type == FILE_DEVICE_CD_ROM_FILE_SYSTEM ||
           type == FILE_DEVICE_TAPE_FILE_SYSTEM || type == DEVICE_TYPE_NETWORK_FS ||
           type == FILE_DEVICE_NETWORK_REDIRECTOR || type == DEVICE_TYPE_NAMED_PIPE || type == DEVICE_TYPE_MAILSLOT;
}

_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantAttachByName(_In_reads_(chars) const WCHAR* name, _In_ USHORT chars)
{
    PDEVICE_OBJECT base = NULL;
    PDEVICE_OBJECT filter = NULL;
    PDEVICE_OBJECT created = NULL;
    VANT_FILTER_EXTENSION* extension;
    NTSTATUS status = ReferenceNamedDevice(name, chars, &base);
    if (!NT_SUCCESS(status))
        goto Exit;

    filter = VantReferenceFilterInStack(base);
    if (!filter) {
        if (base->DeviceType == DEVICE_TYPE_DFS) {
            status = STATUS_NOT_SUPPORTED;
            goto Exit;
        }
        if (!IsAttachableByName(base->DeviceType)) {
            status = STATUS_INVALID_DEVICE_REQUEST;
            goto Exit;
        }
        status = CreateFilter(base, &created);
        if (!NT_SUCCESS(status))
            goto Exit;
        /* The mutex only serialises the check and the attach; another request may have
         * attached meanwhile, and then the device made here is not needed. */
        ExAcquireFastMutex(&Vant.AttachLock);
        filter = VantReferenceFilterInStack(base);
        if (!filter) {
            status = VantAttachFilter(created, base, VANT_VOLUME_ATTACH_ATTEMPTS);
            if (NT_SUCCESS(status)) {
                filter = created;
                ObReferenceObject(filter);
                created = NULL;
                VantQueueDosName(filter);
            }
        }
        ExReleaseFastMutex(&Vant.AttachLock);
        if (!NT_SUCCESS(status))
            goto Exit;
    }
    extension = filter->DeviceExtension;
    InterlockedExchange(&extension->Logging, 1);
    if (extension->TargetType == DEVICE_TYPE_NETWORK_FS) {
        ExAcquireFastMutex(&Vant.DeviceListLock);
        AddGivenName(extension, name, chars);
        ExReleaseFastMutex(&Vant.DeviceListLock);
    }
Exit:
    if (created)
        VantDeleteFilter(created);
    if (filter)
        ObDereferenceObject(filter);
    if (base)
        ObDereferenceObject(base);
    return status;
}

_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantDetachByName(_In_reads_(chars) const WCHAR* name, _In_ USHORT chars)
{
    PDEVICE_OBJECT base = NULL;
    PDEVICE_OBJECT filter = NULL;
    NTSTATUS status = ReferenceNamedDevice(name, chars, &base);
    if (!NT_SUCCESS(status)) {
        status = STATUS_INVALID_PARAMETER;
        goto Exit;
    }
    /* The filter device stays attached; only its logging stops. The reference keeps it
     * while a dismount's Fast I/O detach may delete it. */
    filter = VantReferenceFilterInStack(base);
    if (!filter) {
        status = STATUS_INVALID_PARAMETER;
        goto Exit;
    }
    InterlockedExchange(&((VANT_FILTER_EXTENSION*)filter->DeviceExtension)->Logging, 0);
Exit:
    if (filter)
        ObDereferenceObject(filter);
    if (base)
        ObDereferenceObject(base);
    return status;
}

static USHORT AppendChars(WCHAR* target, USHORT used, USHORT capacity, const WCHAR* text)
{
    while (*text && used < capacity)
        target[used++] = *text++;
    return used;
}

ULONG VantListDevices(PUCHAR output, ULONG capacity)
{
    const USHORT nameChars = (VANT_DEVICE_ENTRY_SIZE - 2) / sizeof(WCHAR) - 1; /* 255 and a terminator */
    ULONG written = 0;
    ExAcquireFastMutex(&Vant.DeviceListLock);
    for (LIST_ENTRY* link = Vant.AttachedDevices.Flink; link != &Vant.AttachedDevices; link = link->Flink) {
        VANT_FILTER_EXTENSION* extension = CONTAINING_RECORD(link, VANT_FILTER_EXTENSION, ListLinks);
        PUCHAR entry = output + written;
        WCHAR* name = (WCHAR*)(entry + 2);
        USHORT used = 0;
        const WCHAR* suffix = extension->GivenNames[0] ? extension->GivenNames : extension->DosName;
        if (extension->Unlisted)
            continue;
        if (capacity - written < VANT_DEVICE_ENTRY_SIZE)
            break;
        RtlZeroMemory(entry, VANT_DEVICE_ENTRY_SIZE);
        entry[0] = extension->Logging ? 1 : 0;
        used = AppendChars(name, used, nameChars, extension->NativeName);
        if (suffix[0]) {
            used = AppendChars(name, used, nameChars, L", ");
            used = AppendChars(name, used, nameChars, suffix);
        }
        name[used] = L'\0';
        written += VANT_DEVICE_ENTRY_SIZE;
    }
    ExReleaseFastMutex(&Vant.DeviceListLock);
    return written;
}

/* Unlinks the filter device from the list; TRUE for the one thread that did. */
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN Unlink(_In_ VANT_FILTER_EXTENSION* extension)
{
    BOOLEAN unlinked = FALSE;
    ExAcquireFastMutex(&Vant.DeviceListLock);
    if (!extension->Unlinked) {
        RemoveEntryList(&extension->ListLinks);
        extension->Unlinked = TRUE;
        unlinked = TRUE;
    }
    ExReleaseFastMutex(&Vant.DeviceListLock);
    return unlinked;
}

_IRQL_requires_max_(PASSIVE_LEVEL)
static void DetachAndDeleteUnlinked(_In_ VANT_FILTER_EXTENSION* extension)
{
    if (extension->LowerDevice)
        IoDetachDevice(extension->LowerDevice);
    VantDeleteFilter(extension->Self);
}

/* Only the thread that unlinks a device deletes it: a dismount's Fast I/O detach and the
 * driver's stop may meet on the same device. */
_IRQL_requires_max_(PASSIVE_LEVEL)
void VantDetachAndDelete(_In_ PDEVICE_OBJECT filterDevice)
{
    VANT_FILTER_EXTENSION* extension = filterDevice->DeviceExtension;
    if (Unlink(extension))
        DetachAndDeleteUnlinked(extension);
}

_IRQL_requires_(PASSIVE_LEVEL)
VANT_FILTER_EXTENSION* VantDetachNext(void)
{
    VANT_FILTER_EXTENSION* extension = NULL;
    ExAcquireFastMutex(&Vant.DeviceListLock);
    if (!IsListEmpty(&Vant.AttachedDevices)) {
        extension = CONTAINING_RECORD(RemoveHeadList(&Vant.AttachedDevices), VANT_FILTER_EXTENSION, ListLinks);
        extension->Unlinked = TRUE;
    }
    ExReleaseFastMutex(&Vant.DeviceListLock);
    /* Requests already passed on may still come back through the device: IoDeleteDevice
     * waits for no request, and the object lives on only while referenced. */
    if (extension && extension->LowerDevice)
        IoDetachDevice(extension->LowerDevice);
    return extension;
}
