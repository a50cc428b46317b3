/* A test-only driver that plays a small file system under Wine, which has none that a
 * legacy filter can attach to. It answers requests like a file system would and, on a
 * test's command, sends IRPs and Fast I/O calls through the devices attached above it. */
#include <ntifs.h>

#include "demo_files.h"
#include "test_fs_protocol.h"
#include "test_system.h"
#include "test_transactions.h"

/* Plays a file system at the bottom of several device stacks and lets a test drive requests into
   the filters attached above. A control request reaches ControlDispatch, which picks the newest
   open file and sends an IRP or a Fast I/O call to the top of the target stack. What the filters
   pass down comes back to Dispatch, which answers through FileSystemDispatch or queues the IRP on
   Pended for the worker thread. The driver objects set up here share Dispatch, so requests are
   told apart by device pointer. OpenLock guards the file tables and PendLock the queue.
   DriverEntry builds the devices in order and, when a step after the worker's start fails, undoes
   them through Unload. */
DRIVER_INITIALIZE DriverEntry;

/* The start of this image, as the linker places it. */
extern const UCHAR __ImageBase;

/* Not declared by the headers at hand. */
NTSTATUS NTAPI IoCreateDriver(PUNICODE_STRING name, PDRIVER_INITIALIZE entry);
VOID NTAPI IoDeleteDriver(PDRIVER_OBJECT driver);

/* SendIrp sends this class when a rename command has Count 2, and FileSystemDispatch accepts it
   beside FileRenameInformation, so both forms change the answered name. */
#define FILE_RENAME_INFORMATION_EX_CLASS ((FILE_INFORMATION_CLASS)65)

/* The common header comes first because FsContext is read by filters and the system as a pointer
   to it. Padding is not written here and stays zero, as the only instance is static. */
typedef struct TEST_FCB {
    FSRTL_COMMON_FCB_HEADER Header;
    ULONG Padding[8];
} TEST_FCB;

/* The default start of TopOfStack, used when TestSystemTarget gives no volume. AttachUpper also
   takes its driver object as the owner of UpperDevice. */
static PDEVICE_OBJECT FileSystemDevice;
static PDEVICE_OBJECT ControlDevice;
/* The same file system with direct and with neither-mode transfers, each under a
 * driver object of its own (attach by name finds a device through its driver). */
static PDRIVER_OBJECT DirectDriver;
static PDRIVER_OBJECT NeitherDriver;
static PDEVICE_OBJECT DirectDevice;
static PDEVICE_OBJECT NeitherDevice;
/* A filter of another driver's above the neither-mode device, with buffered transfers
 * (TESTFS_ATTACH_UPPER). */
static PDEVICE_OBJECT UpperDevice;
static NTSTATUS AttachUpper(BOOLEAN attach);
/* A file-system device without a name, as a volume's is. */
static PDRIVER_OBJECT UnnamedDriver;
static PDEVICE_OBJECT UnnamedDevice;

/* Requests held back while the pend switch is on, completed by the worker thread (or,
 * when it is PEND_UNTIL_DETACH, by TESTFS_COMPLETE_HELD). */
#define PEND_UNTIL_DETACH 2
/* 0 lets requests through, 1 holds them for TESTFS_PEND_MILLISECONDS, and PEND_UNTIL_DETACH holds
   them until CompletePended is called with `all`. Pends treats both nonzero values alike; only
   CompletePended tells them apart. */
static volatile LONG PendRequests;
static KSPIN_LOCK PendLock;
static LIST_ENTRY Pended;
static KEVENT WorkerStop;
static HANDLE Worker;
/* One control block serves every file that FileSystemDispatch opens, so a change made by
   TESTFS_SET_FCB_FLAGS shows on all of those open files at once. */
static TEST_FCB Fcb;
/* Its value is not used here; FsContext2 needs only an address. */
static ULONG Ccb;
static SECTION_OBJECT_POINTERS SectionPointers;
/* Files open on the file system, newest last: commands act on the newest one. */
#define MAX_OPEN_FILES 32
static KSPIN_LOCK OpenLock;
/* Holds plain pointers without a reference of their own. A create that succeeds adds an entry and
   the close removes it, so the order of opening is kept. */
static PFILE_OBJECT OpenFiles[MAX_OPEN_FILES];
static ULONG OpenCount;
/* The next Fast I/O query fails without writing its buffer. */
static volatile BOOLEAN FailQueries;
/* File objects the file system made for TESTFS_CREATE_FILE, freed at their close. */
#define MADE_FILE_TAG ((ULONG)0x54737446) /* "FtsT" */
/* A table with holes: NULL marks a free slot, and the order means nothing. It tells FreeMadeFile
   which file objects were allocated here, as opposed to those of the I/O manager. */
static PFILE_OBJECT MadeFiles[MAX_OPEN_FILES];
/* What a name query is answered with (TESTFS_SET_NAME_ANSWER), under OpenLock. */
#define MAX_ANSWER_CHARS 2048
static WCHAR AnswerName[MAX_ANSWER_CHARS];
static ULONG AnswerChars;
/* Zero makes the name answer report its true length; any other value is reported as FileNameLength
   in its place. */
static ULONG AnswerClaimedBytes;
static NTSTATUS AnswerFailure;
/* Counts the name queries that reach FillInformation, including those that then fail.
   TESTFS_COUNT_NAME_QUERIES reads it and sets it back to zero. */
static volatile LONG NameQueries;

/* The status and information must be in the IRP before IoCompleteRequest, and the IRP may be gone
   after it. The status is returned from the argument for that reason, so a dispatch routine
   returns the same value as it stored. */
static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

/* Each byte follows from its position in the file, not in the buffer: a read of 4 bytes at offset
   100 gets the values for 100 to 103. A test can therefore check that data came from the offset it
   asked for. */
static void FillRead(PUCHAR buffer, LONGLONG offset, ULONG length)
{
    for (ULONG i = 0; i < length; ++i)
        buffer[i] = TESTFS_READ_BYTE(offset + i);
}

/* Returns the bytes to report as Information and puts the outcome in `status`. A case that finds
   the buffer too small leaves the switch with `break` and ends in STATUS_BUFFER_TOO_SMALL with 0
   bytes; the other outcomes return from inside the switch. */
static ULONG FillInformation(FILE_INFORMATION_CLASS infoClass, PVOID buffer, ULONG length, NTSTATUS* status)
{
    *status = STATUS_SUCCESS;
    switch (infoClass) {
    case FileBasicInformation: {
        FILE_BASIC_INFORMATION* basic = buffer;
        if (length < sizeof(*basic))
            break;
        RtlZeroMemory(basic, sizeof(*basic));
        basic->FileAttributes = TESTFS_ATTRIBUTES;
        return sizeof(*basic);
    }
    case FileStandardInformation: {
        FILE_STANDARD_INFORMATION* standard = buffer;
        if (length < sizeof(*standard))
            break;
        RtlZeroMemory(standard, sizeof(*standard));
        standard->AllocationSize.QuadPart = TESTFS_ALLOCATION_SIZE;
        standard->EndOfFile.QuadPart = TESTFS_FILE_SIZE;
        standard->NumberOfLinks = 1;
        return sizeof(*standard);
    }
    case FileNameInformation: {
        FILE_NAME_INFORMATION* name = buffer;
        ULONG bytes = AnswerChars * sizeof(WCHAR);
        ULONG needed = FIELD_OFFSET(FILE_NAME_INFORMATION, FileName) + bytes;
        /* Counted before the failure and size checks, so a query that is refused still shows in
           the count. */
        InterlockedIncrement(&NameQueries);
        if (AnswerFailure) {
            *status = AnswerFailure;
            return 0;
        }
        /* Without room for the length field nothing may be written. The check also keeps the
           subtraction for `room` below from wrapping around. */
        if (length < FIELD_OFFSET(FILE_NAME_INFORMATION, FileName))
            break;
        /* Set before the size check, so that a caller that gets STATUS_BUFFER_OVERFLOW learns how
           long the name is and can come back with a larger buffer. */
        name->FileNameLength = bytes;
        if (AnswerClaimedBytes) {
            /* A file system that claims more than it wrote, and more than the buffer holds. */
            ULONG room = length - FIELD_OFFSET(FILE_NAME_INFORMATION, FileName);
            /* The copy stays within the buffer whatever length is claimed. The name starts at
               offset 4, so with a 10-character name (20 bytes) and a length of 12, `room` is 8: 8
               bytes are copied and 12 are returned. */
            RtlCopyMemory(name->FileName, AnswerName, bytes < room ? bytes : room);
            name->FileNameLength = AnswerClaimedBytes;
            return length;
        }
        /* With a 10-character name `needed` is 4 + 20 = 24. A buffer of 12 bytes then gets only
           the length field, and 4 is returned; no part of the name is copied. */
        if (length < needed) {
            *status = STATUS_BUFFER_OVERFLOW;
            return FIELD_OFFSET(FILE_NAME_INFORMATION, FileName);
        }
        RtlCopyMemory(name->FileName, AnswerName, bytes);
        return needed;
    }
    default:
        *status = STATUS_INVALID_INFO_CLASS;
        return 0;
    }
    *status = STATUS_BUFFER_TOO_SMALL;
    return 0;
}

