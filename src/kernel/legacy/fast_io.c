/* The Fast I/O table: every call that the driver passes down is recorded around it. */
#include "vant.h"

/* Codes of the records (the program names them). */
enum {
    /* The number goes unchanged into a record's FastIoCode, so changing one here changes the call
       that the record stands for. The values are written out so that a new line cannot shift those
       below it. */
    CodeCheckIfPossible = 1,
    CodeRead = 2,
    CodeWrite = 3,
    CodeQueryBasicInfo = 4,
    CodeQueryStandardInfo = 5,
    CodeLock = 6,
    CodeUnlockSingle = 7,
    CodeUnlockAll = 8,
    CodeUnlockAllByKey = 9,
    CodeDeviceControl = 10,
    CodeDetachDevice = 11,
    CodeQueryNetworkOpenInfo = 12,
    CodeMdlRead = 13,
    CodeMdlReadComplete = 14,
    CodeMdlWrite = 15,
    CodeMdlWriteComplete = 16,
    CodeReadCompressed = 17,
    CodeWriteCompressed = 18,
    CodeMdlReadCompleteCompressed = 19,
    /* 20 is not used in this list; do not close the gap by renumbering. */
    CodeMdlWriteCompleteCompressed = 21,
    CodeQueryOpen = 22,
};

/* A lower driver may have no table, a shorter one, or an empty slot; all three give NULL. The size
   is tested before the field is read, since a short table ends before it. On a 64-bit system
   FastIoRead lies at offset 16: a table of 16 bytes fails 16 > 16, one of 24 bytes passes. The
   fastIo argument is evaluated several times, so it must have no side effects. */
#define LOWER_ROUTINE(fastIo, field)                                                                              \
    ((fastIo) && (fastIo)->SizeOfFastIoDispatch > FIELD_OFFSET(FAST_IO_DISPATCH, field) && (fastIo)->field \
         ? (fastIo)->field                                                                                       \
         : NULL)

/* The cast holds only for a device with a VANT_FILTER_EXTENSION, so the table's routines ask
   VantIsFilterDevice before they come here. */
static PDEVICE_OBJECT Lower(PDEVICE_OBJECT device)
{
    return ((VANT_FILTER_EXTENSION*)device->DeviceExtension)->LowerDevice;
}

/* NULL when the driver below offers no Fast I/O at all; LOWER_ROUTINE accepts that. */
static PFAST_IO_DISPATCH LowerTable(PDEVICE_OBJECT device)
{
    return Lower(device)->DriverObject->FastIoDispatch;
}

/* Used as LeaveWith(End(...)): the argument is evaluated first, so the record is finished and
   queued while the operation still counts as in flight. The test build's unload waits for that
   count before it deletes the records. */
static BOOLEAN LeaveWith(BOOLEAN result)
{
    VantLeaveOperation();
    return result;
}

/* A record of the call, or NULL when it is not logged. */
static VANT_RECORD_ENTRY* Begin(PDEVICE_OBJECT device, ULONG code, PFILE_OBJECT fileObject, PLARGE_INTEGER offset,
                                ULONG length, BOOLEAN wait)
{
    VANT_RECORD_ENTRY* entry;
    VANT_FAST_IO_RECORD* record;
    ULONG nameFlags = 0;
    if (!VantShouldLog(device))
        return NULL;
    entry = VantAllocateRecord(VANT_RECORD_FAST_IO);
    if (!entry)
        return NULL;
    record = &entry->Data.FastIo;
    VantCount(VANT_STAT_FAST_IO);
    record->TimeSent = VantSystemTime();
    record->FastIoCode = code;
    record->FileObject = (uint64_t)(ULONG_PTR)fileObject;
    record->DeviceObject = (uint64_t)(ULONG_PTR)device;
    record->ProcessId = (uint64_t)(ULONG_PTR)PsGetCurrentProcessId();
    record->ThreadId = (uint64_t)(ULONG_PTR)PsGetCurrentThreadId();
    record->FileOffset = offset ? offset->QuadPart : 0;
    record->Length = length;
    record->Wait = wait;
    VantCopyFileObjectState(device, fileObject, &record->FsContext, &record->FsContext2, &record->SectionObjectPointer,
                            &record->FileObjectFlags, record->FcbHeader, record->SectionPointers);
    /* A check only looks in the cache; a query-open names the file being opened, once. */
    if (code == CodeCheckIfPossible)
        nameFlags = VANT_NAME_CACHE_ONLY;
    else if (code == CodeQueryOpen)
        nameFlags = VANT_NAME_IN_CREATE | VANT_NAME_NO_CACHE;
    VantLookUpName(entry, device, fileObject, nameFlags);
    if (Vant.CaptureStacks)
        VantCaptureStack(entry, VantInRequesterContext(NULL));
    return entry;
}

