#include "kernel_seam.h"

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

#ifndef MdlMappingNoExecute
#define MdlMappingNoExecute 0x40000000
#endif

_IRQL_requires_max_(DISPATCH_LEVEL)
PVOID VantMapLockedBytes(_In_ PMDL mdl)
{
    /* Never executable: from Windows 8 on the mapping can say so. */
    ULONG priority = HighPagePriority | (Vant.OsVersion >= VANT_OS_WINDOWS_8 ? MdlMappingNoExecute : 0);
    return MmGetSystemAddressForMdlSafe(mdl, priority);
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

#else /* VANT_WINE_SEAMS */

_IRQL_requires_(PASSIVE_LEVEL)
void VantInitializeSeams(void)
{
}

/* Wine has no paging files, and its routine that tells is a stub that ends the driver host. */
_IRQL_requires_max_(DISPATCH_LEVEL)
BOOLEAN VantIsPagingFile(_In_ PFILE_OBJECT fileObject)
{
    UNREFERENCED_PARAMETER(fileObject);
    return FALSE;
}

/* The driver object type, exported by ntoskrnl but not declared by the headers at hand. */
__declspec(dllimport) extern POBJECT_TYPE* IoDriverObjectType;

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

PDEVICE_OBJECT VantReferenceStorageDevice(PDEVICE_OBJECT device)
{
    UNREFERENCED_PARAMETER(device);
    return NULL;
}

/* Wine cannot turn a file handle into its file object, so a device is found through
 * its driver: "\Device\X" (or "X") names the first file-system device of "\Driver\X". */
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
Exit:
    if (driver)
        ObDereferenceObject(driver);
    VantFreeJoinedName(&driverName);
    if (!NT_SUCCESS(status))
        VantTraceFailure("ObReferenceObjectByName", status);
    return status;
}

#endif /* VANT_WINE_SEAMS */
