/* Following the file systems by ourselves ("AttachMode" 2): a filter device above every
 * disk, CD-ROM and network file system as it registers, and above each of its volumes,
 * those mounted already and those mounted later. */
#include "vant.h"

#include "kernel_seam.h"
#include "trace.h"

#define DEVICE_TYPE_CD_ROM_FS 0x3
#define DEVICE_TYPE_DISK_FS 0x8
#define DEVICE_TYPE_NETWORK_FS 0x14

static BOOLEAN Following;

static BOOLEAN IsFollowedType(DEVICE_TYPE type)
{
    return type == DEVICE_TYPE_DISK_FS || type == DEVICE_TYPE_CD_ROM_FS || type == DEVICE_TYPE_NETWORK_FS;
}

/* The recognizer loads real file systems; it has no volumes of its own. */
static BOOLEAN IsRecognizer(PDEVICE_OBJECT device)
{
    UNICODE_STRING recognizer = RTL_CONSTANT_STRING(L"\\FileSystem\\Fs_Rec");
    return device->DriverObject && RtlEqualUnicodeString(&device->DriverObject->DriverName, &recognizer, TRUE);
}

_IRQL_requires_(PASSIVE_LEVEL)
static BOOLEAN HasName(_In_ PDEVICE_OBJECT device)
{
    UCHAR buffer[sizeof(OBJECT_NAME_INFORMATION) + 64];
    POBJECT_NAME_INFORMATION info = (POBJECT_NAME_INFORMATION)buffer;
    ULONG needed = 0;
    NTSTATUS status = VantQueryObjectName(device, info, sizeof(buffer), &needed);
    /* A name too long for the buffer is a name too. */
    return status == STATUS_INFO_LENGTH_MISMATCH || status == STATUS_BUFFER_OVERFLOW ||
           (NT_SUCCESS(status) && info->Name.Length > 0);
}

_IRQL_requires_max_(DISPATCH_LEVEL)
static BOOLEAN IsAttached(_In_ PDEVICE_OBJECT device)
{
    PDEVICE_OBJECT filter = VantReferenceFilterInStack(device);
    if (!filter)
        return FALSE;
    ObDereferenceObject(filter);
    return TRUE;
}

/* Attaches a created volume filter above `volume` unless another got there first; the
 * filter device is deleted when it was not attached. */
_IRQL_requires_(PASSIVE_LEVEL)
static void AttachVolume(_In_ PDEVICE_OBJECT filter, _In_ PDEVICE_OBJECT volume)
{
    NTSTATUS status = STATUS_DEVICE_ALREADY_ATTACHED;
    ExAcquireFastMutex(&Vant.AttachLock);
    if (!IsAttached(volume))
        status = VantAttachFilter(filter, volume, VANT_VOLUME_ATTACH_ATTEMPTS);
    ExReleaseFastMutex(&Vant.AttachLock);
    if (NT_SUCCESS(status))
        VantQueueDosName(filter);
    else
        VantDeleteFilter(filter);
}

/* The volumes a file system has mounted already: its unnamed devices of its own type
 * that have a storage device. */
_IRQL_requires_(PASSIVE_LEVEL)
static NTSTATUS AttachMountedVolumes(_In_ PDEVICE_OBJECT fileSystem)
{
    PDEVICE_OBJECT* devices = NULL;
    ULONG count = 0;
    NTSTATUS status = VantListDriverDevices(fileSystem->DriverObject, &devices, &count);
    if (!NT_SUCCESS(status)) {
        VantTraceFailure("IoEnumerateDeviceObjectList", status);
        goto Exit;
    }
    for (ULONG i = 0; i < count; ++i) {
        PDEVICE_OBJECT volume = devices[i];
        PDEVICE_OBJECT storage;
        PDEVICE_OBJECT filter = NULL;
        if (volume == fileSystem || volume->DeviceType != fileSystem->DeviceType || IsAttached(volume) || HasName(volume))
            continue;
        storage = VantReferenceStorageDevice(volume);
        if (!storage)
            continue;
        if (NT_SUCCESS(VantCreateFilter(volume->DeviceType, storage, storage, &filter)))
            AttachVolume(filter, volume);
        ObDereferenceObject(storage);
    }
    VantReleaseDeviceListing(devices, count);
Exit:
    return status;
}