/* The call's buffer is the requester's: it is read under exception handling, which
 * catches faults on user addresses only, and at APC_LEVEL or below only. Query
 * buffers are read only after the call succeeded: before, they hold whatever the
 * caller's stack held. */
static void CopyCallData(VANT_RECORD_ENTRY* entry, const void* source, ULONG_PTR length)
{
    /* The comparison is made at full pointer width and only then narrowed. Casting first would
       turn a 64-bit length of 4 GB + 16 into 16; this way it is cut to VANT_RECORD_DATA_SIZE. */
    ULONG count = length < VANT_RECORD_DATA_SIZE ? (ULONG)length : VANT_RECORD_DATA_SIZE;
    if (KeGetCurrentIrql() > APC_LEVEL)
        return;
    /* A fault costs the record its data but never changes the call's result. The whole array is
       cleared, so bytes copied before the fault cannot pass for a complete copy. */
    if (entry && source && count && !NT_SUCCESS(VantCopyProtected(entry->Data.FastIo.Data, source, count)))
        RtlZeroMemory(entry->Data.FastIo.Data, sizeof(entry->Data.FastIo.Data)); /* cut short by a fault */
}

/* `status` is NULL for calls that write no status block: the record keeps zeros. */
static BOOLEAN End(VANT_RECORD_ENTRY* entry, BOOLEAN result, PIO_STATUS_BLOCK status)
{
    VANT_FAST_IO_RECORD* record;
    /* Without a record the result still has to reach the caller unchanged. */
    if (!entry)
        return result;
    record = &entry->Data.FastIo;
    /* FALSE means that the fast path was not taken, so the status block may never have been filled
       in. It is not read then; a fixed value goes in the place of the status. */
    if (!result) {
        record->Status = 0xFFFFFFFF;
        record->Information = 0;
    } else if (status) {
        record->Status = (uint32_t)status->Status;
        record->Information = (uint64_t)status->Information;
    }
    record->TimeCompleted = VantSystemTime();
    /* The last use of the entry, here and in the callers. Any new write to the record belongs
       above this line. */
    VantQueueRecord(entry);
    return result;
}

static FAST_IO_CHECK_IF_POSSIBLE CheckIfPossible;

_Function_class_(FAST_IO_CHECK_IF_POSSIBLE)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN CheckIfPossible(PFILE_OBJECT fileObject, PLARGE_INTEGER offset, ULONG length, BOOLEAN wait, ULONG key,
                               BOOLEAN checkForRead, PIO_STATUS_BLOCK status, PDEVICE_OBJECT device)
{
    PFAST_IO_CHECK_IF_POSSIBLE routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), FastIoCheckIfPossible);
    entry = Begin(device, CodeCheckIfPossible, fileObject, offset, length, wait);
    if (routine)
        result = routine(fileObject, offset, length, wait, key, checkForRead, status, Lower(device));
    /* The answer is the result alone: the status block is the caller's uninitialised
     * stack, which must not reach the record. */
    return LeaveWith(End(entry, result, NULL));
}

static FAST_IO_READ Read;

_Function_class_(FAST_IO_READ)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN Read(PFILE_OBJECT fileObject, PLARGE_INTEGER offset, ULONG length, BOOLEAN wait, ULONG key,
                    PVOID buffer, PIO_STATUS_BLOCK status, PDEVICE_OBJECT device)
{
    PFAST_IO_READ routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), FastIoRead);
    entry = Begin(device, CodeRead, fileObject, offset, length, wait);
    if (routine)
        result = routine(fileObject, offset, length, wait, key, buffer, status, Lower(device));
    if (result && status->Status >= 0)
        CopyCallData(entry, buffer, status->Information < length ? status->Information : length);
    return LeaveWith(End(entry, result, status));
}

