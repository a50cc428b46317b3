/* The request data a record carries: the bytes being written, the bytes read, the
 * information set or returned, the file mask of a directory query. Callers' buffers
 * are read only through the protected copy; a fault leaves the data area empty. */
#include "mspy.h"

static void CopyData(MSPY_RECORD* record, const void* source, ULONG_PTR length)
{
    ULONG bytes = length < MSPY_RECORD_DATA_SIZE ? (ULONG)length : MSPY_RECORD_DATA_SIZE;
    record->DataLength = 0;
    if (!source || bytes == 0)
        return;
    if (NT_SUCCESS(MSpyCopyProtected(record->Data, source, bytes)))
        record->DataLength = bytes;
    else
        RtlZeroMemory(record->Data, sizeof(record->Data)); /* a copy cut short by a fault */
}

/* No more than the first MDL describes: a request's length may reach past it (into the
 * next MDL of a chain, or past the end of a cache view into unmapped system space), and
 * exception handling catches no fault on a kernel address. */
_IRQL_requires_max_(DISPATCH_LEVEL)
static void CopyFromMdl(_Inout_ MSPY_RECORD* record, _In_ PMDL mdl, _In_ ULONG_PTR length)
{
    PVOID address;
    if (length > MmGetMdlByteCount(mdl))
        length = MmGetMdlByteCount(mdl);
    address = MmGetSystemAddressForMdlSafe(mdl, MSpy.MappingPriority);
    if (address)
        CopyData(record, address, length);
    else
        record->DataLength = 0;
}

/* An MDL read or write (IRP_MN_MDL, IRP_MN_COMPLETE_MDL and their variants) moves the
 * cache manager's own MDL chain: there is no buffer of the request to read. */
static BOOLEAN IsMdlTransfer(PFLT_IO_PARAMETER_BLOCK iopb)
{
    return (iopb->MinorFunction & IRP_MN_MDL) != 0;
}

static BOOLEAN IsFileSystemType(DEVICE_TYPE type)
{
    return type == FILE_DEVICE_DISK_FILE_SYSTEM || type == FILE_DEVICE_CD_ROM_FILE_SYSTEM ||
           type == FILE_DEVICE_NETWORK_FILE_SYSTEM;
}

/* What FsContext and the section pointers point to is the file system's only on file
 * objects it opened itself: on a file system's volume, not opened on the device itself.
 * They are kernel addresses, where exception handling catches no fault, so they are read
 * only then, and the FCB header only when its flags say it is a file system's common
 * header. The header may be pageable (FAT's is): it is read at APC_LEVEL or below only. */
_IRQL_requires_max_(DISPATCH_LEVEL)
void MSpyCopyFileObjectState(_In_opt_ PFILE_OBJECT fileObject, _In_ DEVICE_TYPE volumeType, _Inout_ MSPY_RECORD* record)
{
    PFSRTL_COMMON_FCB_HEADER header;
    PSECTION_OBJECT_POINTERS sections;
    if (!fileObject)
        return;
    header = fileObject->FsContext;
    sections = fileObject->SectionObjectPointer;
    record->FsContext = (ULONG_PTR)header;
    record->FsContext2 = (ULONG_PTR)fileObject->FsContext2;
    record->SectionObjectPointer = (ULONG_PTR)sections;
    record->FileObjectFlags = fileObject->Flags;
    if (!IsFileSystemType(volumeType) || (fileObject->Flags & FO_DIRECT_DEVICE_OPEN))
        return;
    if (header && KeGetCurrentIrql() <= APC_LEVEL && (header->Flags & FSRTL_FLAG_ADVANCED_HEADER))
        RtlCopyMemory(record->FcbHeader, header, sizeof(record->FcbHeader));
    if (sections) {
        record->SectionPointers[0] = (ULONG_PTR)sections->DataSectionObject;
        record->SectionPointers[1] = (ULONG_PTR)sections->SharedCacheMap;
        record->SectionPointers[2] = (ULONG_PTR)sections->ImageSectionObject;
    }
}

/* An IRP read into the requester's own buffer (neither a system buffer nor an MDL): it
 * can be read only in his context, and the read may complete at DISPATCH_LEVEL in
 * another thread. */
static BOOLEAN IsUnlockedRequesterBuffer(PFLT_CALLBACK_DATA data)
{
    return (data->Flags & FLTFL_CALLBACK_DATA_IRP_OPERATION) &&
           !(data->Flags & (FLTFL_CALLBACK_DATA_SYSTEM_BUFFER | FLTFL_CALLBACK_DATA_FAST_IO_OPERATION)) &&
           !data->Iopb->Parameters.Read.MdlAddress;
}

