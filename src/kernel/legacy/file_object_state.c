/* What a record keeps of a file object before the request goes down. */
#include "vant.h"

static BOOLEAN IsFileSystemType(DEVICE_TYPE type)
{
    return type == FILE_DEVICE_DISK_FILE_SYSTEM || type == FILE_DEVICE_CD_ROM_FILE_SYSTEM ||
           type == FILE_DEVICE_NETWORK_FILE_SYSTEM;
}

/* What FsContext and the section pointers point to is the file system's only on file
 * objects it opened itself: on a file-system device, not opened on the device itself.
 * These are kernel addresses, where exception handling catches no fault: they are read
 * only then, and the FCB header only when its flags say it is a file system's header.
 * A file system may keep its FCBs in paged pool (FAT does), and some IRPs are sent at
 * DISPATCH_LEVEL: the header is read at APC_LEVEL or below only. */
_IRQL_requires_max_(DISPATCH_LEVEL)
void VantCopyFileObjectState(_In_ PDEVICE_OBJECT filterDevice, _In_opt_ PFILE_OBJECT fileObject, _Out_ uint64_t* fsContext,
                             _Out_ uint64_t* fsContext2, _Out_ uint64_t* sectionObjectPointer, _Out_ uint32_t* flags,
                             _Out_writes_bytes_(48) uint8_t* fcbHeader, _Out_writes_(3) uint64_t* sectionPointers)
{
    VANT_FILTER_EXTENSION* extension = filterDevice->DeviceExtension;
    PSECTION_OBJECT_POINTERS sections;
    PFSRTL_COMMON_FCB_HEADER header;
    if (!fileObject)
        return;
    *flags = fileObject->Flags;
    *fsContext = (uint64_t)(ULONG_PTR)fileObject->FsContext;
    *fsContext2 = (uint64_t)(ULONG_PTR)fileObject->FsContext2;
    sections = fileObject->SectionObjectPointer;
    *sectionObjectPointer = (uint64_t)(ULONG_PTR)sections;
    if (!IsFileSystemType(extension->TargetType) || (fileObject->Flags & FO_DIRECT_DEVICE_OPEN))
        return;
    header = fileObject->FsContext;
    if (header && KeGetCurrentIrql() <= APC_LEVEL && (header->Flags & FSRTL_FLAG_ADVANCED_HEADER))
        RtlCopyMemory(fcbHeader, header, 48);
    if (sections) {
        sectionPointers[0] = (uint64_t)(ULONG_PTR)sections->DataSectionObject;
        sectionPointers[1] = (uint64_t)(ULONG_PTR)sections->SharedCacheMap;
        sectionPointers[2] = (uint64_t)(ULONG_PTR)sections->ImageSectionObject;
    }
}