static FAST_IO_WRITE Write;

_Function_class_(FAST_IO_WRITE)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN Write(PFILE_OBJECT fileObject, PLARGE_INTEGER offset, ULONG length, BOOLEAN wait, ULONG key,
                     PVOID buffer, PIO_STATUS_BLOCK status, PDEVICE_OBJECT device)
{
    PFAST_IO_WRITE routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), FastIoWrite);
    entry = Begin(device, CodeWrite, fileObject, offset, length, wait);
    CopyCallData(entry, buffer, length);
    if (routine)
        result = routine(fileObject, offset, length, wait, key, buffer, status, Lower(device));
    return LeaveWith(End(entry, result, status));
}

static FAST_IO_QUERY_BASIC_INFO QueryBasicInfo;

_Function_class_(FAST_IO_QUERY_BASIC_INFO)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN QueryBasicInfo(PFILE_OBJECT fileObject, BOOLEAN wait, PFILE_BASIC_INFORMATION buffer,
                              PIO_STATUS_BLOCK status, PDEVICE_OBJECT device)
{
    PFAST_IO_QUERY_BASIC_INFO routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), FastIoQueryBasicInfo);
    entry = Begin(device, CodeQueryBasicInfo, fileObject, NULL, 0, wait);
    if (routine)
        result = routine(fileObject, wait, buffer, status, Lower(device));
    if (result && NT_SUCCESS(status->Status))
        CopyCallData(entry, buffer, sizeof(FILE_BASIC_INFORMATION));
    return LeaveWith(End(entry, result, status));
}

static FAST_IO_QUERY_STANDARD_INFO QueryStandardInfo;

_Function_class_(FAST_IO_QUERY_STANDARD_INFO)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN QueryStandardInfo(PFILE_OBJECT fileObject, BOOLEAN wait, PFILE_STANDARD_INFORMATION buffer,
                                 PIO_STATUS_BLOCK status, PDEVICE_OBJECT device)
{
    PFAST_IO_QUERY_STANDARD_INFO routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), FastIoQueryStandardInfo);
    entry = Begin(device, CodeQueryStandardInfo, fileObject, NULL, 0, wait);
    if (routine)
        result = routine(fileObject, wait, buffer, status, Lower(device));
    if (result && NT_SUCCESS(status->Status))
        CopyCallData(entry, buffer, sizeof(FILE_STANDARD_INFORMATION));
    return LeaveWith(End(entry, result, status));
}

static FAST_IO_LOCK Lock;

_Function_class_(FAST_IO_LOCK)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN Lock(PFILE_OBJECT fileObject, PLARGE_INTEGER offset, PLARGE_INTEGER length, PEPROCESS process,
                    ULONG key, BOOLEAN failImmediately, BOOLEAN exclusive, PIO_STATUS_BLOCK status,
                    PDEVICE_OBJECT device)
{
    PFAST_IO_LOCK routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), FastIoLock);
    entry = Begin(device, CodeLock, fileObject, offset, length ? length->LowPart : 0, 0);
    if (routine)
        result = routine(fileObject, offset, length, process, key, failImmediately, exclusive, status, Lower(device));
    return LeaveWith(End(entry, result, status));
}

static FAST_IO_UNLOCK_SINGLE UnlockSingle;

_Function_class_(FAST_IO_UNLOCK_SINGLE)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN UnlockSingle(PFILE_OBJECT fileObject, PLARGE_INTEGER offset, PLARGE_INTEGER length, PEPROCESS process,
                            ULONG key, PIO_STATUS_BLOCK status, PDEVICE_OBJECT device)
{
    PFAST_IO_UNLOCK_SINGLE routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), FastIoUnlockSingle);
    entry = Begin(device, CodeUnlockSingle, fileObject, offset, length ? length->LowPart : 0, 0);
    if (routine)
        result = routine(fileObject, offset, length, process, key, status, Lower(device));
    return LeaveWith(End(entry, result, status));
}

static FAST_IO_UNLOCK_ALL UnlockAll;