void MSpyCopyDataAtIssue(PFLT_CALLBACK_DATA data, MSPY_RECORD* record)
{
    PFLT_IO_PARAMETER_BLOCK iopb = data->Iopb;
    FLT_PARAMETERS* parameters = &iopb->Parameters;

    switch (iopb->MajorFunction) {
    case IRP_MJ_READ:
        /* Locked now, in the requester's context, so that the completion copies through
         * the MDL (FltDoCompletionProcessingWhenSafe is not safe for reads). */
        if (!IsMdlTransfer(iopb) && parameters->Read.ReadBuffer && parameters->Read.Length &&
            IsUnlockedRequesterBuffer(data) && KeGetCurrentIrql() <= APC_LEVEL)
            FltLockUserBuffer(data);
        break;
    case IRP_MJ_CREATE:
        if (parameters->Create.SecurityContext)
            record->DesiredAccess = parameters->Create.SecurityContext->DesiredAccess;
        break;
    case IRP_MJ_WRITE:
        if (IsMdlTransfer(iopb))
            break;
        if (parameters->Write.MdlAddress)
            CopyFromMdl(record, parameters->Write.MdlAddress, parameters->Write.Length);
        else
            CopyData(record, parameters->Write.WriteBuffer, parameters->Write.Length);
        break;
    case IRP_MJ_SET_INFORMATION:
        CopyData(record, parameters->SetFileInformation.InfoBuffer, parameters->SetFileInformation.Length);
        break;
    case IRP_MJ_DIRECTORY_CONTROL: {
        PUNICODE_STRING mask = parameters->DirectoryControl.QueryDirectory.FileName;
        UNICODE_STRING copy;
        if (iopb->MinorFunction != IRP_MN_QUERY_DIRECTORY || !mask)
            break;
        if (NT_SUCCESS(MSpyCopyProtected(&copy, mask, sizeof(copy))))
            CopyData(record, copy.Buffer, copy.Length & ~1u);
        break;
    }
    default:
        break;
    }
}

/* A completion may run at DISPATCH_LEVEL, where a page fault stops the system: there a
 * buffer is read only when it is a system buffer, which is never pageable. */
static BOOLEAN BufferReadableNow(PFLT_CALLBACK_DATA data)
{
    return (data->Flags & FLTFL_CALLBACK_DATA_SYSTEM_BUFFER) != 0 || KeGetCurrentIrql() <= APC_LEVEL;
}

/* The bytes a request transferred: no more than it asked for and than the data area holds. */
static ULONG_PTR Transferred(PFLT_CALLBACK_DATA data, ULONG requested)
{
    if (data->IoStatus.Status < 0)
        return 0;
    return data->IoStatus.Information < requested ? data->IoStatus.Information : requested;
}

void MSpyCopyDataAtCompletion(PFLT_CALLBACK_DATA data, MSPY_RECORD* fields)
{
    PFLT_IO_PARAMETER_BLOCK iopb = data->Iopb;
    FLT_PARAMETERS* parameters = &iopb->Parameters;

    switch (iopb->MajorFunction) {
    case IRP_MJ_READ: {
        ULONG_PTR length = Transferred(data, parameters->Read.Length);
        fields->DataLength = 0;
        if (length == 0 || IsMdlTransfer(iopb))
            break;
        /* A requester's buffer of an IRP read was locked at issue time; without its MDL
         * (the lock failed) it is not read here, in an arbitrary thread. */
        if (parameters->Read.MdlAddress)
            CopyFromMdl(fields, parameters->Read.MdlAddress, length);
        else if (!IsUnlockedRequesterBuffer(data) && BufferReadableNow(data))
            CopyData(fields, parameters->Read.ReadBuffer, length);
        break;
    }
    case IRP_MJ_WRITE:
    case IRP_MJ_SET_INFORMATION:
    case IRP_MJ_DIRECTORY_CONTROL:
        /* What was copied at issue time is the request's data: it stays. */
        break;
    case IRP_MJ_QUERY_INFORMATION:
        fields->DataLength = 0;
        if (BufferReadableNow(data))
            CopyData(fields, parameters->QueryFileInformation.InfoBuffer,
                     Transferred(data, parameters->QueryFileInformation.Length));
        break;
    case IRP_MJ_NETWORK_QUERY_OPEN:
        fields->DataLength = 0;
        if (data->IoStatus.Status >= 0 && BufferReadableNow(data))
            CopyData(fields, parameters->NetworkQueryOpen.NetworkInformation, sizeof(FILE_NETWORK_OPEN_INFORMATION));
        break;
    default:
        fields->DataLength = 0;
        break;
    }
}
