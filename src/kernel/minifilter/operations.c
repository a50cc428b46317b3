/* The pre- and post-operation callbacks every registered operation shares. */
#include "mspy.h"

/* Turns each registered operation into a record for the output queue. The pre-operation callback
   takes a record, fills in what is known at issue and passes it to the post-operation callback as
   the completion context. That callback adds the outcome and queues the record through
   MSpyFinishRecord, unless a data-copying routine takes it over to finish later. At each moment
   the record has one owner, who must queue it, free it or hand it on. */
#define OPERATION(code, post) {(UCHAR)(code), 0, MSpyPreOperation, (post), NULL}
/* Negative codes pass through the UCHAR cast above, so -1 is stored as 0xFF and -20 as 0xEC. */
#define BOTH(code) OPERATION(code, MSpyPostOperation)

/* IRP major codes 0x00 to 0x15 and 0x19 to 0x1B, and the filter manager's own codes
 * -1 to -6 and -13 to -20; a shutdown has no completion to wait for. */
const FLT_OPERATION_REGISTRATION MSpyOperations[] = {
    BOTH(0x00), BOTH(0x01), BOTH(0x02), BOTH(0x03), BOTH(0x04), BOTH(0x05), BOTH(0x06), BOTH(0x07),
    BOTH(0x08), BOTH(0x09), BOTH(0x0A), BOTH(0x0B), BOTH(0x0C), BOTH(0x0D), BOTH(0x0E), BOTH(0x0F),
    OPERATION(IRP_MJ_SHUTDOWN, NULL), BOTH(0x11), BOTH(0x12), BOTH(0x13), BOTH(0x14), BOTH(0x15),
    BOTH(0x19), BOTH(0x1A), BOTH(0x1B),
    BOTH(-1), BOTH(-2), BOTH(-3), BOTH(-4), BOTH(-5), BOTH(-6),
    BOTH(-13), BOTH(-14), BOTH(-15), BOTH(-16), BOTH(-17), BOTH(-18), BOTH(-19), BOTH(-20),
    {IRP_MJ_OPERATION_END, 0, NULL, NULL, NULL}};

static void FillIssueFields(PFLT_CALLBACK_DATA data, PCFLT_RELATED_OBJECTS objects, MSPY_RECORD* record)
{
    PFLT_IO_PARAMETER_BLOCK iopb = data->Iopb;
    PDEVICE_OBJECT device = NULL;
    DEVICE_TYPE volumeType = FILE_DEVICE_UNKNOWN;

    /* FltGetDeviceObject returns a referenced device, so its type is read before the reference is
       dropped. The address stays in the record only as a number. */
    if (objects->Volume && NT_SUCCESS(FltGetDeviceObject(objects->Volume, &device))) {
        record->DeviceObject = (ULONG_PTR)device;
        volumeType = device->DeviceType;
        ObDereferenceObject(device);
    }
    record->MajorFunction = iopb->MajorFunction;
    record->MinorFunction = iopb->MinorFunction;
    record->IrpFlags = iopb->IrpFlags;
    record->CallbackFlags = data->Flags;
    record->Irp = 0;
    record->TopLevelIrp = (ULONG_PTR)MSpyGetTopLevelIrp();
    record->FileObject = (ULONG_PTR)objects->FileObject;
    record->Transaction = (ULONG_PTR)objects->Transaction;
    record->ProcessId = (ULONG_PTR)PsGetCurrentProcessId();
    record->ThreadId = (ULONG_PTR)PsGetCurrentThreadId();
    MSpyCopyFileObjectState(iopb->TargetFileObject, volumeType, record);
    /* Copies 48 bytes (six 8-byte slots) as they stand; pointers among them are kept as values,
       not followed. */
    RtlCopyMemory(record->Parameters, &iopb->Parameters, sizeof(record->Parameters));
    /* Read last, so the name lookup before this call does not count towards the operation's
       duration. */
    record->TimeIssued = MSpySystemTime();
}

static void FillCompletionFields(PFLT_CALLBACK_DATA data, MSPY_RECORD* record)
{
    PFILE_OBJECT fileObject = data->Iopb->TargetFileObject;
    record->TimeCompleted = MSpySystemTime();
    record->Status = (ULONG)data->IoStatus.Status;
    record->Information = data->IoStatus.Information;
    /* Tests for STATUS_SUCCESS itself because STATUS_REPARSE also passes NT_SUCCESS, yet leaves no
       opened file behind. */
    if (data->Iopb->MajorFunction == IRP_MJ_CREATE && data->IoStatus.Status == STATUS_SUCCESS && fileObject) {
        /* The file system has set them by now. */
        record->FsContext = (ULONG_PTR)fileObject->FsContext;
        record->FsContext2 = (ULONG_PTR)fileObject->FsContext2;
    }
}

/* A second record with the first one's fields and the reparse buffer the file system
 * returned; made before the first is queued, while the first is still this callback's. */
