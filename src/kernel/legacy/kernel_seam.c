#include "kernel_seam.h"

#include "checked_size.h"
#include "pool_tags.h"
#include "trace.h"
#include "vant.h"

#ifndef VANT_WINE_SEAMS

typedef BOOLEAN(NTAPI* VANT_IS_PAGING_FILE)(PFILE_OBJECT fileObject);
static VANT_IS_PAGING_FILE IsPagingFileRoutine;

_IRQL_requires_(PASSIVE_LEVEL)
void VantInitializeSeams(void)
{
    UNICODE_STRING name = RTL_CONSTANT_STRING(L"FsRtlIsPagingFile");
    IsPagingFileRoutine = (VANT_IS_PAGING_FILE)MmGetSystemRoutineAddress(&name);
}

_IRQL_requires_max_(DISPATCH_LEVEL)
BOOLEAN VantIsPagingFile(_In_ PFILE_OBJECT fileObject)
{
    return IsPagingFileRoutine ? IsPagingFileRoutine(fileObject) : FALSE;
}

PIRP VantGetTopLevelIrp(void)
{
    return IoGetTopLevelIrp();
}

static PVOID FindRoutine(_In_ PCWSTR name)
{
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, name);
    return MmGetSystemRoutineAddress(&text);
}

#define RESOURCEMANAGER_ALL_ACCESS_RIGHTS 0x000F007Fu

static NTSTATUS NTAPI ReferenceResourceManager(HANDLE handle, PVOID* object)
{
    return ObReferenceObjectByHandle(handle, RESOURCEMANAGER_ALL_ACCESS_RIGHTS, NULL, KernelMode, object, NULL);
}

static void NTAPI DereferenceObject(PVOID object)
{
    ObDereferenceObject(object);
}

static NTSTATUS NTAPI CloseHandle(HANDLE handle)
{
    return ZwClose(handle);
}

_IRQL_requires_(PASSIVE_LEVEL)
BOOLEAN VantFindTransactionRoutines(_Out_ VANT_TRANSACTION_ROUTINES* routines)
{
    VANT_TRANSACTION_ROUTINES found;
    *(PVOID*)&found.CreateTransactionManager = FindRoutine(L"ZwCreateTransactionManager");
    *(PVOID*)&found.CreateResourceManager = FindRoutine(L"ZwCreateResourceManager");
    *(PVOID*)&found.EnableCallbacks = FindRoutine(L"TmEnableCallbacks");
    *(PVOID*)&found.CreateEnlistment = FindRoutine(L"TmCreateEnlistment");
    *(PVOID*)&found.PrePrepareComplete = FindRoutine(L"TmPrePrepareComplete");
    *(PVOID*)&found.PrepareComplete = FindRoutine(L"TmPrepareComplete");
    *(PVOID*)&found.CommitComplete = FindRoutine(L"TmCommitComplete");
    *(PVOID*)&found.RollbackComplete = FindRoutine(L"TmRollbackComplete");
    *(PVOID*)&found.CreateUuid = FindRoutine(L"ExUuidCreate");
    *(PVOID*)&found.GetTransactionParameters = FindRoutine(L"IoGetTransactionParameterBlock");
    found.ReferenceResourceManager = ReferenceResourceManager;
    found.DereferenceObject = DereferenceObject;
    found.Close = CloseHandle;
    RtlZeroMemory(routines, sizeof(*routines));
    for (ULONG i = 0; i < sizeof(found) / sizeof(PVOID); ++i) {
        if (!((PVOID*)&found)[i])
            return FALSE;
    }
    *routines = found;
    return TRUE;
}

/* The kernel's process object holds the image-file name somewhere in its first few
 * thousand bytes; the entry runs in the System process, whose name is known. */
#define IMAGE_NAME_SCAN_BYTES 3000
static ULONG ImageNameOffset;

static BOOLEAN IsSystem(const char* text)
{
    static const char system[] = "system";
    for (ULONG i = 0; i < sizeof(system) - 1; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        if (c != system[i])
            return FALSE;
    }
    return TRUE;
}

