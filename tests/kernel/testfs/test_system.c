/* The stand-in for the system's registrations, and a volume file system with disks. */
#include "test_system.h"

#include "seam_registry.h"
#include "test_transactions.h"

int __cdecl _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...);
NTSTATUS NTAPI IoCreateDriver(PUNICODE_STRING name, PDRIVER_INITIALIZE entry);
VOID NTAPI IoDeleteDriver(PDRIVER_OBJECT driver);

#define MAX_ROUTINES 8
#define MAX_VOLUMES 16

static PDEVICE_OBJECT RegistryDevice;
static KSPIN_LOCK RegistryLock;
static PCREATE_PROCESS_NOTIFY_ROUTINE ProcessRoutines[MAX_ROUTINES];
static PDRIVER_FS_NOTIFICATION FsRoutines[MAX_ROUTINES];
/* One-shot: RegisterFsChanges clears it as it fails the registration, so the next one goes through
   normally. */
static volatile BOOLEAN FailFsRegistration;

static PDRIVER_OBJECT VolumeFsDriver;
static PDEVICE_OBJECT VolumeFsDevice;
static BOOLEAN VolumeFsRegistered;
static PDRIVER_OBJECT DiskDriver;
/* Disks, Vpbs and Letters share an index: entry i belongs to the disk numbered i + 1, and entries
   below DiskCount are in use. A letter of 0 means no drive link. */
static PDEVICE_OBJECT Disks[MAX_VOLUMES];
static VPB Vpbs[MAX_VOLUMES];
static WCHAR Letters[MAX_VOLUMES];
static ULONG DiskCount;
/* Set by MountNewDisk around its one mount request and read by Mount, which sees the request but
   not the command. */
static volatile BOOLEAN RefuseMount;
static BOOLEAN TargetVolume;

/* Copies the registered routines out of the lock, to call them without it. */
static ULONG CopyRoutines(PVOID* table, PVOID* copy)
{
    /* Packs the used slots to the front: a table of {A, NULL, B} gives a copy of {A, B} and count
       2. The copy needs room for MAX_ROUTINES pointers. */
    ULONG count = 0;
    KIRQL irql;
    KeAcquireSpinLock(&RegistryLock, &irql);
    for (ULONG i = 0; i < MAX_ROUTINES; ++i) {
        if (table[i])
            copy[count++] = table[i];
    }
    /* Holding a spin lock raises the processor to DISPATCH_LEVEL, where a routine that waits would
       crash. Called after the release, a routine can also register or unregister without
       deadlocking on this lock. */
    KeReleaseSpinLock(&RegistryLock, irql);
    return count;
}

/* Changes one slot under the lock: the first match when removing, the first free one when adding.
   The status starts as the failure for a scan that finds neither. A routine added twice takes two
   slots and has to be removed twice. */
static NTSTATUS SetRoutine(PVOID* table, PVOID routine, BOOLEAN remove)
{
    NTSTATUS status = remove ? STATUS_PROCEDURE_NOT_FOUND : STATUS_INSUFFICIENT_RESOURCES;
    KIRQL irql;
    KeAcquireSpinLock(&RegistryLock, &irql);
    for (ULONG i = 0; i < MAX_ROUTINES; ++i) {
        if (remove ? table[i] == routine : table[i] == NULL) {
            table[i] = remove ? NULL : routine;
            status = STATUS_SUCCESS;
            break;
        }
    }
    KeReleaseSpinLock(&RegistryLock, irql);
    return status;
}

static NTSTATUS SetProcessNotify(PCREATE_PROCESS_NOTIFY_ROUTINE routine, BOOLEAN remove)
{
    return SetRoutine((PVOID*)ProcessRoutines, (PVOID)routine, remove);
}