static MSPY_RECORD_ENTRY* MakeTagRecord(PFLT_CALLBACK_DATA data, const MSPY_RECORD* source)
{
    const ULONG fixedStart = FIELD_OFFSET(MSPY_RECORD, TimeIssued);
    MSPY_RECORD_ENTRY* tag = MSpyAllocateRecord();
    ULONG bytes;
    if (!tag)
        return NULL;
    /* Copies 0x010 up to 0x180, leaving the new record its own Length, Sequence and Flags. */
    RtlCopyMemory((PUCHAR)&tag->Data + fixedStart, (const UCHAR*)source + fixedStart,
                  MSPY_RECORD_NAME_OFFSET - fixedStart);
    bytes = (ULONG)data->TagData->TagDataLength + FIELD_OFFSET(FLT_TAG_DATA_BUFFER, DataBuffer);
    if (bytes > MSPY_RECORD_NAME_AREA)
        bytes = MSPY_RECORD_NAME_AREA;
    if (!NT_SUCCESS(MSpyCopyProtected(tag->Data.Name, data->TagData, bytes))) {
        MSpyFreeRecord(tag);
        return NULL;
    }
    tag->Data.Flags |= MSPY_RECORD_TAG;
    /* Rounds up to keep the next record aligned: 100 bytes of tag data and the 8-byte header make
       108, which adds 112. The 520-byte cap is already a multiple of 8, so rounding cannot exceed
       it. */
    tag->Data.Length += (bytes + 7) & ~7u;
    return tag;
}

/* Takes over the record. A tag record that cannot be made is left out, and the first record is
   queued regardless. */
void MSpyFinishRecord(PFLT_CALLBACK_DATA data, PCFLT_RELATED_OBJECTS objects, MSPY_RECORD_ENTRY* record)
{
    BOOLEAN enlist = data->Iopb->MajorFunction == IRP_MJ_CREATE && data->IoStatus.Status == STATUS_SUCCESS &&
                     objects->Transaction != NULL;
    MSPY_RECORD_ENTRY* tag = data->TagData ? MakeTagRecord(data, &record->Data) : NULL;

    /* Once queued the record may be gone at any moment. */
    MSpyQueueRecord(record);
    if (tag)
        MSpyQueueRecord(tag);
    if (enlist)
        MSpyEnlist(objects);
}

FLT_PREOP_CALLBACK_STATUS MSpyPreOperation(PFLT_CALLBACK_DATA data, PCFLT_RELATED_OBJECTS objects,
                                           PVOID* completionContext)
{
    MSPY_RECORD_ENTRY* record;

    *completionContext = NULL;
    if (data->Flags & FLTFL_CALLBACK_DATA_FAST_IO_OPERATION)
        MSpyCount(MSPY_STAT_FAST_IO);
    if (data->Flags & FLTFL_CALLBACK_DATA_IRP_OPERATION)
        MSpyCount(MSPY_STAT_IRPS);
    record = MSpyAllocateRecord();
    if (!record)
        return FLT_PREOP_SUCCESS_NO_CALLBACK;
    MSpyLookUpName(data, record);
    FillIssueFields(data, objects, &record->Data);
    MSpyCopyDataAtIssue(data, &record->Data);
    if (MSpy.CaptureStacks && (data->Flags & (FLTFL_CALLBACK_DATA_IRP_OPERATION | FLTFL_CALLBACK_DATA_FAST_IO_OPERATION)))
        MSpyCaptureStack(data, record);

    if (data->Iopb->MajorFunction == IRP_MJ_SHUTDOWN) {
        /* No completion follows a shutdown: it completes at the moment of this callback. */
        FillCompletionFields(data, &record->Data);
        record->Data.TimeCompleted = record->Data.TimeIssued;
        MSpyCopyDataAtCompletion(data, &record->Data);
        MSpyFinishRecord(data, objects, record);
        return FLT_PREOP_SUCCESS_NO_CALLBACK;
    }
    *completionContext = record;
    return FLT_PREOP_SUCCESS_WITH_CALLBACK;
}

FLT_POSTOP_CALLBACK_STATUS MSpyPostOperation(PFLT_CALLBACK_DATA data, PCFLT_RELATED_OBJECTS objects,
                                             PVOID completionContext, FLT_POST_OPERATION_FLAGS flags)
{
    MSPY_RECORD_ENTRY* record = completionContext;

    if (!record)
        return FLT_POSTOP_FINISHED_PROCESSING;
    if (flags & FLTFL_POST_OPERATION_DRAINING) {
        MSpyDiscardRecord(record);
        return FLT_POSTOP_FINISHED_PROCESSING;
    }
    if (data->Iopb->MajorFunction == IRP_MJ_VOLUME_MOUNT && data->IoStatus.Status == STATUS_SUCCESS &&
        MSpy.AttachNewVolumes && objects->Volume)
        MSpyAttachLater(objects->Volume);
    FillCompletionFields(data, &record->Data);
    MSpyCopyDataAtCompletion(data, &record->Data);
    MSpyFinishRecord(data, objects, record);
    return FLT_POSTOP_FINISHED_PROCESSING;
}