_IRQL_requires_(PASSIVE_LEVEL)
BOOLEAN VantLocateImageNames(void)
{
    const char* process = (const char*)PsGetCurrentProcess();
    for (ULONG offset = 0; offset + 6 <= IMAGE_NAME_SCAN_BYTES; ++offset) {
        if (IsSystem(process + offset)) {
            ImageNameOffset = offset;
            return TRUE;
        }
    }
    return FALSE;
}

_IRQL_requires_(PASSIVE_LEVEL)
void VantCopyImageName(_In_ PEPROCESS process, _Out_writes_bytes_(16) char* name)
{
    /* The kernel keeps 15 bytes of the name; the byte behind them is the process's
     * priority class, not a terminator. */
    RtlCopyMemory(name, (const char*)process + ImageNameOffset, 15);
    name[15] = '\0';
}

_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantSetProcessNotify(_In_ PCREATE_PROCESS_NOTIFY_ROUTINE routine, _In_ BOOLEAN remove)
{
    return PsSetCreateProcessNotifyRoutine(routine, remove);
}

_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantRegisterFsChanges(_In_ PDRIVER_OBJECT driver, _In_ PDRIVER_FS_NOTIFICATION routine)
{
    return IoRegisterFsRegistrationChange(driver, routine);
}

_IRQL_requires_(PASSIVE_LEVEL)
void VantUnregisterFsChanges(_In_ PDRIVER_OBJECT driver, _In_ PDRIVER_FS_NOTIFICATION routine)
{
    IoUnregisterFsRegistrationChange(driver, routine);
}

/* Asked first for the number of devices, then into room for that many and eight more. */
_IRQL_requires_(PASSIVE_LEVEL)
_Must_inspect_result_
NTSTATUS VantListDriverDevices(_In_ PDRIVER_OBJECT driver, _Outptr_result_buffer_(*count) PDEVICE_OBJECT** devices,
                               _Out_ ULONG* count)
{
    ULONG number = 0;
    SIZE_T bytes = 0;
    PDEVICE_OBJECT* list = NULL;
    NTSTATUS status = IoEnumerateDeviceObjectList(driver, NULL, 0, &number);
    *devices = NULL;
    *count = 0;
    if (status != STATUS_BUFFER_TOO_SMALL)
        goto Exit;
    if (!VantAddSizes(number, 8, &bytes) || !VantMultiplySizes(bytes, sizeof(PDEVICE_OBJECT), &bytes) ||
        bytes > 0xFFFFFFFF) {
        status = STATUS_INSUFFICIENT_RESOURCES;
        goto Exit;
    }
    list = ExAllocatePoolWithTag(Vant.NonPagedPoolType, bytes, VANT_TAG_ATTACH);
    if (!list) {
        status = STATUS_INSUFFICIENT_RESOURCES;
        goto Exit;
    }
    status = IoEnumerateDeviceObjectList(driver, list, (ULONG)bytes, &number);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(list, VANT_TAG_ATTACH);
        goto Exit;
    }
    *devices = list;
    *count = number;
Exit:
    return status;
}

_IRQL_requires_(PASSIVE_LEVEL)
void VantReleaseDeviceListing(_In_reads_(count) PDEVICE_OBJECT* devices, _In_ ULONG count)
{
    for (ULONG i = 0; i < count; ++i)
        ObDereferenceObject(devices[i]);
    if (devices)
        ExFreePoolWithTag(devices, VANT_TAG_ATTACH);
}

_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantQueryDosName(_In_ PDEVICE_OBJECT storage, _Out_writes_(capacity) WCHAR* name, _In_ USHORT capacity)
{
    UNICODE_STRING dosName = {0};
    NTSTATUS status = IoVolumeDeviceToDosName(storage, &dosName);
    USHORT chars = 0;
    if (NT_SUCCESS(status) && dosName.Buffer) {
        chars = dosName.Length / sizeof(WCHAR);
        if (chars >= capacity)
            chars = capacity - 1;
        RtlCopyMemory(name, dosName.Buffer, chars * sizeof(WCHAR));
    }
    name[chars] = L'\0';
    if (dosName.Buffer)
        ExFreePool(dosName.Buffer);
    return status;
}

