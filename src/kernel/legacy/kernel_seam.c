#include "kernel_seam.h"

#include "pool_tags.h"

#ifndef VANT_WINE_SEAMS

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

static NTSTATUS OpenByName(UNICODE_STRING* name, HANDLE* file)
{
    OBJECT_ATTRIBUTES attributes;
    IO_STATUS_BLOCK io;
    InitializeObjectAttributes(&attributes, name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
    return ZwCreateFile(file, SYNCHRONIZE | FILE_READ_DATA, &attributes, &io, NULL, 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT, NULL, 0);
}

NTSTATUS VantReferenceDeviceByName(const WCHAR* name, USHORT chars, PDEVICE_OBJECT* device)
{
    static const WCHAR prefix[] = L"\\DosDevices\\";
    const USHORT prefixChars = sizeof(prefix) / sizeof(WCHAR) - 1;
    NTSTATUS status;
    HANDLE file = NULL;
    PFILE_OBJECT fileObject = NULL;
    UNICODE_STRING text;
    USHORT bytes = (USHORT)((prefixChars + chars) * sizeof(WCHAR));
    WCHAR* full = ExAllocatePoolWithTag(PagedPool, bytes, VANT_TAG_ATTACH);

    *device = NULL;
    if (!full)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlCopyMemory(full, prefix, prefixChars * sizeof(WCHAR));
    RtlCopyMemory(full + prefixChars, name, chars * sizeof(WCHAR));
    text.Buffer = full;
    text.Length = text.MaximumLength = bytes;
    status = OpenByName(&text, &file);
    if (status == STATUS_OBJECT_PATH_NOT_FOUND || status == STATUS_OBJECT_NAME_INVALID) {
        text.Buffer = (WCHAR*)name;
        text.Length = text.MaximumLength = (USHORT)(chars * sizeof(WCHAR));
        status = OpenByName(&text, &file);
    }
    ExFreePoolWithTag(full, VANT_TAG_ATTACH);
    if (!NT_SUCCESS(status))
        return status;

    status = ObReferenceObjectByHandle(file, FILE_READ_DATA, *IoFileObjectType, KernelMode, (PVOID*)&fileObject, NULL);
    if (NT_SUCCESS(status)) {
        PDEVICE_OBJECT base = IoGetBaseFileSystemDeviceObject(fileObject);
        if (base) {
            ObReferenceObject(base);
            *device = base;
        } else {
            status = STATUS_INVALID_DEVICE_STATE;
        }
        ObDereferenceObject(fileObject);
    }
    ZwClose(file);
    return status;
}

#else /* VANT_WINE_SEAMS */

/* The driver object type, exported by ntoskrnl but not declared by the headers at hand. */
__declspec(dllimport) extern POBJECT_TYPE* IoDriverObjectType;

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
NTSTATUS VantReferenceDeviceByName(const WCHAR* name, USHORT chars, PDEVICE_OBJECT* device)
{
    static const WCHAR prefix[] = L"\\Driver\\";
    const USHORT prefixChars = sizeof(prefix) / sizeof(WCHAR) - 1;
    WCHAR full[96];
    UNICODE_STRING text;
    PDRIVER_OBJECT driver = NULL;
    PDEVICE_OBJECT candidate;
    USHORT start = chars;
    NTSTATUS status;

    *device = NULL;
    while (start > 0 && name[start - 1] != L'\\')
        --start;
    if (chars - start == 0 || prefixChars + chars - start > 95)
        return STATUS_OBJECT_NAME_INVALID;
    RtlCopyMemory(full, prefix, prefixChars * sizeof(WCHAR));
    RtlCopyMemory(full + prefixChars, name + start, (chars - start) * sizeof(WCHAR));
    text.Buffer = full;
    text.Length = text.MaximumLength = (USHORT)((prefixChars + chars - start) * sizeof(WCHAR));
    status = ObReferenceObjectByName(&text, OBJ_CASE_INSENSITIVE, NULL, 0, *IoDriverObjectType, KernelMode, NULL,
                                     (PVOID*)&driver);
    if (!NT_SUCCESS(status))
        return STATUS_OBJECT_NAME_NOT_FOUND;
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
    ObDereferenceObject(driver);
    return status;
}

#endif /* VANT_WINE_SEAMS */