_IRQL_requires_(PASSIVE_LEVEL)
static void AttachFileSystem(_In_ PDEVICE_OBJECT fileSystem)
{
    PDEVICE_OBJECT filter = NULL;
    VANT_FILTER_EXTENSION* extension;
    NTSTATUS status;
    if (IsAttached(fileSystem))
        return;
    status = VantCreateFilter(fileSystem->DeviceType, fileSystem, NULL, &filter);
    if (!NT_SUCCESS(status))
        return;
    extension = filter->DeviceExtension;
    extension->IsFileSystemControlDevice = TRUE;
    /* Only a network file system is shown: its volumes are reached through it. */
    extension->Unlisted = fileSystem->DeviceType != DEVICE_TYPE_NETWORK_FS;
    status = VantAttachFilter(filter, fileSystem, 1);
    if (!NT_SUCCESS(status)) {
        VantDeleteFilter(filter);
        return;
    }
    if (Vant.OsVersion >= VANT_OS_WINDOWS_XP && !NT_SUCCESS(AttachMountedVolumes(fileSystem)))
        VantDetachAndDelete(filter);
}

_IRQL_requires_(PASSIVE_LEVEL)
static void DetachFileSystem(_In_ PDEVICE_OBJECT fileSystem)
{
    PDEVICE_OBJECT filter = VantReferenceFilterInStack(fileSystem);
    if (!filter)
        return;
    if (((VANT_FILTER_EXTENSION*)filter->DeviceExtension)->IsFileSystemControlDevice)
        VantDetachAndDelete(filter);
    ObDereferenceObject(filter);
}

static VOID NTAPI FileSystemChanged(PDEVICE_OBJECT fileSystem, BOOLEAN active);

_Function_class_(DRIVER_FS_NOTIFICATION)
_IRQL_requires_(PASSIVE_LEVEL)
static VOID NTAPI FileSystemChanged(_In_ PDEVICE_OBJECT fileSystem, _In_ BOOLEAN active)
{
    VantEnterOperation();
    if (IsFollowedType(fileSystem->DeviceType) && !IsRecognizer(fileSystem)) {
        if (active)
            AttachFileSystem(fileSystem);
        else
            DetachFileSystem(fileSystem);
    }
    VantLeaveOperation();
}

_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantStartFollowingFileSystems(void)
{
    NTSTATUS status = VantRegisterFsChanges(Vant.DriverObject, FileSystemChanged);
    if (NT_SUCCESS(status))
        Following = TRUE;
    else
        VantTraceFailure("IoRegisterFsRegistrationChange", status);
    return status;
}

_IRQL_requires_(PASSIVE_LEVEL)
void VantStopFollowingFileSystems(void)
{
    if (Following)
        VantUnregisterFsChanges(Vant.DriverObject, FileSystemChanged);
    Following = FALSE;
}

_IRQL_requires_max_(DISPATCH_LEVEL)
BOOLEAN VantIsFollowedFileSystemControl(_In_ PDEVICE_OBJECT filterDevice, _In_ PIO_STACK_LOCATION stack)
{
    VANT_FILTER_EXTENSION* extension = filterDevice->DeviceExtension;
    return extension->IsFileSystemControlDevice && stack->MajorFunction == IRP_MJ_FILE_SYSTEM_CONTROL &&
           (stack->MinorFunction == IRP_MN_MOUNT_VOLUME || stack->MinorFunction == IRP_MN_LOAD_FILE_SYSTEM) &&
           KeGetCurrentIrql() == PASSIVE_LEVEL;
}

/* The filter device of the volume about to be mounted, named after its storage device. */
_IRQL_requires_(PASSIVE_LEVEL)
PDEVICE_OBJECT VantPrepareMount(_In_ PIO_STACK_LOCATION stack)
{
    PVPB vpb = stack->Parameters.MountVolume.Vpb;
    PDEVICE_OBJECT storage;
    PDEVICE_OBJECT filter = NULL;
    if (stack->MinorFunction != IRP_MN_MOUNT_VOLUME || !vpb || !vpb->RealDevice)
        return NULL;
    storage = vpb->RealDevice;
    if (!NT_SUCCESS(VantCreateFilter(stack->DeviceObject->DeviceType, storage, storage, &filter)))
        return NULL;
    if (Vant.NewVolumesSwitch == (LONG)VANT_SWITCH_ON)
        ((VANT_FILTER_EXTENSION*)filter->DeviceExtension)->Logging = 1;
    return filter;
}