/* As from Windows XP on: a new registrant is told of the file systems registered already. */
static NTSTATUS RegisterFsChanges(PDRIVER_OBJECT driver, PDRIVER_FS_NOTIFICATION routine)
{
    NTSTATUS status;
    UNREFERENCED_PARAMETER(driver);
    if (FailFsRegistration) {
        FailFsRegistration = FALSE;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    status = SetRoutine((PVOID*)FsRoutines, (PVOID)routine, FALSE);
    if (NT_SUCCESS(status) && VolumeFsRegistered)
        routine(VolumeFsDevice, TRUE);
    return status;
}

static void UnregisterFsChanges(PDRIVER_OBJECT driver, PDRIVER_FS_NOTIFICATION routine)
{
    UNREFERENCED_PARAMETER(driver);
    SetRoutine((PVOID*)FsRoutines, (PVOID)routine, TRUE);
}

/* The volume file system: mounts whatever disk it is given, unless told to refuse. */
static NTSTATUS Mount(PIRP irp, PIO_STACK_LOCATION stack)
{
    PVPB vpb = stack->Parameters.MountVolume.Vpb;
    PDEVICE_OBJECT volume = NULL;
    NTSTATUS status = STATUS_UNRECOGNIZED_VOLUME;
    if (!RefuseMount && vpb) {
        status = IoCreateDevice(VolumeFsDriver, 0, NULL, FILE_DEVICE_DISK_FILE_SYSTEM, 0, FALSE, &volume);
        if (NT_SUCCESS(status)) {
            /* One deeper than the disk's stack, so a request passed down to the disk has a
               location for the volume too. A disk StackSize of 1 gives the volume 2. */
            volume->StackSize = (CCHAR)(vpb->RealDevice->StackSize + 1);
            volume->Vpb = vpb;
            /* TestSystemTarget and TestSystemUnload find the volume through this pointer, which
               stays NULL after a refused mount. */
            vpb->DeviceObject = volume;
            vpb->Flags |= VPB_MOUNTED;
            /* For a device made outside a driver's entry routine the driver has to clear this flag
               itself; while set, it marks the volume as not ready for use. */
            volume->Flags &= ~DO_DEVICE_INITIALIZING;
        }
    }
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

/* One routine serves the named control device and the mounted volumes, so the device pointer tells
   them apart. The control device performs mounts and accepts other requests with an empty success. */
static NTSTATUS VolumeFsDispatch(PDEVICE_OBJECT device, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (device == VolumeFsDevice) {
        if (stack->MajorFunction == IRP_MJ_FILE_SYSTEM_CONTROL && stack->MinorFunction == IRP_MN_MOUNT_VOLUME)
            return Mount(irp, stack);
        irp->IoStatus.Status = STATUS_SUCCESS;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    }
    return TestFsAnswer(irp);
}

static NTSTATUS VolumeFsEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    UNICODE_STRING name = RTL_CONSTANT_STRING(TESTFS_VOLUME_FS_DEVICE);
    NTSTATUS status;
    UNREFERENCED_PARAMETER(registryPath);
    VolumeFsDriver = driver;
    for (ULONG major = 0; major <= IRP_MJ_MAXIMUM_FUNCTION; ++major)
        driver->MajorFunction[major] = VolumeFsDispatch;
    status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_DISK_FILE_SYSTEM, 0, FALSE, &VolumeFsDevice);
    if (NT_SUCCESS(status))
        VolumeFsDevice->Flags &= ~DO_DEVICE_INITIALIZING;
    return status;
}

static NTSTATUS DiskDispatch(PDEVICE_OBJECT device, PIRP irp)
{
    UNREFERENCED_PARAMETER(device);
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

static NTSTATUS DiskEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    UNREFERENCED_PARAMETER(registryPath);
    DiskDriver = driver;
    for (ULONG major = 0; major <= IRP_MJ_MAXIMUM_FUNCTION; ++major)
        driver->MajorFunction[major] = DiskDispatch;
    return STATUS_SUCCESS;
}

/* Wakes MountNewDisk and stops completion here. STATUS_MORE_PROCESSING_REQUIRED leaves the IRP
   with its allocator, which still reads IoStatus from it and then frees it. */