NTSTATUS VantAttachToStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target, PDEVICE_OBJECT* lower)
{
    return IoAttachDeviceToDeviceStackSafe(source, target, lower);
}

PDEVICE_OBJECT VantReferenceStorageDevice(PDEVICE_OBJECT device)
{
    PDEVICE_OBJECT storage = NULL;
    if (!NT_SUCCESS(IoGetDiskDeviceObject(device, &storage)))
        return NULL;
    return storage;
}

_IRQL_requires_max_(DISPATCH_LEVEL)
PVOID VantMapLockedBytes(_In_ PMDL mdl)
{
    return MmGetSystemAddressForMdlSafe(mdl, Vant.MappingPriority);
}

_IRQL_requires_max_(DISPATCH_LEVEL)
void VantAcquireVpbLock(_Out_ KIRQL* irql)
{
    IoAcquireVpbSpinLock(irql);
}

_IRQL_requires_(DISPATCH_LEVEL)
void VantReleaseVpbLock(_In_ KIRQL irql)
{
    IoReleaseVpbSpinLock(irql);
}

_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS VantQueryObjectName(_In_ PVOID object, _Out_writes_bytes_(size) POBJECT_NAME_INFORMATION info, _In_ ULONG size,
                             _Out_ ULONG* needed)
{
    return ObQueryNameString(object, info, size, needed);
}

/* From the top of the stack down: every step holds a reference on the device it stands on. */
_IRQL_requires_max_(DISPATCH_LEVEL)
PDEVICE_OBJECT VantReferenceFilterInStack(_In_ PDEVICE_OBJECT base)
{
    PDEVICE_OBJECT device = IoGetAttachedDeviceReference(base);
    while (device && !VantIsFilterDevice(device)) {
        PDEVICE_OBJECT lower = IoGetLowerDeviceObject(device);
        ObDereferenceObject(device);
        device = lower;
    }
    return device;
}

/* The open is made for the caller, who may not open the object himself: his access is
 * checked although the handle is the kernel's. */
_IRQL_requires_max_(PASSIVE_LEVEL)
static NTSTATUS OpenByName(_In_ const UNICODE_STRING* name, _Out_ HANDLE* file)
{
    OBJECT_ATTRIBUTES attributes;
    IO_STATUS_BLOCK io;
    InitializeObjectAttributes(&attributes, (PUNICODE_STRING)name,
                               OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE | OBJ_FORCE_ACCESS_CHECK, NULL, NULL);
    return ZwCreateFile(file, SYNCHRONIZE | FILE_READ_DATA, &attributes, &io, NULL, 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT, NULL, 0);
}

_IRQL_requires_max_(PASSIVE_LEVEL)
_Must_inspect_result_
NTSTATUS VantReferenceDeviceByName(_In_ const UNICODE_STRING* prefixed, _In_ const UNICODE_STRING* name,
                                   _Out_ PDEVICE_OBJECT* device)
{
    NTSTATUS status;
    HANDLE file = NULL;
    PFILE_OBJECT fileObject = NULL;
    PDEVICE_OBJECT base;

    *device = NULL;
    status = OpenByName(prefixed, &file);
    if (status == STATUS_OBJECT_PATH_NOT_FOUND || status == STATUS_OBJECT_NAME_INVALID)
        status = OpenByName(name, &file);
    if (!NT_SUCCESS(status)) {
        VantTraceFailure("ZwCreateFile", status);
        file = NULL;
        goto Exit;
    }
    status = ObReferenceObjectByHandle(file, FILE_READ_DATA, *IoFileObjectType, KernelMode, (PVOID*)&fileObject, NULL);
    if (!NT_SUCCESS(status)) {
        VantTraceFailure("ObReferenceObjectByHandle", status);
        fileObject = NULL;
        goto Exit;
    }
    base = IoGetBaseFileSystemDeviceObject(fileObject);
    if (!base) {
        status = STATUS_INVALID_DEVICE_STATE;
        VantTraceFailure("IoGetBaseFileSystemDeviceObject", status);
        goto Exit;
    }
    ObReferenceObject(base);
    *device = base;
Exit:
    if (fileObject)
        ObDereferenceObject(fileObject);
    if (file)
        ZwClose(file);
    return status;
}