_Function_class_(FAST_IO_UNLOCK_ALL)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN UnlockAll(PFILE_OBJECT fileObject, PEPROCESS process, PIO_STATUS_BLOCK status, PDEVICE_OBJECT device)
{
    PFAST_IO_UNLOCK_ALL routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), FastIoUnlockAll);
    entry = Begin(device, CodeUnlockAll, fileObject, NULL, 0, 0);
    if (routine)
        result = routine(fileObject, process, status, Lower(device));
    return LeaveWith(End(entry, result, status));
}

static FAST_IO_UNLOCK_ALL_BY_KEY UnlockAllByKey;

_Function_class_(FAST_IO_UNLOCK_ALL_BY_KEY)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN UnlockAllByKey(PFILE_OBJECT fileObject, PVOID process, ULONG key, PIO_STATUS_BLOCK status,
                              PDEVICE_OBJECT device)
{
    PFAST_IO_UNLOCK_ALL_BY_KEY routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), FastIoUnlockAllByKey);
    entry = Begin(device, CodeUnlockAllByKey, fileObject, NULL, 0, 0);
    if (routine)
        result = routine(fileObject, process, key, status, Lower(device));
    return LeaveWith(End(entry, result, status));
}

static FAST_IO_DEVICE_CONTROL DeviceControl;

_Function_class_(FAST_IO_DEVICE_CONTROL)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN DeviceControl(PFILE_OBJECT fileObject, BOOLEAN wait, PVOID input, ULONG inputLength, PVOID output,
                             ULONG outputLength, ULONG code, PIO_STATUS_BLOCK status, PDEVICE_OBJECT device)
{
    PFAST_IO_DEVICE_CONTROL routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), FastIoDeviceControl);
    entry = Begin(device, CodeDeviceControl, fileObject, NULL, outputLength, wait);
    if (entry)
        RtlCopyMemory(entry->Data.FastIo.Data, &code, sizeof(code));
    if (routine)
        result = routine(fileObject, wait, input, inputLength, output, outputLength, code, status, Lower(device));
    return LeaveWith(End(entry, result, status));
}

/* The volume below is going away: the filter device follows it. Requests that passed
 * through it and are still under way hold references on it (irp_path.c): the device is
 * deleted now, and freed when the last of their completions has finished with it. */
static FAST_IO_DETACH_DEVICE DetachDevice;

_Function_class_(FAST_IO_DETACH_DEVICE)
_IRQL_requires_(PASSIVE_LEVEL)
static VOID DetachDevice(PDEVICE_OBJECT source, PDEVICE_OBJECT target)
{
    VANT_RECORD_ENTRY* entry;
    UNREFERENCED_PARAMETER(target);
    if (!VantIsFilterDevice(source))
        return;
    VantEnterOperation();
    entry = Begin(source, CodeDetachDevice, NULL, NULL, 0, 0);
    End(entry, TRUE, NULL);
    VantDetachAndDelete(source);
    VantLeaveOperation();
}

static FAST_IO_QUERY_NETWORK_OPEN_INFO QueryNetworkOpenInfo;

_Function_class_(FAST_IO_QUERY_NETWORK_OPEN_INFO)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN QueryNetworkOpenInfo(PFILE_OBJECT fileObject, BOOLEAN wait, PFILE_NETWORK_OPEN_INFORMATION buffer,
                                    PIO_STATUS_BLOCK status, PDEVICE_OBJECT device)
{
    PFAST_IO_QUERY_NETWORK_OPEN_INFO routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), FastIoQueryNetworkOpenInfo);
    entry = Begin(device, CodeQueryNetworkOpenInfo, fileObject, NULL, 0, wait);
    if (routine)
        result = routine(fileObject, wait, buffer, status, Lower(device));
    if (result && NT_SUCCESS(status->Status))
        CopyCallData(entry, buffer, sizeof(FILE_NETWORK_OPEN_INFORMATION));
    return LeaveWith(End(entry, result, status));
}

static FAST_IO_MDL_READ MdlRead;

