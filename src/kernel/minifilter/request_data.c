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

static void CopyFromMdl(MSPY_RECORD* record, PMDL mdl, ULONG_PTR length)
{
    PVOID address = MmGetSystemAddressForMdlSafe(mdl, MSpy.MappingPriority);
    if (address)
        CopyData(record, address, length);
    else
        record->DataLength = 0;
}

void MSpyCopyFileObjectState(PFILE_OBJECT fileObject, MSPY_RECORD* record)
{
    if (!fileObject)
        return;
    record->FsContext = (ULONG_PTR)fileObject->FsContext;
    record->FsContext2 = (ULONG_PTR)fileObject->FsContext2;
    record->SectionObjectPointer = (ULONG_PTR)fileObject->SectionObjectPointer;
    record->FileObjectFlags = fileObject->Flags;
    if (fileObject->FsContext &&
        !NT_SUCCESS(MSpyCopyProtected(record->FcbHeader, fileObject->FsContext, sizeof(record->FcbHeader))))
        RtlZeroMemory(record->FcbHeader, sizeof(record->FcbHeader));
    if (fileObject->SectionObjectPointer &&
        !NT_SUCCESS(MSpyCopyProtected(record->SectionPointers, fileObject->SectionObjectPointer,
                                      sizeof(record->SectionPointers))))
        RtlZeroMemory(record->SectionPointers, sizeof(record->SectionPointers));
}

void MSpyCopyDataAtIssue(PFLT_CALLBACK_DATA data, MSPY_RECORD* record)
{
    PFLT_IO_PARAMETER_BLOCK iopb = data->Iopb;
    FLT_PARAMETERS* parameters = &iopb->Parameters;

    switch (iopb->MajorFunction) {
    case IRP_MJ_CREATE:
        if (parameters->Create.SecurityContext)
            record->DesiredAccess = parameters->Create.SecurityContext->DesiredAccess;
        break;
    case IRP_MJ_WRITE:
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

/* Runs where the caller's read buffer can be locked: copies through the locked pages,
 * then finishes the record, since the post-operation callback has handed it over. */
static FLT_POSTOP_CALLBACK_STATUS CopyReadWhenSafe(PFLT_CALLBACK_DATA data, PCFLT_RELATED_OBJECTS objects,
                                                   PVOID context, FLT_POST_OPERATION_FLAGS flags)
{
    MSPY_RECORD_ENTRY* record = context;
    UNREFERENCED_PARAMETER(flags);
    record->Data.DataLength = 0;
    if (NT_SUCCESS(FltLockUserBuffer(data)) && data->Iopb->Parameters.Read.MdlAddress)
        CopyFromMdl(&record->Data, data->Iopb->Parameters.Read.MdlAddress,
                    Transferred(data, data->Iopb->Parameters.Read.Length));
    MSpyFinishRecord(data, objects, record);
    return FLT_POSTOP_FINISHED_PROCESSING;
}

BOOLEAN MSpyCopyDataAtCompletion(PFLT_CALLBACK_DATA data, PCFLT_RELATED_OBJECTS objects, MSPY_RECORD_ENTRY* record,
                                 FLT_POSTOP_CALLBACK_STATUS* handedOverStatus)
{
    PFLT_IO_PARAMETER_BLOCK iopb = data->Iopb;
    FLT_PARAMETERS* parameters = &iopb->Parameters;
    MSPY_RECORD* fields = &record->Data;

    switch (iopb->MajorFunction) {
    case IRP_MJ_READ: {
        ULONG_PTR length = Transferred(data, parameters->Read.Length);
        fields->DataLength = 0;
        if (length == 0)
            break;
        if (parameters->Read.MdlAddress) {
            CopyFromMdl(fields, parameters->Read.MdlAddress, length);
        } else if ((data->Flags & (FLTFL_CALLBACK_DATA_SYSTEM_BUFFER | FLTFL_CALLBACK_DATA_FAST_IO_OPERATION)) == 0 &&
                   (data->Flags & FLTFL_CALLBACK_DATA_IRP_OPERATION)) {
            /* The completion may run at raised level in an arbitrary thread: the user
             * buffer is locked and copied where that is safe, and the record finished there. */
            if (FltDoCompletionProcessingWhenSafe(data, objects, record, 0, CopyReadWhenSafe, handedOverStatus))
                return TRUE;
            fields->DataLength = 0;
        } else if (BufferReadableNow(data)) {
            CopyData(fields, parameters->Read.ReadBuffer, length);
        }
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
    return FALSE;
}