_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantRegisterFsFilterCallbacks(_In_ PDRIVER_OBJECT driver, _In_ PFS_FILTER_CALLBACKS callbacks)
{
    return FsRtlRegisterFileSystemFilterCallbacks(driver, callbacks);
}

_IRQL_requires_max_(DISPATCH_LEVEL)
KPROCESSOR_MODE VantPreviousMode(void)
{
    return ExGetPreviousMode();
}

#define USER_MODE_STACK 1 /* RtlWalkFrameChain: walk the user-mode stack */

_IRQL_requires_(PASSIVE_LEVEL)
USHORT VantCaptureUserFrames(_Out_writes_to_(capacity, return) uint64_t* frames, _In_ ULONG capacity)
{
    PVOID walked[VANT_STACK_MAX_USER_FRAMES];
    ULONG count;
    if (capacity > VANT_STACK_MAX_USER_FRAMES)
        capacity = VANT_STACK_MAX_USER_FRAMES;
    count = RtlWalkFrameChain(walked, capacity, USER_MODE_STACK);
    if (count > capacity)
        count = capacity;
    for (ULONG i = 0; i < count; ++i) {
        if (!walked[i])
            return (USHORT)i;
        frames[i] = (uint64_t)(ULONG_PTR)walked[i];
    }
    return (USHORT)count;
}

#else /* VANT_WINE_SEAMS */

#include "seam_registry.h"

/* The driver object type, exported by ntoskrnl but not declared by the headers at hand. */
__declspec(dllimport) extern POBJECT_TYPE* IoDriverObjectType;

/* Wine's I/O manager never changes a volume parameter block, and its routines for the
 * system's VPB lock are stubs that end the driver host: a lock of our own keeps the
 * shape of the code that reads the blocks the test file system changes. */
static KSPIN_LOCK VpbLock;

_IRQL_requires_(PASSIVE_LEVEL)
void VantInitializeSeams(void)
{
    KeInitializeSpinLock(&VpbLock);
}

_IRQL_requires_max_(DISPATCH_LEVEL)
void VantAcquireVpbLock(_Out_ KIRQL* irql)
{
    KeAcquireSpinLock(&VpbLock, irql);
}

_IRQL_requires_(DISPATCH_LEVEL)
void VantReleaseVpbLock(_In_ KIRQL irql)
{
    KeReleaseSpinLock(&VpbLock, irql);
}

/* The stand-in for the system's registrations: the test file system's table. */
static VANT_SEAM_REGISTRY* SeamRegistry(void)
{
    UNICODE_STRING name = RTL_CONSTANT_STRING(VANT_SEAM_REGISTRY_DRIVER);
    PDRIVER_OBJECT driver = NULL;
    VANT_SEAM_REGISTRY* registry = NULL;
    if (!NT_SUCCESS(ObReferenceObjectByName(&name, OBJ_CASE_INSENSITIVE, NULL, 0, *IoDriverObjectType, KernelMode, NULL,
                                            (PVOID*)&driver)))
        return NULL;
    for (PDEVICE_OBJECT device = driver->DeviceObject; device; device = device->NextDevice) {
        VANT_SEAM_REGISTRY* candidate = device->DeviceExtension;
        if (device->DeviceType == VANT_SEAM_REGISTRY_DEVICE_TYPE && candidate &&
            candidate->Signature == VANT_SEAM_REGISTRY_SIGNATURE) {
            registry = candidate;
            break;
        }
    }
    ObDereferenceObject(driver);
    return registry;
}

_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantSetProcessNotify(_In_ PCREATE_PROCESS_NOTIFY_ROUTINE routine, _In_ BOOLEAN remove)
{
    VANT_SEAM_REGISTRY* registry = SeamRegistry();
    return registry ? registry->SetProcessNotify(routine, remove) : STATUS_NOT_IMPLEMENTED;
}