/* The storage device's parameter block names the volume that was mounted. A dismount or
 * a surprise removal may change the block at any moment: it is read under the VPB spin
 * lock, and the volume is held by a reference while the filter attaches above it. */
_IRQL_requires_max_(APC_LEVEL)
static PDEVICE_OBJECT ReferenceMountedVolume(_In_ PDEVICE_OBJECT storage)
{
    PDEVICE_OBJECT volume = NULL;
    KIRQL irql;
    VantAcquireVpbLock(&irql);
    if (storage->Vpb && storage->Vpb->DeviceObject) {
        volume = storage->Vpb->DeviceObject;
        ObReferenceObject(volume);
    }
    VantReleaseVpbLock(irql);
    return volume;
}

_IRQL_requires_(PASSIVE_LEVEL)
void VantFinishFileSystemControl(_In_ PDEVICE_OBJECT filterDevice, _In_ PIO_STACK_LOCATION stack,
                                 _In_opt_ PDEVICE_OBJECT mountFilter, _In_ NTSTATUS status)
{
    if (stack->MinorFunction == IRP_MN_LOAD_FILE_SYSTEM) {
        /* The recognizer has loaded the real file system, which registers by itself. */
        if (NT_SUCCESS(status))
            VantDetachAndDelete(filterDevice);
        return;
    }
    if (!mountFilter)
        return;
    if (NT_SUCCESS(status)) {
        PDEVICE_OBJECT storage = ((VANT_FILTER_EXTENSION*)mountFilter->DeviceExtension)->StorageDevice;
        PDEVICE_OBJECT volume = ReferenceMountedVolume(storage);
        if (volume) {
            AttachVolume(mountFilter, volume);
            ObDereferenceObject(volume);
            return;
        }
    }
    VantDeleteFilter(mountFilter);
}

typedef struct DOS_NAME_WORK {
    PIO_WORKITEM Item;
    PDEVICE_OBJECT Storage;
} DOS_NAME_WORK;

static IO_WORKITEM_ROUTINE AskDosName;

/* The work item holds a reference on the filter device until it has run. */
_Function_class_(IO_WORKITEM_ROUTINE)
_IRQL_requires_(PASSIVE_LEVEL)
static VOID AskDosName(_In_ PDEVICE_OBJECT filter, _In_opt_ PVOID context)
{
    DOS_NAME_WORK* work = context;
    VANT_FILTER_EXTENSION* extension = filter->DeviceExtension;
    WCHAR name[64];
    NTSTATUS status = VantQueryDosName(work->Storage, name, 64);
    if (NT_SUCCESS(status) && name[0]) {
        ExAcquireFastMutex(&Vant.DeviceListLock);
        RtlCopyMemory(extension->DosName, name, sizeof(extension->DosName));
        ExReleaseFastMutex(&Vant.DeviceListLock);
    } else if (!NT_SUCCESS(status)) {
        VantTraceFailure("IoVolumeDeviceToDosName", status);
    }
    ObDereferenceObject(work->Storage);
    IoFreeWorkItem(work->Item);
    ExFreePoolWithTag(work, VANT_TAG_ATTACH);
    VantLeaveOperation();
}

_IRQL_requires_max_(DISPATCH_LEVEL)
void VantQueueDosName(_In_ PDEVICE_OBJECT filter)
{
    VANT_FILTER_EXTENSION* extension = filter->DeviceExtension;
    DOS_NAME_WORK* work;
    if (!extension->StorageDevice)
        return;
    work = ExAllocatePoolWithTag(Vant.NonPagedPoolType, sizeof(*work), VANT_TAG_ATTACH);
    if (!work)
        return;
    work->Item = IoAllocateWorkItem(filter);
    if (!work->Item) {
        ExFreePoolWithTag(work, VANT_TAG_ATTACH);
        return;
    }
    ObReferenceObject(extension->StorageDevice);
    work->Storage = extension->StorageDevice;
    VantEnterOperation();
    IoQueueWorkItem(work->Item, AskDosName, DelayedWorkQueue, work);
}