/* Requests that reach the file system itself. */
static NTSTATUS FileSystemDispatch(PIRP irp, PIO_STACK_LOCATION stack);

/* Only these four kinds of request are held. Cleanups, closes, renames and directory queries go
   straight to FileSystemDispatch even while the switch is on. */
static BOOLEAN Pends(UCHAR major)
{
    return PendRequests &&
           (major == IRP_MJ_CREATE || major == IRP_MJ_READ || major == IRP_MJ_WRITE ||
            major == IRP_MJ_QUERY_INFORMATION);
}

static NTSTATUS Pend(PIRP irp)
{
    KIRQL irql;
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    /* The time of arrival travels in the IRP's driver context, which belongs to the driver while
       it holds the IRP. CompletePended reads it back to tell how long the request has waited. */
    irp->Tail.Overlay.DriverContext[0] = (PVOID)(ULONG_PTR)now.QuadPart;
    /* Must come before the insertion: once the lock is released, the worker may complete the IRP
       at any moment, so it is not touched after that. The mark goes together with the
       STATUS_PENDING returned below. */
    IoMarkIrpPending(irp);
    KeAcquireSpinLock(&PendLock, &irql);
    InsertTailList(&Pended, &irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&PendLock, irql);
    return STATUS_PENDING;
}

/* Completes every held request that has waited long enough (all of them when `all`). */
static void CompletePended(BOOLEAN all)
{
    /* Takes one request per round and lets go of the lock before answering it. Completion runs the
       routines of the drivers above, which may send a new request that ends in Pend and needs the
       same lock. */
    for (;;) {
        PIRP irp = NULL;
        LARGE_INTEGER now;
        KIRQL irql;
        KeQuerySystemTime(&now);
        KeAcquireSpinLock(&PendLock, &irql);
        /* Looking at the head is enough: Pend appends at the tail, so the first entry has waited
           longest, and when it is not due the later ones are not either. */
        if (!IsListEmpty(&Pended)) {
            PIRP first = CONTAINING_RECORD(Pended.Flink, IRP, Tail.Overlay.ListEntry);
            LONGLONG since = (LONGLONG)(ULONG_PTR)first->Tail.Overlay.DriverContext[0];
            /* System time counts in units of 100 ns, hence 10000 per millisecond. In the
               PEND_UNTIL_DETACH state age does not matter, and only `all` releases a request. */
            if (all || (PendRequests != PEND_UNTIL_DETACH && now.QuadPart - since >= TESTFS_PEND_MILLISECONDS * 10000LL)) {
                RemoveEntryList(&first->Tail.Overlay.ListEntry);
                irp = first;
            }
        }
        KeReleaseSpinLock(&PendLock, irql);
        if (!irp)
            return;
        /* Goes to FileSystemDispatch and not to Dispatch, which could queue the request again
           while the switch is on. The current stack location is still the file system's own, since
           the IRP was held here. */
        FileSystemDispatch(irp, IoGetCurrentIrpStackLocation(irp));
    }
}

static VOID WorkerRoutine(PVOID context)
{
    LARGE_INTEGER interval;
    UNREFERENCED_PARAMETER(context);
    /* A negative value is a wait relative to now: -100000 units of 100 ns are 10 ms. */
    interval.QuadPart = -10 * 10000LL; /* 10 ms */
    /* The wait doubles as the timer. Each timeout runs one pass over the queue, and setting
       WorkerStop ends the loop. A held request is thus completed on the first pass after its time
       is up, not exactly at it. */
    while (KeWaitForSingleObject(&WorkerStop, Executive, KernelMode, FALSE, &interval) == STATUS_TIMEOUT)
        CompletePended(FALSE);
    /* Empties the queue whatever the age or the switch says, so that no queued IRP is left behind
       when the thread ends and Unload goes on to delete the devices. */
    CompletePended(TRUE);
    PsTerminateSystemThread(STATUS_SUCCESS);
}

/* The end of the line for a request: each case sets `status` and `information` and leaves the
   switch for the one Complete call. It serves new requests from Dispatch, held ones from
   CompletePended and those handed to TestFsAnswer. */