_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantRegisterFsChanges(_In_ PDRIVER_OBJECT driver, _In_ PDRIVER_FS_NOTIFICATION routine)
{
    VANT_SEAM_REGISTRY* registry = SeamRegistry();
    return registry ? registry->RegisterFsChanges(driver, routine) : STATUS_NOT_IMPLEMENTED;
}

_IRQL_requires_(PASSIVE_LEVEL)
void VantUnregisterFsChanges(_In_ PDRIVER_OBJECT driver, _In_ PDRIVER_FS_NOTIFICATION routine)
{
    VANT_SEAM_REGISTRY* registry = SeamRegistry();
    if (registry)
        registry->UnregisterFsChanges(driver, routine);
}

/* The test file system's stand-in for the kernel transaction manager. */
_IRQL_requires_(PASSIVE_LEVEL)
BOOLEAN VantFindTransactionRoutines(_Out_ VANT_TRANSACTION_ROUTINES* routines)
{
    VANT_SEAM_REGISTRY* registry = SeamRegistry();
    RtlZeroMemory(routines, sizeof(*routines));
    if (!registry || !registry->Transactions)
        return FALSE;
    *routines = *registry->Transactions;
    return TRUE;
}

/* Wine's process object has no image name to find: the name is asked of the process. */
_IRQL_requires_(PASSIVE_LEVEL)
BOOLEAN VantLocateImageNames(void)
{
    return TRUE;
}

#define PROCESS_IMAGE_FILE_NAME_CLASS 27

_IRQL_requires_(PASSIVE_LEVEL)
void VantCopyImageName(_In_ PEPROCESS process, _Out_writes_bytes_(16) char* name)
{
    ULONG_PTR buffer[(sizeof(UNICODE_STRING) + 520) / sizeof(ULONG_PTR)];
    UNICODE_STRING* path = (UNICODE_STRING*)buffer;
    NTSTATUS status;
    HANDLE handle = NULL;
    ULONG length = 0;
    SIZE_T chars;
    SIZE_T start;
    RtlZeroMemory(name, 16);
    /* The object comes from the process lookup; Wine's objects do not carry the exported
     * process type, so the type is not checked again. */
    status = ObOpenObjectByPointer(process, OBJ_KERNEL_HANDLE, NULL, 0x1000 /* PROCESS_QUERY_LIMITED_INFORMATION */,
                                   NULL, KernelMode, &handle);
    if (!NT_SUCCESS(status))
        return;
    status = ZwQueryInformationProcess(handle, (PROCESSINFOCLASS)PROCESS_IMAGE_FILE_NAME_CLASS, buffer, sizeof(buffer),
                                       &length);
    if (NT_SUCCESS(status) && path->Buffer) {
        chars = path->Length / sizeof(WCHAR);
        start = chars;
        while (start > 0 && path->Buffer[start - 1] != L'\\')
            --start;
        /* Like the kernel's copy: the first 15 characters, 8-bit. */
        for (SIZE_T i = 0; i < 15 && start + i < chars; ++i) {
            WCHAR c = path->Buffer[start + i];
            name[i] = c < 0x80 ? (char)c : '?';
        }
    }
    ZwClose(handle);
}

/* Wine has no paging files, and its routine that tells is a stub that ends the driver host. */
_IRQL_requires_max_(DISPATCH_LEVEL)
BOOLEAN VantIsPagingFile(_In_ PFILE_OBJECT fileObject)
{
    UNREFERENCED_PARAMETER(fileObject);
    return FALSE;
}


/* Wine keeps no name for an unnamed device and answers STATUS_INVALID_HANDLE where
 * Windows answers an empty name. */
_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS VantQueryObjectName(_In_ PVOID object, _Out_writes_bytes_(size) POBJECT_NAME_INFORMATION info, _In_ ULONG size,
                             _Out_ ULONG* needed)
{
    NTSTATUS status = ObQueryNameString(object, info, size, needed);
    if (status == STATUS_INVALID_HANDLE && size >= sizeof(*info)) {
        RtlZeroMemory(info, sizeof(*info));
        *needed = sizeof(*info);
        status = STATUS_SUCCESS;
    }
    return status;
}