static NTSTATUS MountDone(PDEVICE_OBJECT device, PIRP irp, PVOID context)
{
    UNREFERENCED_PARAMETER(device);
    UNREFERENCED_PARAMETER(irp);
    KeSetEvent(context, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

/* A new disk, mounted through the devices above the volume file system. */
static NTSTATUS MountNewDisk(const TESTFS_COMMAND* command, TESTFS_RESULT* result)
{
    WCHAR nameText[48];
    UNICODE_STRING name;
    PDEVICE_OBJECT disk = NULL;
    PDEVICE_OBJECT top;
    PIO_STACK_LOCATION next;
    PVPB vpb;
    KEVENT done;
    PIRP irp;
    ULONG index = DiskCount;
    NTSTATUS status;
    if (index >= MAX_VOLUMES)
        return STATUS_INSUFFICIENT_RESOURCES;
    _snwprintf(nameText, 47, L"%ws%u", TESTFS_DISK_DEVICE_PREFIX, index + 1);
    nameText[47] = L'\0';
    RtlInitUnicodeString(&name, nameText);
    status = IoCreateDevice(DiskDriver, 0, &name, FILE_DEVICE_DISK, 0, FALSE, &disk);
    if (!NT_SUCCESS(status))
        return status;
    disk->Flags &= ~DO_DEVICE_INITIALIZING;
    vpb = &Vpbs[index];
    RtlZeroMemory(vpb, sizeof(*vpb));
    vpb->Type = IO_TYPE_VPB;
    vpb->Size = sizeof(*vpb);
    vpb->RealDevice = disk;
    disk->Vpb = vpb;
    Disks[index] = disk;
    /* The entry counts from here on, even if the mount then fails, so TestSystemUnload deletes the
       disk and its link either way. */
    DiskCount = index + 1;
    if (command->Mask[0]) {
        WCHAR linkText[] = L"\\DosDevices\\?:";
        UNICODE_STRING link;
        /* Index 12 is the question mark: a backslash, the ten letters of DosDevices and a second
           backslash come before it. */
        linkText[12] = command->Mask[0];
        Letters[index] = command->Mask[0];
        RtlInitUnicodeString(&link, linkText);
        /* Drops a link left under that letter, since creating one under an existing name would
           fail. Finding none is no error here. */
        IoDeleteSymbolicLink(&link);
        IoCreateSymbolicLink(&link, &name);
    }

    /* Starts from the top of the attachment chain, so filters above the volume file system see the
       mount first. The IRP's stack locations are counted from that top device. */
    top = VolumeFsDevice;
    while (top->AttachedDevice)
        top = top->AttachedDevice;
    irp = IoAllocateIrp(top->StackSize, FALSE);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    irp->RequestorMode = KernelMode;
    irp->Flags = IRP_MOUNT_COMPLETION | IRP_SYNCHRONOUS_PAGING_IO;
    irp->Tail.Overlay.Thread = PsGetCurrentThread();
    next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_FILE_SYSTEM_CONTROL;
    next->MinorFunction = IRP_MN_MOUNT_VOLUME;
    next->DeviceObject = top;
    next->Parameters.MountVolume.Vpb = vpb;
    next->Parameters.MountVolume.DeviceObject = disk;
    RefuseMount = command->Count == 1;
    IoSetCompletionRoutine(irp, MountDone, &done, TRUE, TRUE, TRUE);
    /* Another status than STATUS_PENDING means the IRP is complete and MountDone has run. When
       pending, the wait must end before the function returns, because the event lives on this
       stack. */
    if (IoCallDriver(top, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, NULL);
    RefuseMount = FALSE;
    /* This is the mount's own status, while the return value says that the request could be sent.
       A refused mount therefore still returns STATUS_SUCCESS. */
    result->Status = (uint32_t)irp->IoStatus.Status;
    result->Information = index + 1;
    IoFreeIrp(irp);
    return STATUS_SUCCESS;
}

static void RegisterVolumeFs(BOOLEAN active)
{
    PVOID routines[MAX_ROUTINES];
    ULONG count = CopyRoutines((PVOID*)FsRoutines, routines);
    VolumeFsRegistered = active;
    for (ULONG i = 0; i < count; ++i)
        ((PDRIVER_FS_NOTIFICATION)routines[i])(VolumeFsDevice, active);
}

BOOLEAN TestSystemCommand(const TESTFS_COMMAND* command, TESTFS_RESULT* result, NTSTATUS* status)
{
    PVOID routines[MAX_ROUTINES];
    ULONG count;
    if (TestTransactionsCommand(command, result, status))
        return TRUE;
    *status = STATUS_SUCCESS;
    switch (command->Command) {
    case TESTFS_NOTIFY_PROCESS:
        count = CopyRoutines((PVOID*)ProcessRoutines, routines);
        for (ULONG i = 0; i < count; ++i)
            ((PCREATE_PROCESS_NOTIFY_ROUTINE)routines[i])((HANDLE)(ULONG_PTR)command->Length,
                                                          (HANDLE)(ULONG_PTR)command->Offset, command->Count == 1);
        result->Information = count;
        return TRUE;
    case TESTFS_COUNT_REGISTRATIONS:
        result->Information = CopyRoutines((PVOID*)ProcessRoutines, routines);
        result->Answer = CopyRoutines((PVOID*)FsRoutines, routines);
        return TRUE;
    case TESTFS_FAIL_FS_REGISTRATION:
        FailFsRegistration = TRUE;
        return TRUE;
    case TESTFS_REGISTER_FILE_SYSTEM:
        RegisterVolumeFs(command->Count == 1);
        return TRUE;
    case TESTFS_MOUNT:
        *status = MountNewDisk(command, result);
        return TRUE;
    case TESTFS_SET_TARGET:
        TargetVolume = command->Count == 1;
        return TRUE;
    default:
        return FALSE;
    }
}

PDEVICE_OBJECT TestSystemTarget(void)
{
    /* The result is also NULL when the newest disk's mount was refused, as its VPB has no volume.
       Earlier volumes are not searched. */
    if (!TargetVolume || DiskCount == 0)
        return NULL;
    return Vpbs[DiskCount - 1].DeviceObject;
}

NTSTATUS TestSystemInitialize(PDRIVER_OBJECT driver)
{
    VANT_SEAM_REGISTRY* registry;
    UNICODE_STRING name;
    NTSTATUS status;
    KeInitializeSpinLock(&RegistryLock);
    TestTransactionsInitialize();
    status = IoCreateDevice(driver, sizeof(*registry), NULL, VANT_SEAM_REGISTRY_DEVICE_TYPE, 0, FALSE, &RegistryDevice);
    if (!NT_SUCCESS(status)) {
        RegistryDevice = NULL;
        return status;
    }
    registry = RegistryDevice->DeviceExtension;
    registry->Signature = VANT_SEAM_REGISTRY_SIGNATURE;
    registry->SetProcessNotify = SetProcessNotify;
    registry->RegisterFsChanges = RegisterFsChanges;
    registry->UnregisterFsChanges = UnregisterFsChanges;
    registry->Transactions = TestTransactionRoutines();
    RtlInitUnicodeString(&name, L"\\Driver\\VantTestVolumeFs");
    status = IoCreateDriver(&name, VolumeFsEntry);
    if (!NT_SUCCESS(status))
        return status;
    RtlInitUnicodeString(&name, L"\\Driver\\VantTestDisk");
    return IoCreateDriver(&name, DiskEntry);
}

/* For each disk the link goes first, then the volume, then the disk under it; each driver object
   follows once its devices are gone. The pointer tests cover an initialization that stopped
   partway. */
void TestSystemUnload(void)
{
    for (ULONG i = 0; i < DiskCount; ++i) {
        if (Letters[i]) {
            WCHAR linkText[] = L"\\DosDevices\\?:";
            UNICODE_STRING link;
            linkText[12] = Letters[i];
            RtlInitUnicodeString(&link, linkText);
            IoDeleteSymbolicLink(&link);
        }
        if (Vpbs[i].DeviceObject)
            IoDeleteDevice(Vpbs[i].DeviceObject);
        IoDeleteDevice(Disks[i]);
    }
    DiskCount = 0;
    if (VolumeFsDevice)
        IoDeleteDevice(VolumeFsDevice);
    if (VolumeFsDriver)
        IoDeleteDriver(VolumeFsDriver);
    if (DiskDriver)
        IoDeleteDriver(DiskDriver);
    if (RegistryDevice)
        IoDeleteDevice(RegistryDevice);
}