static NTSTATUS FileSystemDispatch(PIRP irp, PIO_STACK_LOCATION stack)
{
    KIRQL irql;
    NTSTATUS status = STATUS_SUCCESS;
    ULONG_PTR information = 0;
    switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
        /* Length counts bytes without a terminator, so the literal's terminator is taken off its
           size: 7 characters give 16 - 2 = 14. The length check also keeps wcsstr away from a file
           object without a name. An open by file ID is left out because its name holds binary
           data, not text. */
        if (stack->FileObject && stack->FileObject->FileName.Length >= sizeof(TESTFS_MISSING_NAME) - sizeof(WCHAR) &&
            !(stack->Parameters.Create.Options & FILE_OPEN_BY_FILE_ID) &&
            wcsstr(stack->FileObject->FileName.Buffer, TESTFS_MISSING_NAME)) {
            status = STATUS_OBJECT_NAME_NOT_FOUND;
            break;
        }
        /* A reparse point: the I/O manager reissues the open elsewhere and discards this
         * file object without a close. (Names are the terminated ones TESTFS_CREATE_FILE makes.) */
        if (stack->FileObject && stack->FileObject->FileName.Length >= sizeof(TESTFS_REPARSE_NAME) - sizeof(WCHAR) &&
            !(stack->Parameters.Create.Options & FILE_OPEN_BY_FILE_ID) &&
            wcsstr(stack->FileObject->FileName.Buffer, TESTFS_REPARSE_NAME)) {
            /* Leaves before the file object is entered in OpenFiles. No close would come to take
               it out again, and later commands would pick a file that no longer exists. */
            status = STATUS_REPARSE;
            information = IO_REPARSE;
            break;
        }
        /* The pointers are what filters above look at to recognise an opened file. When OpenFiles
           is full the create still succeeds, but the file is not recorded and commands cannot
           choose it. */
        if (stack->FileObject) {
            stack->FileObject->FsContext = &Fcb;
            stack->FileObject->FsContext2 = &Ccb;
            stack->FileObject->SectionObjectPointer = &SectionPointers;
            KeAcquireSpinLock(&OpenLock, &irql);
            if (OpenCount < MAX_OPEN_FILES)
                OpenFiles[OpenCount++] = stack->FileObject;
            KeReleaseSpinLock(&OpenLock, irql);
        }
        information = FILE_OPENED;
        break;
    case IRP_MJ_CLOSE:
        KeAcquireSpinLock(&OpenLock, &irql);
        /* The later entries move down one place, which keeps the newest file last. With 5 open
           files and a match at index 1, 5 - 1 - 1 = 3 pointers move. A file that was not recorded
           matches nothing and changes nothing. */
        for (ULONG i = 0; i < OpenCount; ++i) {
            if (OpenFiles[i] == stack->FileObject) {
                RtlMoveMemory(&OpenFiles[i], &OpenFiles[i + 1], (OpenCount - i - 1) * sizeof(PFILE_OBJECT));
                --OpenCount;
                break;
            }
        }
        KeReleaseSpinLock(&OpenLock, irql);
        break;
    case IRP_MJ_READ: {
        /* Reads end at the end of the file: near it, fewer bytes come back than were asked for. */
        LONGLONG offset = stack->Parameters.Read.ByteOffset.QuadPart;
        ULONG length = stack->Parameters.Read.Length;
        /* One routine answers devices of every transfer mode, and each mode leaves the buffer
           elsewhere: an MDL for direct, the system buffer for buffered and the caller's own
           address for neither. They are tried in that order. */
        PVOID buffer = irp->MdlAddress ? MmGetSystemAddressForMdlSafe(irp->MdlAddress, HighPagePriority)
                       : irp->AssociatedIrp.SystemBuffer ? irp->AssociatedIrp.SystemBuffer
                                                         : irp->UserBuffer;
        /* Must precede the shortening below, which relies on the offset being before the end for
           its difference to be positive. */
        if (offset >= TESTFS_FILE_SIZE) {
            status = STATUS_END_OF_FILE;
            break;
        }
        /* With a file size of 1000, a read of 20 bytes at offset 990 is cut to 10. The sum is
           computed in 64 bits, so a large length does not wrap. */
        if (offset + length > TESTFS_FILE_SIZE)
            length = (ULONG)(TESTFS_FILE_SIZE - offset);
        if (buffer)
            FillRead(buffer, offset, length);
        information = length;
        break;
    }
    /* The data is dropped and the file keeps its size; the full length is reported as written. */
    case IRP_MJ_WRITE:
        information = stack->Parameters.Write.Length;
        break;
    case IRP_MJ_QUERY_INFORMATION:
        information = FillInformation(stack->Parameters.QueryFile.FileInformationClass, irp->AssociatedIrp.SystemBuffer,
                                      stack->Parameters.QueryFile.Length, &status);
        break;
    /* The directory looks empty from the first query on, so a filter above sees the end of a
       listing and no entries. */
    case IRP_MJ_DIRECTORY_CONTROL:
        status = STATUS_NO_MORE_FILES;
        break;
    case IRP_MJ_SET_INFORMATION:
        /* A rename: the file answers to its new name from now on. */
        if ((stack->Parameters.SetFile.FileInformationClass == FileRenameInformation ||
             stack->Parameters.SetFile.FileInformationClass == FILE_RENAME_INFORMATION_EX_CLASS) &&
            irp->AssociatedIrp.SystemBuffer) {
            FILE_RENAME_INFORMATION* rename = irp->AssociatedIrp.SystemBuffer;
            ULONG chars = rename->FileNameLength / sizeof(WCHAR);
            /* A longer name is cut to what AnswerName holds. The stored name has no terminator;
               AnswerChars alone says where it ends. */
            if (chars > MAX_ANSWER_CHARS)
                chars = MAX_ANSWER_CHARS;
            /* Name and length change together under the lock. AnswerClaimedBytes and AnswerFailure
               stay as the last TESTFS_SET_NAME_ANSWER left them, so they still shape the answer
               after a rename. */
            KeAcquireSpinLock(&OpenLock, &irql);
            RtlCopyMemory(AnswerName, rename->FileName, chars * sizeof(WCHAR));
            AnswerChars = chars;
            KeReleaseSpinLock(&OpenLock, irql);
        }
        break;
    default:
        break;
    }
    return Complete(irp, status, information);
}

/* Returning STATUS_MORE_PROCESSING_REQUIRED stops the completion here and leaves the IRP to its
   sender, which reads the outcome from it and frees it. `context` is the event on the sender's
   stack. */