/* Wine's routine for the lower device is a stub that ends the driver host: the stack is
 * walked upward instead, one referenced device at a time. */
_IRQL_requires_max_(DISPATCH_LEVEL)
PDEVICE_OBJECT VantReferenceFilterInStack(_In_ PDEVICE_OBJECT base)
{
    PDEVICE_OBJECT device = base;
    ObReferenceObject(device);
    while (device && !VantIsFilterDevice(device)) {
        PDEVICE_OBJECT upper = device->AttachedDevice;
        if (upper)
            ObReferenceObject(upper);
        ObDereferenceObject(device);
        device = upper;
    }
    return device;
}

/* Wine maps no MDL that a driver built itself; its driver host has one address space, in
 * which the locked bytes stay readable where they are. */
_IRQL_requires_max_(DISPATCH_LEVEL)
PVOID VantMapLockedBytes(_In_ PMDL mdl)
{
    return MmGetMdlVirtualAddress(mdl);
}

/* Wine runs no request nested in another file-system operation. */
PIRP VantGetTopLevelIrp(void)
{
    return NULL;
}

NTSTATUS VantAttachToStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target, PDEVICE_OBJECT* lower)
{
    *lower = IoAttachDeviceToDeviceStack(source, target);
    return *lower ? STATUS_SUCCESS : STATUS_NO_SUCH_DEVICE;
}

/* Wine keeps no list of mounted volumes: a volume device of the test file system points
 * at its volume parameter block, whose real device is the storage device. */
PDEVICE_OBJECT VantReferenceStorageDevice(PDEVICE_OBJECT device)
{
    PVPB vpb = device->Vpb;
    if (!vpb || vpb->DeviceObject != device || !vpb->RealDevice)
        return NULL;
    ObReferenceObject(vpb->RealDevice);
    return vpb->RealDevice;
}

/* The driver's own list of its devices, referenced one by one. */
_IRQL_requires_(PASSIVE_LEVEL)
_Must_inspect_result_
NTSTATUS VantListDriverDevices(_In_ PDRIVER_OBJECT driver, _Outptr_result_buffer_(*count) PDEVICE_OBJECT** devices,
                               _Out_ ULONG* count)
{
    ULONG number = 0;
    PDEVICE_OBJECT* list;
    for (PDEVICE_OBJECT device = driver->DeviceObject; device; device = device->NextDevice)
        ++number;
    *devices = NULL;
    *count = 0;
    list = ExAllocatePoolWithTag(Vant.NonPagedPoolType, (number + 8) * sizeof(PDEVICE_OBJECT), VANT_TAG_ATTACH);
    if (!list)
        return STATUS_INSUFFICIENT_RESOURCES;
    number = 0;
    for (PDEVICE_OBJECT device = driver->DeviceObject; device; device = device->NextDevice) {
        ObReferenceObject(device);
        list[number++] = device;
    }
    *devices = list;
    *count = number;
    return STATUS_SUCCESS;
}

_IRQL_requires_(PASSIVE_LEVEL)
void VantReleaseDeviceListing(_In_reads_(count) PDEVICE_OBJECT* devices, _In_ ULONG count)
{
    for (ULONG i = 0; i < count; ++i)
        ObDereferenceObject(devices[i]);
    if (devices)
        ExFreePoolWithTag(devices, VANT_TAG_ATTACH);
}

/* Wine's routine is a stub that ends the driver host: the drive letters' links are read
 * and compared with the storage device's name instead. */