_Function_class_(FAST_IO_MDL_READ)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN MdlRead(PFILE_OBJECT fileObject, PLARGE_INTEGER offset, ULONG length, ULONG key, PMDL* chain,
                       PIO_STATUS_BLOCK status, PDEVICE_OBJECT device)
{
    PFAST_IO_MDL_READ routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), MdlRead);
    entry = Begin(device, CodeMdlRead, fileObject, offset, length, 0);
    if (routine)
        result = routine(fileObject, offset, length, key, chain, status, Lower(device));
    return LeaveWith(End(entry, result, status));
}

static FAST_IO_MDL_READ_COMPLETE MdlReadComplete;

_Function_class_(FAST_IO_MDL_READ_COMPLETE)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN MdlReadComplete(PFILE_OBJECT fileObject, PMDL chain, PDEVICE_OBJECT device)
{
    PFAST_IO_MDL_READ_COMPLETE routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), MdlReadComplete);
    entry = Begin(device, CodeMdlReadComplete, fileObject, NULL, 0, 0);
    if (routine)
        result = routine(fileObject, chain, Lower(device));
    return LeaveWith(End(entry, result, NULL));
}

static FAST_IO_PREPARE_MDL_WRITE PrepareMdlWrite;

_Function_class_(FAST_IO_PREPARE_MDL_WRITE)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN PrepareMdlWrite(PFILE_OBJECT fileObject, PLARGE_INTEGER offset, ULONG length, ULONG key, PMDL* chain,
                               PIO_STATUS_BLOCK status, PDEVICE_OBJECT device)
{
    PFAST_IO_PREPARE_MDL_WRITE routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), PrepareMdlWrite);
    entry = Begin(device, CodeMdlWrite, fileObject, offset, length, 0);
    if (routine)
        result = routine(fileObject, offset, length, key, chain, status, Lower(device));
    return LeaveWith(End(entry, result, status));
}

static FAST_IO_MDL_WRITE_COMPLETE MdlWriteComplete;

_Function_class_(FAST_IO_MDL_WRITE_COMPLETE)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN MdlWriteComplete(PFILE_OBJECT fileObject, PLARGE_INTEGER offset, PMDL chain, PDEVICE_OBJECT device)
{
    PFAST_IO_MDL_WRITE_COMPLETE routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), MdlWriteComplete);
    entry = Begin(device, CodeMdlWriteComplete, fileObject, offset, 0, 0);
    if (routine)
        result = routine(fileObject, offset, chain, Lower(device));
    return LeaveWith(End(entry, result, NULL));
}

static FAST_IO_READ_COMPRESSED ReadCompressed;

_Function_class_(FAST_IO_READ_COMPRESSED)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN ReadCompressed(PFILE_OBJECT fileObject, PLARGE_INTEGER offset, ULONG length, ULONG key, PVOID buffer,
                              PMDL* chain, PIO_STATUS_BLOCK status, struct _COMPRESSED_DATA_INFO* info,
                              ULONG infoLength, PDEVICE_OBJECT device)
{
    PFAST_IO_READ_COMPRESSED routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), FastIoReadCompressed);
    entry = Begin(device, CodeReadCompressed, fileObject, offset, length, 0);
    if (routine)
        result = routine(fileObject, offset, length, key, buffer, chain, status, info, infoLength, Lower(device));
    return LeaveWith(End(entry, result, status));
}

static FAST_IO_WRITE_COMPRESSED WriteCompressed;

_Function_class_(FAST_IO_WRITE_COMPRESSED)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN WriteCompressed(PFILE_OBJECT fileObject, PLARGE_INTEGER offset, ULONG length, ULONG key, PVOID buffer,
                               PMDL* chain, PIO_STATUS_BLOCK status, struct _COMPRESSED_DATA_INFO* info,
                               ULONG infoLength, PDEVICE_OBJECT device)
{
    PFAST_IO_WRITE_COMPRESSED routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), FastIoWriteCompressed);
    entry = Begin(device, CodeWriteCompressed, fileObject, offset, length, 0);
    if (routine)
        result = routine(fileObject, offset, length, key, buffer, chain, status, info, infoLength, Lower(device));
    return LeaveWith(End(entry, result, status));
}

static FAST_IO_MDL_READ_COMPLETE_COMPRESSED MdlReadCompleteCompressed;