static NTSTATUS SentIrpDone(PDEVICE_OBJECT device, PIRP irp, PVOID context)
{
    UNREFERENCED_PARAMETER(device);
    UNREFERENCED_PARAMETER(irp);
    KeSetEvent(context, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

/* Where requests go: the file-system device, or the newest volume when a test chose it. */
static PDEVICE_OBJECT Target(void)
{
    PDEVICE_OBJECT volume = TestSystemTarget();
    return volume ? volume : FileSystemDevice;
}

static PDEVICE_OBJECT TopOfStack(void)
{
    /* Starts at the target and climbs to the last attached device, so that a request passes
       through every filter. Without one, the target itself is the top. The walk is repeated for
       each command because attachments change between them. */
    PDEVICE_OBJECT top = Target();
    while (top->AttachedDevice)
        top = top->AttachedDevice;
    return top;
}

/* The return value says whether a request was sent; how it ended is in `result->Status`. A request
   that the stack fails therefore still returns STATUS_SUCCESS here, and the test gets its result. */
static NTSTATUS SendIrp(const TESTFS_COMMAND* command, PFILE_OBJECT fileObject, TESTFS_RESULT* result)
{
    PDEVICE_OBJECT top = TopOfStack();
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    PIO_STACK_LOCATION next;
    UNICODE_STRING mask;
    KEVENT done;
    NTSTATUS status;
    /* Cut to the size of `Data`, which is the buffer handed down, so that the length told to the
       drivers below does not exceed it. */
    ULONG length = command->Length < sizeof(result->Data) ? command->Length : sizeof(result->Data);

    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    /* The same memory serves as system and user buffer, so that drivers find it whether they
       expect buffered or neither-mode transfers. What they write lands directly in the test's
       result. */
    irp->AssociatedIrp.SystemBuffer = result->Data;
    irp->UserBuffer = result->Data;
    irp->RequestorMode = KernelMode;
    irp->Tail.Overlay.Thread = PsGetCurrentThread();
    irp->Tail.Overlay.OriginalFileObject = fileObject;
    next = IoGetNextIrpStackLocation(irp);
    next->FileObject = fileObject;
    next->DeviceObject = top;
    if (command->Command == TESTFS_SEND_CLEANUP) {
        next->MajorFunction = IRP_MJ_CLEANUP;
    } else if (command->Command == TESTFS_SEND_QUERY_INFORMATION) {
        next->MajorFunction = IRP_MJ_QUERY_INFORMATION;
        next->Parameters.QueryFile.Length = length;
        next->Parameters.QueryFile.FileInformationClass = (FILE_INFORMATION_CLASS)command->Class;
    } else if (command->Command == TESTFS_SEND_CLOSE) {
        next->MajorFunction = IRP_MJ_CLOSE;
    } else if (command->Command == TESTFS_SEND_RENAME) {
        FILE_RENAME_INFORMATION* rename = (FILE_RENAME_INFORMATION*)result->Data;
        /* Clearing the buffer also leaves the replace flag and the root directory at zero: the
           rename asks for no replacement, and its name is not relative to a directory handle. */
        RtlZeroMemory(result->Data, sizeof(result->Data));
        RtlInitUnicodeString(&mask, (PCWSTR)command->Mask);
        rename->FileNameLength = mask.Length;
        RtlCopyMemory(rename->FileName, mask.Buffer, mask.Length);
        next->MajorFunction = IRP_MJ_SET_INFORMATION;
        /* The length covers the fixed part and the name without a terminator. In a 64-bit build
           FileName starts at offset 20, so a 5-character name gives 20 + 10 = 30. */
        next->Parameters.SetFile.Length = FIELD_OFFSET(FILE_RENAME_INFORMATION, FileName) + mask.Length;
        /* Count 1 sends a class that FileSystemDispatch does not take for a rename: the request
           succeeds and the answered name stays. Count 2 sends the extended class, and other values
           the ordinary one. */
        next->Parameters.SetFile.FileInformationClass = command->Count == 1   ? (FILE_INFORMATION_CLASS)0xFF
                                                        : command->Count == 2 ? FILE_RENAME_INFORMATION_EX_CLASS
                                                                              : FileRenameInformation;
    } else {
        next->MajorFunction = IRP_MJ_DIRECTORY_CONTROL;
        next->MinorFunction = IRP_MN_QUERY_DIRECTORY;
        next->Parameters.QueryDirectory.Length = length;
        next->Parameters.QueryDirectory.FileInformationClass = (FILE_INFORMATION_CLASS)command->Class;
        RtlInitUnicodeString(&mask, (PCWSTR)command->Mask);
        /* An empty mask is sent as no mask at all. `mask` lives on this stack, which is enough
           because the function does not return before the request is complete. */
        next->Parameters.QueryDirectory.FileName = mask.Length ? &mask : NULL;
    }
    /* Asked for on success, error and cancellation, since the wait below and the reading of the
       IRP afterwards depend on SentIrpDone having run in every outcome. */
    IoSetCompletionRoutine(irp, SentIrpDone, &done, TRUE, TRUE, TRUE);
    status = IoCallDriver(top, irp);
    /* Any other return value means that completion has already run. After that the IRP still
       exists, because SentIrpDone kept it, so its status can be copied before it is freed. */
    if (status == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, NULL);
    result->Status = (uint32_t)irp->IoStatus.Status;
    result->Information = irp->IoStatus.Information;
    IoFreeIrp(irp);
    return STATUS_SUCCESS;
}

/* A query held below the devices above while the file system deletes its volume device
 * (TESTFS_DETACH_PENDED), completed by a later command (TESTFS_COMPLETE_HELD): by then
 * the driver host has freed what the detach deleted. */
#define HELD_TAG ((ULONG)0x646C6548) /* "Held" */
/* These three outlive the command that sent the query: HeldQueryDone fills them, and CompleteHeld
   hands them to the test. STATUS_PENDING here means that the query has not come back yet. */
static NTSTATUS HeldStatus;
static ULONG_PTR HeldInformation;
static UCHAR HeldData[sizeof(((TESTFS_RESULT*)0)->Data)];

static NTSTATUS HeldQueryDone(PDEVICE_OBJECT device, PIRP irp, PVOID context)
{
    UNREFERENCED_PARAMETER(device);
    UNREFERENCED_PARAMETER(context);
    /* The command that sent this query does not wait for it, so the outcome is saved here and the
       buffer and the IRP are freed on the spot, in that order since the IRP holds the buffer's
       address. The return value keeps the I/O manager from touching the freed IRP. */
    HeldStatus = irp->IoStatus.Status;
    HeldInformation = irp->IoStatus.Information;
    RtlCopyMemory(HeldData, irp->AssociatedIrp.SystemBuffer, sizeof(HeldData));
    ExFreePoolWithTag(irp->AssociatedIrp.SystemBuffer, HELD_TAG);
    IoFreeIrp(irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

/* What the system does when a file system deletes its volume device while a request that
 * went through the devices above is under way below them: it calls the Fast I/O detach of
 * the device attached above. */
static NTSTATUS HoldQueryAndDetach(const TESTFS_COMMAND* command, PFILE_OBJECT fileObject)
{
    PDEVICE_OBJECT top = TopOfStack();
    /* The detach goes to the device directly above the file system's own, which need not be the
       top of the stack where the query enters. */
    PDEVICE_OBJECT above = FileSystemDevice->AttachedDevice;
    PFAST_IO_DISPATCH table = above ? above->DriverObject->FastIoDispatch : NULL;
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    PVOID buffer = ExAllocatePoolWithTag(NonPagedPool, sizeof(HeldData), HELD_TAG);
    PIO_STACK_LOCATION next;
    NTSTATUS status;
    /* Both allocations are tried before either is checked, so the one that succeeded has to be
       given back here. */
    if (!irp || !buffer) {
        if (irp)
            IoFreeIrp(irp);
        if (buffer)
            ExFreePoolWithTag(buffer, HELD_TAG);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(buffer, sizeof(HeldData));
    /* Reset before the query is sent, as HeldQueryDone may overwrite it before IoCallDriver
       returns. */
    HeldStatus = STATUS_PENDING;
    HeldInformation = 0;
    irp->AssociatedIrp.SystemBuffer = buffer;
    irp->UserBuffer = buffer;
    irp->RequestorMode = KernelMode;
    irp->Tail.Overlay.Thread = PsGetCurrentThread();
    irp->Tail.Overlay.OriginalFileObject = fileObject;
    next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_QUERY_INFORMATION;
    next->FileObject = fileObject;
    next->DeviceObject = top;
    next->Parameters.QueryFile.Length = command->Length < sizeof(HeldData) ? command->Length : sizeof(HeldData);
    next->Parameters.QueryFile.FileInformationClass = (FILE_INFORMATION_CLASS)command->Class;
    IoSetCompletionRoutine(irp, HeldQueryDone, NULL, TRUE, TRUE, TRUE);
    /* Held until TESTFS_COMPLETE_HELD: the worker leaves it alone. */
    InterlockedExchange(&PendRequests, PEND_UNTIL_DETACH);
    /* From here on the IRP belongs to HeldQueryDone, which frees it, so nothing below may read it;
       the decision rests on the returned status alone. */
    status = IoCallDriver(top, irp);
    /* The detach is called only while the query is still under way. The table's size is checked
       first because a driver may supply a shorter table that ends before this entry, and the
       pointer itself may be NULL. */
    if (status == STATUS_PENDING && table &&
        table->SizeOfFastIoDispatch > FIELD_OFFSET(FAST_IO_DISPATCH, FastIoDetachDevice) && table->FastIoDetachDevice)
        table->FastIoDetachDevice(above, FileSystemDevice);
    return status;
}

static void CompleteHeld(TESTFS_RESULT* result)
{
    /* The switch goes off first, so that requests sent while the queue is being emptied are not
       held in turn. Every held request is completed, not only the query whose saved answer is
       copied afterwards. */
    InterlockedExchange(&PendRequests, 0);
    CompletePended(TRUE);
    result->Status = (uint32_t)HeldStatus;
    result->Information = HeldInformation;
    RtlCopyMemory(result->Data, HeldData, sizeof(result->Data));
}

/* Removes a file of the file system's own making after its close. */
static void FreeMadeFile(PFILE_OBJECT fileObject)
{
    KIRQL irql;
    BOOLEAN made = FALSE;
    /* The slot is cleared under the lock and the memory freed after it. A file object that is not
       in the table belongs to the I/O manager and is left alone, which lets callers pass whatever
       file was the newest. */
    KeAcquireSpinLock(&OpenLock, &irql);
    for (ULONG i = 0; i < MAX_OPEN_FILES; ++i) {
        if (MadeFiles[i] == fileObject) {
            MadeFiles[i] = NULL;
            made = TRUE;
            break;
        }
    }
    KeReleaseSpinLock(&OpenLock, irql);
    if (!made)
        return;
    /* The name is an allocation of its own, and it is absent when the create had no name. */
    if (fileObject->FileName.Buffer)
        ExFreePoolWithTag(fileObject->FileName.Buffer, MADE_FILE_TAG);
    ExFreePoolWithTag(fileObject, MADE_FILE_TAG);
}

/* A create as the I/O manager sends one, on a file object of our own making. */
static NTSTATUS CreateFile(const TESTFS_COMMAND* command, PFILE_OBJECT related, TESTFS_RESULT* result)
{
    PDEVICE_OBJECT top = TopOfStack();
    PFILE_OBJECT fileObject = ExAllocatePoolWithTag(NonPagedPool, sizeof(FILE_OBJECT), MADE_FILE_TAG);
    /* A nonzero Length gives the name's size in bytes, which allows names that are not text, such
       as an 8-byte file ID that may contain zeros. With Length 0 the terminated text in Mask is
       measured instead. */
    USHORT bytes = command->Length ? (USHORT)command->Length : (USHORT)(wcslen((PCWSTR)command->Mask) * sizeof(WCHAR));
    IO_SECURITY_CONTEXT security;
    PIO_STACK_LOCATION next;
    KEVENT done;
    PIRP irp;
    KIRQL irql;
    if (bytes > sizeof(command->Mask))
        bytes = sizeof(command->Mask);
    if (!fileObject)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(fileObject, sizeof(*fileObject));
    fileObject->Type = 5; /* IO_TYPE_FILE */
    fileObject->Size = sizeof(*fileObject);
    fileObject->DeviceObject = Target();
    /* The test chooses the file object's flags through Count. `related` is the newest open file
       when the command's Offset is 1, and otherwise NULL. */
    fileObject->Flags = command->Count;
    fileObject->RelatedFileObject = related;
    if (bytes) {
        /* Room for a terminator that Length does not count, because FileSystemDispatch searches
           the name with wcsstr. For a 5-character name 12 bytes are allocated, the zero goes to
           index 5, Length is 10 and MaximumLength 12. */
        fileObject->FileName.Buffer = ExAllocatePoolWithTag(NonPagedPool, bytes + sizeof(WCHAR), MADE_FILE_TAG);
        if (!fileObject->FileName.Buffer) {
            ExFreePoolWithTag(fileObject, MADE_FILE_TAG);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        RtlCopyMemory(fileObject->FileName.Buffer, command->Mask, bytes);
        fileObject->FileName.Buffer[bytes / sizeof(WCHAR)] = 0;
        fileObject->FileName.Length = bytes;
        fileObject->FileName.MaximumLength = bytes + sizeof(WCHAR);
    }
    /* Entered before the create is sent, because FreeMadeFile frees only what it finds in this
       table, on the failure paths below as well as after the close. */
    KeAcquireSpinLock(&OpenLock, &irql);
    for (ULONG i = 0; i < MAX_OPEN_FILES; ++i) {
        if (!MadeFiles[i]) {
            MadeFiles[i] = fileObject;
            break;
        }
    }
    KeReleaseSpinLock(&OpenLock, irql);

    irp = IoAllocateIrp(top->StackSize, FALSE);
    if (!irp) {
        FreeMadeFile(fileObject);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(&security, sizeof(security));
    security.DesiredAccess = FILE_READ_DATA;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    irp->RequestorMode = KernelMode;
    irp->Flags = IRP_CREATE_OPERATION | IRP_SYNCHRONOUS_API;
    irp->Tail.Overlay.Thread = PsGetCurrentThread();
    irp->Tail.Overlay.OriginalFileObject = fileObject;
    next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_CREATE;
    next->FileObject = fileObject;
    next->DeviceObject = top;
    next->Parameters.Create.SecurityContext = &security;
    /* The top byte of Options carries the disposition and the rest the create options: FILE_OPEN
       is 1, so a Class of 0x40 becomes 0x01000040. */
    next->Parameters.Create.Options = (FILE_OPEN << 24) | command->Class;
    next->Parameters.Create.ShareAccess = FILE_SHARE_READ;
    IoSetCompletionRoutine(irp, SentIrpDone, &done, TRUE, TRUE, TRUE);
    /* Names the file object under creation for as long as the request is under way, and is called
       again with NULL once it is over, whatever its outcome. */
    TestTransactionsCreating(fileObject);
    if (IoCallDriver(top, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, NULL);
    TestTransactionsCreating(NULL);
    /* The check that follows compares with STATUS_SUCCESS itself: STATUS_REPARSE is 0x104, a
       success code to NT_SUCCESS, yet it leaves no open file. Information carries the file
       object's address in place of the create's own value. */
    result->Status = (uint32_t)irp->IoStatus.Status;
    result->Information = (uint64_t)(ULONG_PTR)fileObject;
    /* Failed or reparsed: the file object is not opened, and no close follows. */
    if (irp->IoStatus.Status != STATUS_SUCCESS)
        FreeMadeFile(fileObject);
    IoFreeIrp(irp);
    return STATUS_SUCCESS;
}

static void SetNameAnswer(const TESTFS_COMMAND* command)
{
    ULONG chars = (ULONG)wcslen((PCWSTR)command->Mask);
    KIRQL irql;
    KeAcquireSpinLock(&OpenLock, &irql);
    AnswerChars = 0;
    /* Count repeats the text to build long names, with 0 taken as 1, and only whole copies are
       added. Ten characters with Count 300 stop at 204 copies, 2040 characters, since one more
       would make 2050 and exceed 2048. */
    for (ULONG i = 0; i < (command->Count ? command->Count : 1) && AnswerChars + chars <= MAX_ANSWER_CHARS; ++i) {
        RtlCopyMemory(AnswerName + AnswerChars, command->Mask, chars * sizeof(WCHAR));
        AnswerChars += chars;
    }
    /* Zero in either field switches that distortion off, so a command with only a Mask brings back
       plain answers. */
    AnswerClaimedBytes = command->Length;
    AnswerFailure = (NTSTATUS)command->Class;
    KeReleaseSpinLock(&OpenLock, irql);
}

static NTSTATUS CallFastIo(const TESTFS_COMMAND* command, PFILE_OBJECT fileObject, TESTFS_RESULT* result)
{
    PDEVICE_OBJECT top = TopOfStack();
    /* Calls the top device's routines directly, as the I/O manager does, so that a filter's own
       Fast I/O entries run first and decide whether to go on to the file system. */
    PFAST_IO_DISPATCH table = top->DriverObject->FastIoDispatch;
    IO_STATUS_BLOCK io;
    LARGE_INTEGER offset;
    ULONG length = command->Length < sizeof(result->Data) ? command->Length : sizeof(result->Data);
    BOOLEAN answer = FALSE;
    offset.QuadPart = command->Offset;
    if (!table)
        return STATUS_NOT_SUPPORTED;
    /* Fills the status and the data with a known byte, so that the test can tell a routine that
       wrote its answer from one that left it alone. */
    RtlFillMemory(&io, sizeof(io), TESTFS_STALE_BYTE);
    RtlFillMemory(result->Data, sizeof(result->Data), TESTFS_STALE_BYTE);
    /* Set anew for each command that gets here, so a requested failure does not carry over to the
       next one. FastQueryBasic reads it at the bottom of the stack. */
    FailQueries = command->Command == TESTFS_FASTIO_QUERY_BASIC && command->Count == 1;
    switch (command->Command) {
    case TESTFS_FASTIO_CHECK_IF_POSSIBLE:
        answer = table->FastIoCheckIfPossible(fileObject, &offset, length, TRUE, 0, TRUE, &io, top);
        break;
    case TESTFS_FASTIO_READ:
        answer = table->FastIoRead(fileObject, &offset, length, TRUE, 0, result->Data, &io, top);
        break;
    /* Only the last call's answer is reported. With Count 0 no call is made: the answer stays
       FALSE and the status keeps the stale bytes. */
    case TESTFS_FASTIO_READ_MANY:
        for (ULONG i = 0; i < command->Count; ++i)
            answer = table->FastIoRead(fileObject, &offset, length, TRUE, 0, result->Data, &io, top);
        break;
    case TESTFS_FASTIO_DEVICE_CONTROL:
        answer = table->FastIoDeviceControl(fileObject, TRUE, NULL, 0, result->Data, length, command->Class, &io, top);
        break;
    case TESTFS_FASTIO_QUERY_BASIC:
        answer = table->FastIoQueryBasicInfo(fileObject, TRUE, (PFILE_BASIC_INFORMATION)result->Data, &io, top);
        break;
    default:
        return STATUS_INVALID_PARAMETER;
    }
    /* Answer tells whether the fast path took the request, and Status how it went. After a FALSE
       answer the status may still be the stale filling. */
    result->Answer = answer;
    result->Status = (uint32_t)io.Status;
    result->Information = io.Information;
    return STATUS_SUCCESS;
}

/* The descriptor of another driver's named device, read through a handle to the device
 * object (user mode can only open files on a device, whose descriptors are the files').
 * Wine finds drivers by name, not devices. */
__declspec(dllimport) extern POBJECT_TYPE* IoDriverObjectType;

static BOOLEAN HasName(PDEVICE_OBJECT device)
{
    UCHAR buffer[512];
    ULONG needed = 0;
    POBJECT_NAME_INFORMATION info = (POBJECT_NAME_INFORMATION)buffer;
    /* An object without a name also yields success, with an empty string, so the length has to be
       checked as well. */
    return NT_SUCCESS(ObQueryNameString(device, info, sizeof(buffer), &needed)) && info->Name.Length > 0;
}

static NTSTATUS ReadSecurity(const TESTFS_COMMAND* command, TESTFS_RESULT* result)
{
    UNICODE_STRING name;
    PDRIVER_OBJECT driver = NULL;
    PDEVICE_OBJECT device;
    HANDLE handle = NULL;
    ULONG needed = 0;
    NTSTATUS status;
    RtlInitUnicodeString(&name, (PCWSTR)command->Mask);
    status = ObReferenceObjectByName(&name, OBJ_CASE_INSENSITIVE, NULL, 0, *IoDriverObjectType, KernelMode, NULL,
                                     (PVOID*)&driver);
    if (!NT_SUCCESS(status))
        goto Exit;
    /* Takes the driver's first device that has a name; unnamed ones are passed over. The loop ends
       with NULL when there is none, which becomes STATUS_OBJECT_NAME_NOT_FOUND below. */
    for (device = driver->DeviceObject; device && !HasName(device); device = device->NextDevice)
        ;
    status = device ? ObOpenObjectByPointer(device, OBJ_KERNEL_HANDLE, NULL, READ_CONTROL, NULL, KernelMode, &handle)
                    : STATUS_OBJECT_NAME_NOT_FOUND;
    /* Released only after the device is opened, so that the driver is held while its device list
       is walked. From then on the handle keeps the device. */
    ObDereferenceObject(driver);
    if (!NT_SUCCESS(status))
        goto Exit;
    status = ZwQuerySecurityObject(handle, DACL_SECURITY_INFORMATION, result->Data, sizeof(result->Data), &needed);
    ZwClose(handle);
/* Every outcome arrives here and is reported in `result->Status`, while the function returns
   STATUS_SUCCESS so that the result reaches the test. */
Exit:
    result->Status = (uint32_t)status;
    result->Information = NT_SUCCESS(status) ? needed : 0;
    return STATUS_SUCCESS;
}

/* This image's range from its headers, or another driver's as its driver object has it. */
static NTSTATUS ImageRange(const TESTFS_COMMAND* command, TESTFS_RESULT* result)
{
    UNICODE_STRING name;
    PDRIVER_OBJECT driver = NULL;
    NTSTATUS status;
    if (command->Mask[0] == 0) {
        const UCHAR* base = (const UCHAR*)&__ImageBase;
        /* The field at 0x3C of an image holds the offset of its PE header. The optional header
           follows 0x18 bytes later, after the 4-byte signature and the 20-byte file header, and
           SizeOfImage is 0x38 into it. With a PE header at 0x80 the size is read at 0xD0. */
        ULONG newHeader = *(const ULONG*)(base + 0x3C);
        result->Information = (uint64_t)(ULONG_PTR)base;
        result->Answer = *(const ULONG*)(base + newHeader + 0x18 + 0x38); /* the optional header's SizeOfImage */
        return STATUS_SUCCESS;
    }
    RtlInitUnicodeString(&name, (PCWSTR)command->Mask);
    status = ObReferenceObjectByName(&name, OBJ_CASE_INSENSITIVE, NULL, 0, *IoDriverObjectType, KernelMode, NULL,
                                     (PVOID*)&driver);
    /* On failure Information and Answer keep the zeros that ControlDispatch put there, and only
       Status tells why. */
    if (NT_SUCCESS(status)) {
        result->Information = (uint64_t)(ULONG_PTR)driver->DriverStart;
        result->Answer = driver->DriverSize;
        ObDereferenceObject(driver);
    }
    result->Status = (uint32_t)status;
    return STATUS_SUCCESS;
}

static NTSTATUS ControlDispatch(PIRP irp, PIO_STACK_LOCATION stack)
{
    TESTFS_COMMAND command;
    TESTFS_RESULT* result = irp->AssociatedIrp.SystemBuffer;
    PFILE_OBJECT fileObject;
    KIRQL irql;
    NTSTATUS status;
    /* Opening, cleaning up and closing the control device need no work and simply succeed. */
    if (stack->MajorFunction != IRP_MJ_DEVICE_CONTROL)
        return Complete(irp, STATUS_SUCCESS, 0);
    /* Both sizes are checked before the buffer is read: the input must hold a whole command and
       the output a whole result. */
    if (stack->Parameters.DeviceIoControl.IoControlCode != TESTFS_IOCTL_SEND ||
        stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(command) ||
        stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(*result))
        return Complete(irp, STATUS_INVALID_PARAMETER, 0);
    /* Handled before the copy below, which takes only a TESTFS_COMMAND: the demo's commands have a
       larger layout and are read from the request's own buffer. */
    if (DemoFilesHandles(((const TESTFS_COMMAND*)irp->AssociatedIrp.SystemBuffer)->Command)) {
        status = DemoFilesCommand(irp->AssociatedIrp.SystemBuffer,
                                  stack->Parameters.DeviceIoControl.InputBufferLength, result);
        return Complete(irp, status, NT_SUCCESS(status) ? sizeof(*result) : 0);
    }
    /* Input and result share one buffer, so the command has to be copied out before the result is
       cleared. The terminator put into Mask is what wcslen and RtlInitUnicodeString rely on later. */
    RtlCopyMemory(&command, irp->AssociatedIrp.SystemBuffer, sizeof(command));
    command.Mask[31] = 0;
    RtlZeroMemory(result, sizeof(*result));
    if (TestSystemCommand(&command, result, &status))
        return Complete(irp, status, NT_SUCCESS(status) ? sizeof(*result) : 0);
    if (command.Command == TESTFS_IMAGE_RANGE)
        return Complete(irp, ImageRange(&command, result), sizeof(*result));
    if (command.Command == TESTFS_READ_SECURITY)
        return Complete(irp, ReadSecurity(&command, result), sizeof(*result));
    if (command.Command == TESTFS_SET_FCB_FLAGS) {
        Fcb.Header.Flags = (UCHAR)command.Count;
        return Complete(irp, STATUS_SUCCESS, sizeof(*result));
    }
    /* Count 2 only reads the flags of the device attached above UpperDevice. It must be tested
       before the next case, which would take any Count other than 1 as a detach. */
    if (command.Command == TESTFS_ATTACH_UPPER && command.Count == 2) {
        result->Information = UpperDevice && UpperDevice->AttachedDevice ? UpperDevice->AttachedDevice->Flags : 0;
        return Complete(irp, STATUS_SUCCESS, sizeof(*result));
    }
    if (command.Command == TESTFS_ATTACH_UPPER)
        return Complete(irp, AttachUpper(command.Count == 1), sizeof(*result));
    if (command.Command == TESTFS_SET_PENDING) {
        /* Switching off does not complete what is already queued; the worker still does that once
           each request has waited its time. */
        InterlockedExchange(&PendRequests, command.Count == 1);
        return Complete(irp, STATUS_SUCCESS, sizeof(*result));
    }
    if (command.Command == TESTFS_SET_NAME_ANSWER) {
        SetNameAnswer(&command);
        return Complete(irp, STATUS_SUCCESS, sizeof(*result));
    }
    if (command.Command == TESTFS_COUNT_NAME_QUERIES) {
        /* Read and reset in one step, so a query that arrives in between is counted in the next
           reading. */
        result->Information = (uint64_t)InterlockedExchange(&NameQueries, 0);
        return Complete(irp, STATUS_SUCCESS, sizeof(*result));
    }
    KeAcquireSpinLock(&OpenLock, &irql);
    fileObject = OpenCount ? OpenFiles[OpenCount - 1] : NULL;
    KeReleaseSpinLock(&OpenLock, irql);
    /* This and TESTFS_COMPLETE_HELD work without an open file, so they come before the check that
       refuses commands when there is none. */
    if (command.Command == TESTFS_CREATE_FILE)
        return Complete(irp, CreateFile(&command, command.Offset == 1 ? fileObject : NULL, result), sizeof(*result));
    if (command.Command == TESTFS_COMPLETE_HELD) {
        CompleteHeld(result);
        return Complete(irp, STATUS_SUCCESS, sizeof(*result));
    }
    if (!fileObject)
        return Complete(irp, STATUS_INVALID_DEVICE_STATE, 0);
    if (command.Command == TESTFS_DETACH_PENDED) {
        result->Status = (uint32_t)HoldQueryAndDetach(&command, fileObject);
        return Complete(irp, STATUS_SUCCESS, sizeof(*result));
    }
    if (command.Command == TESTFS_SEND_QUERY_INFORMATION || command.Command == TESTFS_SEND_QUERY_DIRECTORY ||
        command.Command == TESTFS_SEND_CLEANUP || command.Command == TESTFS_SEND_RENAME) {
        status = SendIrp(&command, fileObject, result);
    } else if (command.Command == TESTFS_SEND_CLOSE) {
        /* The close has come back by the time SendIrp returns, so the file system has already
           dropped the file from OpenFiles when its memory is freed. */
        status = SendIrp(&command, fileObject, result);
        FreeMadeFile(fileObject);
    } else {
        status = CallFastIo(&command, fileObject, result);
    }
    return Complete(irp, status, NT_SUCCESS(status) ? sizeof(*result) : 0);
}

static NTSTATUS AttachUpper(BOOLEAN attach)
{
    NTSTATUS status = STATUS_SUCCESS;
    /* Attaching twice or detaching when nothing is attached does nothing and succeeds, which lets
       Unload call this unconditionally. */
    if (attach && !UpperDevice) {
        PDEVICE_OBJECT lower;
        status = IoCreateDevice(FileSystemDevice->DriverObject, 0, NULL, FILE_DEVICE_UNKNOWN, 0, FALSE, &UpperDevice);
        if (!NT_SUCCESS(status)) {
            UpperDevice = NULL;
            return status;
        }
        /* Buffered transfers are set here while the device below has neither flag, so the two
           differ in mode on one stack. */
        UpperDevice->Flags |= DO_BUFFERED_IO;
        lower = IoAttachDeviceToDeviceStack(UpperDevice, NeitherDevice);
        if (!lower) {
            IoDeleteDevice(UpperDevice);
            UpperDevice = NULL;
            return STATUS_NO_SUCH_DEVICE;
        }
        /* The I/O manager clears this flag by itself only for devices made during DriverEntry;
           this one is made on a command, and others cannot attach to it until the flag is gone. */
        UpperDevice->Flags &= ~DO_DEVICE_INITIALIZING;
    } else if (!attach && UpperDevice) {
        /* IoDetachDevice takes the lower device, not the one being removed. The link has to be
           undone before the upper device is deleted. */
        IoDetachDevice(NeitherDevice);
        IoDeleteDevice(UpperDevice);
        UpperDevice = NULL;
    }
    return status;
}

/* Answers a request at once: it passes neither the pend switch nor the device checks of Dispatch. */
NTSTATUS TestFsAnswer(PIRP irp)
{
    return FileSystemDispatch(irp, IoGetCurrentIrpStackLocation(irp));
}

static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (device == ControlDevice)
        return ControlDispatch(irp, stack);
    if (device == UpperDevice) {
        /* Passes the request down with the same stack location and no completion routine, so the
           lower device sees the parameters unchanged. */
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(NeitherDevice, irp);
    }
    /* Asked before the pend switch, so that TESTFS_SET_PENDING does not hold back requests on the
       demo's files. */
    if (DemoFilesOwns(stack->FileObject))
        return DemoFilesDispatch(irp, stack);
    if (Pends(stack->MajorFunction))
        return Pend(irp);
    return FileSystemDispatch(irp, stack);
}

static BOOLEAN FastRead(PFILE_OBJECT fileObject, PLARGE_INTEGER offset, ULONG length, BOOLEAN wait, ULONG key,
                        PVOID buffer, PIO_STATUS_BLOCK status, PDEVICE_OBJECT device)
{
    UNREFERENCED_PARAMETER(fileObject);
    UNREFERENCED_PARAMETER(wait);
    UNREFERENCED_PARAMETER(key);
    UNREFERENCED_PARAMETER(device);
    /* Uses the same pattern as the IRP read, so both paths give the same byte for the same offset. */
    FillRead(buffer, offset->QuadPart, length);
    status->Status = STATUS_SUCCESS;
    status->Information = length;
    return TRUE;
}

static BOOLEAN FastDeviceControl(PFILE_OBJECT fileObject, BOOLEAN wait, PVOID input, ULONG inputLength, PVOID output,
                                 ULONG outputLength, ULONG code, PIO_STATUS_BLOCK status, PDEVICE_OBJECT device)
{
    UNREFERENCED_PARAMETER(fileObject);
    UNREFERENCED_PARAMETER(wait);
    UNREFERENCED_PARAMETER(input);
    UNREFERENCED_PARAMETER(inputLength);
    UNREFERENCED_PARAMETER(output);
    UNREFERENCED_PARAMETER(outputLength);
    UNREFERENCED_PARAMETER(code);
    UNREFERENCED_PARAMETER(device);
    /* The output buffer is not written, so after CallFastIo it still shows the stale bytes. */
    status->Status = STATUS_SUCCESS;
    status->Information = 0;
    return TRUE;
}

static BOOLEAN FastQueryBasic(PFILE_OBJECT fileObject, BOOLEAN wait, PFILE_BASIC_INFORMATION buffer,
                              PIO_STATUS_BLOCK status, PDEVICE_OBJECT device)
{
    UNREFERENCED_PARAMETER(fileObject);
    UNREFERENCED_PARAMETER(wait);
    UNREFERENCED_PARAMETER(device);
    /* TRUE means that the request was dealt with, not that it succeeded: the failure is in the
       status, and the buffer is left as it was. */
    if (FailQueries) {
        status->Status = STATUS_ACCESS_DENIED;
        status->Information = 0;
        return TRUE;
    }
    status->Information = FillInformation(FileBasicInformation, buffer, sizeof(*buffer), &status->Status);
    return TRUE;
}

/* Like a file system's: answers whether the fast path may be taken, and writes no status. */
static BOOLEAN FastCheckIfPossible(PFILE_OBJECT fileObject, PLARGE_INTEGER offset, ULONG length, BOOLEAN wait,
                                   ULONG key, BOOLEAN checkForRead, PIO_STATUS_BLOCK status, PDEVICE_OBJECT device)
{
    UNREFERENCED_PARAMETER(fileObject);
    UNREFERENCED_PARAMETER(offset);
    UNREFERENCED_PARAMETER(length);
    UNREFERENCED_PARAMETER(wait);
    UNREFERENCED_PARAMETER(key);
    UNREFERENCED_PARAMETER(checkForRead);
    UNREFERENCED_PARAMETER(status);
    UNREFERENCED_PARAMETER(device);
    return TRUE;
}

/* One table for the driver objects that SetUpDriver prepares. Entries not named here are NULL,
   which tells callers that the routine is missing. */
static FAST_IO_DISPATCH FastIo = {
    .FastIoCheckIfPossible = FastCheckIfPossible,
    .SizeOfFastIoDispatch = sizeof(FAST_IO_DISPATCH),
    .FastIoRead = FastRead,
    .FastIoDeviceControl = FastDeviceControl,
    .FastIoQueryBasicInfo = FastQueryBasic,
};

/* A fresh prefix has no "\FileSystem" directories, which file systems and their filters live in. */
static void CreateDirectory(PCWSTR path)
{
    UNICODE_STRING name;
    OBJECT_ATTRIBUTES attributes;
    HANDLE directory;
    RtlInitUnicodeString(&name, path);
    /* OBJ_PERMANENT keeps the directory in place after its handle is closed. A failure, such as a
       directory that already exists, is passed over. */
    InitializeObjectAttributes(&attributes, &name, OBJ_PERMANENT | OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
    if (NT_SUCCESS(ZwCreateDirectoryObject(&directory, DIRECTORY_ALL_ACCESS, &attributes)))
        ZwClose(directory);
}

static NTSTATUS CreateNamedDevice(PDRIVER_OBJECT driver, PCWSTR deviceName, PCWSTR linkName, DEVICE_TYPE type,
                                  ULONG transferFlags, PDEVICE_OBJECT* device)
{
    UNICODE_STRING name;
    UNICODE_STRING link;
    NTSTATUS status;
    RtlInitUnicodeString(&name, deviceName);
    RtlInitUnicodeString(&link, linkName);
    status = IoCreateDevice(driver, 0, &name, type, 0, FALSE, device);
    if (!NT_SUCCESS(status))
        return status;
    (*device)->Flags |= transferFlags;
    (*device)->Flags &= ~DO_DEVICE_INITIALIZING;
    /* A link left over from an earlier load would make the creation fail with a name collision.
       That there is none to delete is the usual case, so the result is ignored. */
    IoDeleteSymbolicLink(&link);
    return IoCreateSymbolicLink(&link, &name);
}

static void SetUpDriver(PDRIVER_OBJECT driver)
{
    for (ULONG major = 0; major <= IRP_MJ_MAXIMUM_FUNCTION; ++major)
        driver->MajorFunction[major] = Dispatch;
    driver->FastIoDispatch = &FastIo;
}

static NTSTATUS DirectEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    UNREFERENCED_PARAMETER(registryPath);
    /* Kept for Unload, which deletes the driver object that IoCreateDriver made for this entry. */
    DirectDriver = driver;
    SetUpDriver(driver);
    return CreateNamedDevice(driver, TESTFS_DIRECT_DEVICE, L"\\DosDevices\\VantTestFsDirect",
                             FILE_DEVICE_DISK_FILE_SYSTEM, DO_DIRECT_IO, &DirectDevice);
}

static NTSTATUS NeitherEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    UNREFERENCED_PARAMETER(registryPath);
    NeitherDriver = driver;
    SetUpDriver(driver);
    /* Neither transfer flag is set, which is what makes the device hand down the caller's own
       buffer address. */
    return CreateNamedDevice(driver, TESTFS_NEITHER_DEVICE, L"\\DosDevices\\VantTestFsNeither",
                             FILE_DEVICE_DISK_FILE_SYSTEM, 0, &NeitherDevice);
}

static NTSTATUS UnnamedEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    NTSTATUS status;
    UNREFERENCED_PARAMETER(registryPath);
    UnnamedDriver = driver;
    SetUpDriver(driver);
    /* Without a name or a link the device can only be reached through its driver object. */
    status = IoCreateDevice(driver, 0, NULL, FILE_DEVICE_DISK_FILE_SYSTEM, 0, FALSE, &UnnamedDevice);
    if (NT_SUCCESS(status))
        UnnamedDevice->Flags &= ~DO_DEVICE_INITIALIZING;
    return status;
}

static VOID Unload(PDRIVER_OBJECT driver)
{
    UNICODE_STRING link;
    UNREFERENCED_PARAMETER(driver);
    /* The worker goes first: its last pass completes held requests, which needs the devices still
       in place. Waiting on the thread's handle makes sure that its code has finished before
       anything else is taken apart. */
    if (Worker) {
        KeSetEvent(&WorkerStop, IO_NO_INCREMENT, FALSE);
        ZwWaitForSingleObject(Worker, FALSE, NULL);
        ZwClose(Worker);
    }
    DemoFilesUnload();
    TestSystemUnload();
    RtlInitUnicodeString(&link, L"\\DosDevices\\VantTestFsDirect");
    IoDeleteSymbolicLink(&link);
    RtlInitUnicodeString(&link, L"\\DosDevices\\VantTestFsNeither");
    IoDeleteSymbolicLink(&link);
    /* UpperDevice sits on NeitherDevice, so it has to be detached before that one is deleted. */
    AttachUpper(FALSE);
    /* The checks are needed because DriverEntry also calls this when it fails halfway, with some
       devices and drivers not yet made. Each device is deleted before its driver object. */
    if (DirectDevice)
        IoDeleteDevice(DirectDevice);
    if (NeitherDevice)
        IoDeleteDevice(NeitherDevice);
    if (DirectDriver)
        IoDeleteDriver(DirectDriver);
    if (NeitherDriver)
        IoDeleteDriver(NeitherDriver);
    if (UnnamedDevice)
        IoDeleteDevice(UnnamedDevice);
    if (UnnamedDriver)
        IoDeleteDriver(UnnamedDriver);
    RtlInitUnicodeString(&link, L"\\DosDevices\\VantTestFs");
    IoDeleteSymbolicLink(&link);
    RtlInitUnicodeString(&link, L"\\DosDevices\\VantTestFsControl");
    IoDeleteSymbolicLink(&link);
    if (ControlDevice)
        IoDeleteDevice(ControlDevice);
    if (FileSystemDevice)
        IoDeleteDevice(FileSystemDevice);
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    NTSTATUS status;
    UNREFERENCED_PARAMETER(registryPath);
    KeInitializeSpinLock(&OpenLock);
    /* The count leaves out the terminator: an 8-character literal takes 18 bytes, so 18 / 2 - 1 =
       8 characters and 16 bytes are copied. */
    AnswerChars = sizeof(TESTFS_FILE_NAME) / sizeof(WCHAR) - 1;
    RtlCopyMemory(AnswerName, TESTFS_FILE_NAME, sizeof(TESTFS_FILE_NAME) - sizeof(WCHAR));
    Fcb.Header.NodeTypeCode = TESTFS_NODE_TYPE;
    Fcb.Header.NodeByteSize = sizeof(Fcb);
    Fcb.Header.Flags = FSRTL_FLAG_ADVANCED_HEADER;
    Fcb.Header.IsFastIoPossible = FastIoIsPossible;
    Fcb.Header.AllocationSize.QuadPart = TESTFS_ALLOCATION_SIZE;
    Fcb.Header.FileSize.QuadPart = TESTFS_FILE_SIZE;
    Fcb.Header.ValidDataLength.QuadPart = TESTFS_FILE_SIZE;
    SectionPointers.DataSectionObject = (PVOID)(ULONG_PTR)0x1110;

    /* The parent directory has to exist before the one inside it. */
    CreateDirectory(L"\\FileSystem");
    CreateDirectory(L"\\FileSystem\\Filters");
    /* Lock, queue and event must be ready before the thread starts, as the worker uses them right
       away. */
    KeInitializeSpinLock(&PendLock);
    InitializeListHead(&Pended);
    KeInitializeEvent(&WorkerStop, NotificationEvent, FALSE);
    status = PsCreateSystemThread(&Worker, THREAD_ALL_ACCESS, NULL, NULL, NULL, WorkerRoutine, NULL);
    /* Returns without calling Unload, since no device or driver object has been made yet. */
    if (!NT_SUCCESS(status)) {
        Worker = NULL;
        return status;
    }
    /* The file system supports transactions (the stand-in's, test_transactions.c). */
    status = CreateNamedDevice(driver, TESTFS_BUFFERED_DEVICE, L"\\DosDevices\\VantTestFs", FILE_DEVICE_DISK_FILE_SYSTEM,
                               DO_BUFFERED_IO | DO_SUPPORTS_TRANSACTIONS, &FileSystemDevice);
    /* Each step runs only if the ones before it succeeded, so the first failure falls through to
       the single cleanup below with its status intact. */
    if (NT_SUCCESS(status))
        status = CreateNamedDevice(driver, L"\\Device\\VantTestFsControl", L"\\DosDevices\\VantTestFsControl",
                                   FILE_DEVICE_UNKNOWN, DO_BUFFERED_IO, &ControlDevice);
    if (NT_SUCCESS(status)) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, L"\\Driver\\VantTestFsDirect");
        status = IoCreateDriver(&name, DirectEntry);
    }
    if (NT_SUCCESS(status)) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, L"\\Driver\\VantTestFsNeither");
        status = IoCreateDriver(&name, NeitherEntry);
    }
    if (NT_SUCCESS(status)) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, TESTFS_UNNAMED_DRIVER);
        status = IoCreateDriver(&name, UnnamedEntry);
    }
    if (NT_SUCCESS(status))
        status = TestSystemInitialize(driver);
    /* Comes after the file-system device is made, since the demo sends its requests down that
       device's stack. */
    if (NT_SUCCESS(status))
        status = DemoFilesInitialize(FileSystemDevice);
    if (!NT_SUCCESS(status)) {
        Unload(driver);
        return status;
    }
    /* Set for this driver object after the other steps have succeeded; the further drivers did the
       same in their own entry routines. */
    SetUpDriver(driver);
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
}