_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantQueryDosName(_In_ PDEVICE_OBJECT storage, _Out_writes_(capacity) WCHAR* name, _In_ USHORT capacity)
{
    UCHAR buffer[512];
    POBJECT_NAME_INFORMATION deviceName = (POBJECT_NAME_INFORMATION)buffer;
    WCHAR linkText[] = L"\\??\\A:";
    WCHAR targetText[256];
    ULONG needed = 0;
    NTSTATUS status = ObQueryNameString(storage, deviceName, sizeof(buffer), &needed);
    name[0] = L'\0';
    if (!NT_SUCCESS(status))
        return status;
    if (capacity < 3)
        return STATUS_BUFFER_TOO_SMALL;
    for (WCHAR letter = L'A'; letter <= L'Z'; ++letter) {
        UNICODE_STRING linkName;
        UNICODE_STRING target = {0, sizeof(targetText), targetText};
        OBJECT_ATTRIBUTES attributes;
        HANDLE link;
        linkText[4] = letter;
        RtlInitUnicodeString(&linkName, linkText);
        InitializeObjectAttributes(&attributes, &linkName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
        if (!NT_SUCCESS(ZwOpenSymbolicLinkObject(&link, GENERIC_READ, &attributes)))
            continue;
        status = ZwQuerySymbolicLinkObject(link, &target, NULL);
        ZwClose(link);
        if (NT_SUCCESS(status) && RtlEqualUnicodeString(&target, &deviceName->Name, TRUE)) {
            name[0] = letter;
            name[1] = L':';
            name[2] = L'\0';
            return STATUS_SUCCESS;
        }
    }
    return STATUS_OBJECT_NAME_NOT_FOUND;
}

/* Wine cannot turn a file handle into its file object, so a device is found through
 * its driver: "\Device\X" (or "X") names the first file-system device of "\Driver\X",
 * or its first device when it has no file-system device (a disk opened directly). */
_IRQL_requires_max_(PASSIVE_LEVEL)
_Must_inspect_result_
NTSTATUS VantReferenceDeviceByName(_In_ const UNICODE_STRING* prefixed, _In_ const UNICODE_STRING* name,
                                   _Out_ PDEVICE_OBJECT* device)
{
    static const WCHAR prefix[] = L"\\Driver\\";
    const SIZE_T chars = name->Length / sizeof(WCHAR);
    UNICODE_STRING driverName = {0};
    PDRIVER_OBJECT driver = NULL;
    PDEVICE_OBJECT candidate;
    SIZE_T start = chars;
    NTSTATUS status;

    UNREFERENCED_PARAMETER(prefixed);
    *device = NULL;
    while (start > 0 && name->Buffer[start - 1] != L'\\')
        --start;
    if (chars - start == 0) {
        status = STATUS_OBJECT_NAME_INVALID;
        goto Exit;
    }
    status = VantJoinName(prefix, sizeof(prefix) / sizeof(WCHAR) - 1, name->Buffer + start, chars - start, &driverName);
    if (!NT_SUCCESS(status))
        goto Exit;
    status = ObReferenceObjectByName(&driverName, OBJ_CASE_INSENSITIVE, NULL, 0, *IoDriverObjectType, KernelMode, NULL,
                                     (PVOID*)&driver);
    if (!NT_SUCCESS(status)) {
        status = STATUS_OBJECT_NAME_NOT_FOUND;
        driver = NULL;
        goto Exit;
    }
    status = STATUS_OBJECT_NAME_NOT_FOUND;
    for (candidate = driver->DeviceObject; candidate; candidate = candidate->NextDevice) {
        if (candidate->DeviceType == FILE_DEVICE_DISK_FILE_SYSTEM || candidate->DeviceType == FILE_DEVICE_NETWORK_FILE_SYSTEM ||
            candidate->DeviceType == FILE_DEVICE_DFS) {
            ObReferenceObject(candidate);
            *device = candidate;
            status = STATUS_SUCCESS;
            break;
        }
    }
    if (!*device && driver->DeviceObject) {
        ObReferenceObject(driver->DeviceObject);
        *device = driver->DeviceObject;
        status = STATUS_SUCCESS;
    }
Exit:
    if (driver)
        ObDereferenceObject(driver);
    VantFreeJoinedName(&driverName);
    if (!NT_SUCCESS(status))
        VantTraceFailure("ObReferenceObjectByName", status);
    return status;
}

/* Wine answers "not implemented": requests still pass, without these callbacks. */
_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantRegisterFsFilterCallbacks(_In_ PDRIVER_OBJECT driver, _In_ PFS_FILTER_CALLBACKS callbacks)
{
    NTSTATUS status = FsRtlRegisterFileSystemFilterCallbacks(driver, callbacks);
    return status == STATUS_NOT_IMPLEMENTED ? STATUS_SUCCESS : status;
}

/* Wine's routine is a stub that ends the driver host. Its driver host runs every request
 * in a thread of its own, never in the requester's: no request comes with user frames. */
_IRQL_requires_max_(DISPATCH_LEVEL)
KPROCESSOR_MODE VantPreviousMode(void)
{
    return KernelMode;
}

/* Wine's frame walk is a stub that ends the driver host; never called (see above). */
_IRQL_requires_(PASSIVE_LEVEL)
USHORT VantCaptureUserFrames(_Out_writes_to_(capacity, return) uint64_t* frames, _In_ ULONG capacity)
{
    UNREFERENCED_PARAMETER(frames);
    UNREFERENCED_PARAMETER(capacity);
    return 0;
}

/* What is under way in the driver, and its unload. (A driver that unloads would set its
 * completion routines with IoSetCompletionRoutineEx, which keeps the image loaded until
 * the routine has returned; Wine's is a stub that ends the driver host, so the test
 * build leaves the few instructions after a completion routine's last count uncovered.) */
static volatile LONG InFlight;
static volatile LONG Stopping;
static KEVENT Drained;

_IRQL_requires_(PASSIVE_LEVEL)
void VantInitializeInFlight(void)
{
    InFlight = 0;
    Stopping = FALSE;
    KeInitializeEvent(&Drained, NotificationEvent, FALSE);
}

_IRQL_requires_max_(DISPATCH_LEVEL)
void VantEnterOperation(void)
{
    InterlockedIncrement(&InFlight);
}

_IRQL_requires_max_(DISPATCH_LEVEL)
void VantLeaveOperation(void)
{
    if (InterlockedDecrement(&InFlight) == 0 && Stopping)
        KeSetEvent(&Drained, IO_NO_INCREMENT, FALSE);
}

/* Waits until nothing is in flight; the count may rise again while requests already
 * past the detached devices come back. */
_IRQL_requires_(PASSIVE_LEVEL)
static void WaitUntilDrained(void)
{
    InterlockedExchange(&Stopping, TRUE);
    while (InFlight != 0) {
        LARGE_INTEGER interval;
        interval.QuadPart = -10 * 10000LL; /* 10 ms: a check when a wake-up was missed */
        KeWaitForSingleObject(&Drained, Executive, KernelMode, FALSE, &interval);
        KeClearEvent(&Drained);
    }
}

static DRIVER_UNLOAD DriverUnload;

_Function_class_(DRIVER_UNLOAD)
_IRQL_requires_(PASSIVE_LEVEL)
static VOID DriverUnload(_In_ PDRIVER_OBJECT driver)
{
    LIST_ENTRY detached;
    VANT_FILTER_EXTENSION* extension;
    UNREFERENCED_PARAMETER(driver);
    /* Nothing new is called: no notification, no request on a detached device; the
     * control device's link goes first. The detached devices are deleted once nothing
     * is in flight on them. */
    VantStopTransactions();
    VantStopFollowingFileSystems();
    VantStopProcessNotifications();
    VantStopModuleNotifications();
    InitializeListHead(&detached);
    while ((extension = VantDetachNext()) != NULL)
        InsertTailList(&detached, &extension->ListLinks);
    VantDeleteControlDevice();
    WaitUntilDrained();
    while (!IsListEmpty(&detached)) {
        extension = CONTAINING_RECORD(RemoveHeadList(&detached), VANT_FILTER_EXTENSION, ListLinks);
        VantDeleteFilter(extension->Self);
    }
    VantDeleteNames();
    VantDeleteRecords();
}

_IRQL_requires_(PASSIVE_LEVEL)
void VantRegisterUnload(_In_ PDRIVER_OBJECT driver)
{
    driver->DriverUnload = DriverUnload;
}

#endif /* VANT_WINE_SEAMS */