_Function_class_(FAST_IO_MDL_READ_COMPLETE_COMPRESSED)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN MdlReadCompleteCompressed(PFILE_OBJECT fileObject, PMDL chain, PDEVICE_OBJECT device)
{
    PFAST_IO_MDL_READ_COMPLETE_COMPRESSED routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), MdlReadCompleteCompressed);
    entry = Begin(device, CodeMdlReadCompleteCompressed, fileObject, NULL, 0, 0);
    if (routine)
        result = routine(fileObject, chain, Lower(device));
    return LeaveWith(End(entry, result, NULL));
}

static FAST_IO_MDL_WRITE_COMPLETE_COMPRESSED MdlWriteCompleteCompressed;

_Function_class_(FAST_IO_MDL_WRITE_COMPLETE_COMPRESSED)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN MdlWriteCompleteCompressed(PFILE_OBJECT fileObject, PLARGE_INTEGER offset, PMDL chain,
                                          PDEVICE_OBJECT device)
{
    PFAST_IO_MDL_WRITE_COMPLETE_COMPRESSED routine;
    VANT_RECORD_ENTRY* entry;
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), MdlWriteCompleteCompressed);
    entry = Begin(device, CodeMdlWriteCompleteCompressed, fileObject, offset, 0, 0);
    if (routine)
        result = routine(fileObject, offset, chain, Lower(device));
    return LeaveWith(End(entry, result, NULL));
}

static FAST_IO_QUERY_OPEN QueryOpen;

_Function_class_(FAST_IO_QUERY_OPEN)
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN QueryOpen(PIRP irp, PFILE_NETWORK_OPEN_INFORMATION buffer, PDEVICE_OBJECT device)
{
    PFAST_IO_QUERY_OPEN routine;
    VANT_RECORD_ENTRY* entry;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    BOOLEAN result = FALSE;
    if (!VantIsFilterDevice(device))
        return FALSE;
    VantEnterOperation();
    routine = LOWER_ROUTINE(LowerTable(device), FastIoQueryOpen);
    entry = Begin(device, CodeQueryOpen, stack->FileObject, NULL, 0, 0);
    if (routine) {
        /* The lower file system expects its own device in the stack location. */
        stack->DeviceObject = Lower(device);
        result = routine(irp, buffer, Lower(device));
        stack->DeviceObject = device;
    }
    if (result && NT_SUCCESS(irp->IoStatus.Status))
        CopyCallData(entry, buffer, sizeof(FILE_NETWORK_OPEN_INFORMATION));
    return LeaveWith(End(entry, result, &irp->IoStatus));
}

/* DriverEntry hangs this table on the driver object. The size lets callers check that a field
   exists, just as LOWER_ROUTINE does for the table below. Fields not named here, such as the
   acquire and release routines, are NULL. A routine added here must test VantIsFilterDevice before
   it uses the device's extension. */
FAST_IO_DISPATCH VantFastIoDispatch = {
    .SizeOfFastIoDispatch = sizeof(FAST_IO_DISPATCH),
    .FastIoCheckIfPossible = CheckIfPossible,
    .FastIoRead = Read,
    .FastIoWrite = Write,
    .FastIoQueryBasicInfo = QueryBasicInfo,
    .FastIoQueryStandardInfo = QueryStandardInfo,
    .FastIoLock = Lock,
    .FastIoUnlockSingle = UnlockSingle,
    .FastIoUnlockAll = UnlockAll,
    .FastIoUnlockAllByKey = UnlockAllByKey,
    .FastIoDeviceControl = DeviceControl,
    .FastIoDetachDevice = DetachDevice,
    .FastIoQueryNetworkOpenInfo = QueryNetworkOpenInfo,
    .MdlRead = MdlRead,
    .MdlReadComplete = MdlReadComplete,
    .PrepareMdlWrite = PrepareMdlWrite,
    .MdlWriteComplete = MdlWriteComplete,
    .FastIoReadCompressed = ReadCompressed,
    .FastIoWriteCompressed = WriteCompressed,
    .MdlReadCompleteCompressed = MdlReadCompleteCompressed,
    .MdlWriteCompleteCompressed = MdlWriteCompleteCompressed,
    .FastIoQueryOpen = QueryOpen,
};
