/* The demo's files: named files of the test file system that programs (the run command's
 * workload) ask it to work on. Under Wine an ordinary program's file I/O never reaches a
 * driver, so the file system builds each request itself and sends it from the top of its
 * volume's stack on the asking program's thread, as the I/O manager would. */
#include "demo_files.h"

/* Plays ordinary files for a control program: DemoFilesCommand turns each command into a request,
   Send passes it to the top of the volume's device stack, and DemoFilesDispatch answers it once it
   has come down to the bottom. Answer does the answering, either at once or later from a worker
   thread, when the command asked for a delay. An opened file lives in the Files table until its
   close, and its address serves as the handle for later commands. DemoFilesInitialize has to run
   before any command, and DemoFilesUnload first stops the worker and then frees what is still
   open. */
int __cdecl _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...);

#define DEMO_TAG ((ULONG)0x6D447354) /* "TsDm" */
#define MAX_DEMO_FILES 256
#define MAX_TRANSFER 0x10000

/* One static instance serves all demo files. The sizes in its header stay zero, because a file's
   own size is kept in its DEMO_FILE and size queries are answered from there. */
typedef struct DEMO_FCB {
    FSRTL_COMMON_FCB_HEADER Header;
    ULONG Padding[8];
} DEMO_FCB;

/* One open file. The file object comes first, so that the file object is the file; its
 * FsContext2 points at itself, which marks it as the demo's. */
typedef struct DEMO_FILE {
    FILE_OBJECT FileObject;
    /* The buffer behind FileObject.FileName. A rename leaves it alone, so a filter that reads the
       file object still sees the name the file was opened with. */
    WCHAR OpenName[TESTFS_DEMO_MAX_PATH];
    /* What a name query answers: the open name, or the name of the latest rename. */
    WCHAR Name[TESTFS_DEMO_MAX_PATH];
    /* Length of Name in characters, without the terminator. */
    USHORT NameChars;
    BOOLEAN Directory;
    /* Set by the first listing that is answered without a forced failure. Nothing resets it, so
       listing again takes a newly opened file. */
    BOOLEAN Listed;
    /* Set at open and raised by writes that end beyond it. No file content is stored: reads
       compute their bytes from the offset. */
    LONGLONG Size;
    /* How the file system answers the request under way (only that one: the name queries a
     * filter sends meanwhile are answered as usual). */
    PIRP AnsweredIrp;
    NTSTATUS Failure;
    ULONG PendMilliseconds;
} DEMO_FILE;

/* The bottom of the stack that requests travel down. TopOfStack starts from it, and new file
   objects name it as their device. */
static PDEVICE_OBJECT Volume;
static DEMO_FCB Fcb;
static SECTION_OBJECT_POINTERS SectionPointers;
static KSPIN_LOCK FilesLock;
/* Open files, in no order; a free slot is NULL. FilesLock guards adding and finding. Files of a
   walk are not entered here, so they have no handle. */
static DEMO_FILE* Files[MAX_DEMO_FILES];
/* Zero until a drive command with a valid letter arrives, which tells DemoFilesUnload whether
   there is a link to remove. */
static WCHAR DriveLetter;
/* Requests held back until their time has come, completed by the worker thread. */
static KSPIN_LOCK PendLock;
/* Linked through each request's Tail.Overlay.ListEntry, in order of arrival. Deadlines may be in
   another order, since each request brings its own delay. */
static LIST_ENTRY Pended;
static KEVENT WorkerStop;
static HANDLE Worker;

/* Relies on the command numbers being contiguous, from 40 (drive) to 51 (walk). A new command
   needs a number inside these bounds, or the bounds have to move with it. */
BOOLEAN DemoFilesHandles(uint32_t command)
{
    return command >= TESTFS_DEMO_DRIVE && command <= TESTFS_DEMO_WALK;
}

/* NewFile sets the self-reference before the create is sent, so even the create is recognized.
   Other files of the file system get a different FsContext2 and do not match. Requests without a
   file object give FALSE. */
BOOLEAN DemoFilesOwns(PFILE_OBJECT fileObject)
{
    return fileObject && fileObject->FsContext2 == fileObject;
}

/* Copies at most 259 characters and terminates the copy, so `to` needs room for
   TESTFS_DEMO_MAX_PATH characters. A longer name is cut. `chars` receives the length without the
   terminator and may be NULL. */
static void CopyName(WCHAR* to, const uint16_t* from, USHORT* chars)
{
    USHORT count = 0;
    while (count < TESTFS_DEMO_MAX_PATH - 1 && from[count])
        ++count;
    RtlCopyMemory(to, from, count * sizeof(WCHAR));
    to[count] = 0;
    if (chars)
        *chars = count;
}

/* Returns the number of bytes to report as the request's Information and sets the status through
   `status`. A `break` out of the switch means that the buffer cannot hold the fixed part of the
   answer; it ends in STATUS_BUFFER_TOO_SMALL with 0 bytes. */
static ULONG FillInformation(DEMO_FILE* file, FILE_INFORMATION_CLASS infoClass, PVOID buffer, ULONG length,
                             NTSTATUS* status)
{
    *status = STATUS_SUCCESS;
    switch (infoClass) {
    case FileBasicInformation: {
        FILE_BASIC_INFORMATION* basic = buffer;
        if (length < sizeof(*basic))
            break;
        RtlZeroMemory(basic, sizeof(*basic));
        basic->FileAttributes = file->Directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        return sizeof(*basic);
    }
    case FileStandardInformation: {
        FILE_STANDARD_INFORMATION* standard = buffer;
        if (length < sizeof(*standard))
            break;
        RtlZeroMemory(standard, sizeof(*standard));
        /* Rounds up to whole 4 KB units: a size of 0x3001 gives 0x4000, 0x3000 stays 0x3000, and
           an empty file gives 0. */
        standard->AllocationSize.QuadPart = (file->Size + 0xFFF) & ~0xFFFLL;
        standard->EndOfFile.QuadPart = file->Size;
        standard->NumberOfLinks = 1;
        standard->Directory = file->Directory;
        return sizeof(*standard);
    }
    case FileNameInformation: {
        FILE_NAME_INFORMATION* name = buffer;
        ULONG bytes = file->NameChars * sizeof(WCHAR);
        ULONG needed = FIELD_OFFSET(FILE_NAME_INFORMATION, FileName) + bytes;
        if (length < FIELD_OFFSET(FILE_NAME_INFORMATION, FileName))
            break;
        /* The full length is written before the room is checked, so a caller with a short buffer
           learns what to allocate. With a 10-character name, 24 bytes are needed; a 12-byte buffer
           gets the length 20, STATUS_BUFFER_OVERFLOW, and 4 as the byte count. No part of the name
           is copied then. */
        name->FileNameLength = bytes;
        if (length < needed) {
            *status = STATUS_BUFFER_OVERFLOW;
            return FIELD_OFFSET(FILE_NAME_INFORMATION, FileName);
        }
        RtlCopyMemory(name->FileName, file->Name, bytes);
        return needed;
    }
    default:
        *status = STATUS_INVALID_INFO_CLASS;
        return 0;
    }
    *status = STATUS_BUFFER_TOO_SMALL;
    return 0;
}

static PVOID BufferOf(PIRP irp)
{
    /* An MDL comes first because a request that has one describes its data there. Mapping it can
       fail and give NULL, which the read in Answer checks for. */
    if (irp->MdlAddress)
        return MmGetSystemAddressForMdlSafe(irp->MdlAddress, HighPagePriority);
    return irp->AssociatedIrp.SystemBuffer ? irp->AssociatedIrp.SystemBuffer : irp->UserBuffer;
}

/* The file system's answer to a request on a demo file. */
static NTSTATUS Answer(PIRP irp, PIO_STACK_LOCATION stack)
{
    /* Valid because the file object is the first member of DEMO_FILE. Callers have to establish
       with DemoFilesOwns that the file object belongs to the demo. */
    DEMO_FILE* file = (DEMO_FILE*)stack->FileObject;
    NTSTATUS status = STATUS_SUCCESS;
    ULONG_PTR information = 0;
    /* A forced failure skips the whole switch, so a failed write does not grow the file and a
       failed listing does not use up the one batch. */
    if (irp == file->AnsweredIrp && file->Failure) {
        status = file->Failure;
    } else {
        switch (stack->MajorFunction) {
        case IRP_MJ_CREATE:
            /* Done here and not in NewFile, so the context and section pointers appear only when
               the open succeeds, as a filter expects of a file system. */
            file->FileObject.FsContext = &Fcb;
            file->FileObject.SectionObjectPointer = &SectionPointers;
            information = FILE_OPENED;
            break;
        case IRP_MJ_READ: {
            LONGLONG offset = stack->Parameters.Read.ByteOffset.QuadPart;
            ULONG length = stack->Parameters.Read.Length;
            PUCHAR buffer = BufferOf(irp);
            if (offset >= file->Size) {
                status = STATUS_END_OF_FILE;
                break;
            }
            /* Shortens a read that crosses the end: with a size of 0x3000, reading 0x200 bytes at
               0x2F00 returns 0x100. The check above has already made sure that the difference is
               positive. */
            if (offset + length > file->Size)
                length = (ULONG)(file->Size - offset);
            if (buffer)
                for (ULONG i = 0; i < length; ++i)
                    buffer[i] = TESTFS_READ_BYTE(offset + i);
            /* The count is reported even when there is no buffer to fill. */
            information = length;
            break;
        }
        case IRP_MJ_WRITE: {
            /* The written data is dropped; only the end position matters. Writing 0x100 bytes at
               0x3000 makes a 0x3000-byte file 0x3100 long, while a write inside the file leaves
               the size as it is. */
            LONGLONG end = stack->Parameters.Write.ByteOffset.QuadPart + stack->Parameters.Write.Length;
            if (end > file->Size)
                file->Size = end;
            information = stack->Parameters.Write.Length;
            break;
        }
        case IRP_MJ_QUERY_INFORMATION:
            information = FillInformation(file, stack->Parameters.QueryFile.FileInformationClass,
                                          irp->AssociatedIrp.SystemBuffer, stack->Parameters.QueryFile.Length, &status);
            break;
        case IRP_MJ_DIRECTORY_CONTROL:
            /* One batch of entries, then the end of the listing. */
            if (file->Listed)
                status = STATUS_NO_MORE_FILES;
            file->Listed = TRUE;
            break;
        case IRP_MJ_SET_INFORMATION:
            /* Of the set requests, only a rename changes the DEMO_FILE. Others, such as the
               delete, succeed without an effect on it. */
            if (stack->Parameters.SetFile.FileInformationClass == FileRenameInformation &&
                irp->AssociatedIrp.SystemBuffer) {
                FILE_RENAME_INFORMATION* rename = irp->AssociatedIrp.SystemBuffer;
                ULONG chars = rename->FileNameLength / sizeof(WCHAR);
                /* Leaves room for the terminator written below; a longer name is cut to 259
                   characters. */
                if (chars > TESTFS_DEMO_MAX_PATH - 1)
                    chars = TESTFS_DEMO_MAX_PATH - 1;
                RtlCopyMemory(file->Name, rename->FileName, chars * sizeof(WCHAR));
                file->Name[chars] = 0;
                file->NameChars = (USHORT)chars;
            }
            break;
        default:
            break;
        }
    }
    /* The result has to be in place before the completion. Afterwards the request may already be
       freed by Send on another thread, which is why the status is returned from the local
       variable. */
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS DemoFilesDispatch(PIRP irp, PIO_STACK_LOCATION stack)
{
    DEMO_FILE* file = (DEMO_FILE*)stack->FileObject;
    /* Comparing the request itself keeps the delay off queries that a filter sends on the same
       file while the delayed request is on its way. */
    if (irp == file->AnsweredIrp && file->PendMilliseconds) {
        LARGE_INTEGER now;
        KIRQL irql;
        KeQuerySystemTime(&now);
        /* The deadline, not the arrival time, is stored. System time counts 100 ns units, so one
           millisecond is 10000 of them and a delay of 50 ms adds 500000. */
        irp->Tail.Overlay.DriverContext[0] = (PVOID)(ULONG_PTR)(now.QuadPart + file->PendMilliseconds * 10000LL);
        /* Has to come before the request is queued: once it is in the list and the lock is
           released, the worker may complete it, and it must not be touched here any more. */
        IoMarkIrpPending(irp);
        KeAcquireSpinLock(&PendLock, &irql);
        InsertTailList(&Pended, &irp->Tail.Overlay.ListEntry);
        KeReleaseSpinLock(&PendLock, irql);
        return STATUS_PENDING;
    }
    return Answer(irp, stack);
}

/* Completes the held requests whose time has come (all of them when `all`). */
static void CompletePended(BOOLEAN all)
{
    LARGE_INTEGER now;
    /* Taken once for the whole pass. A request that falls due while others are being completed
       waits for the next pass, about 2 ms later. */
    KeQuerySystemTime(&now);
    for (;;) {
        PIRP irp = NULL;
        KIRQL irql;
        KeAcquireSpinLock(&PendLock, &irql);
        /* The whole list is searched, because a request with a 5 ms delay may stand behind one
           with 500 ms. */
        for (PLIST_ENTRY entry = Pended.Flink; entry != &Pended; entry = entry->Flink) {
            PIRP candidate = CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
            if (all || now.QuadPart >= (LONGLONG)(ULONG_PTR)candidate->Tail.Overlay.DriverContext[0]) {
                /* One request is taken out per round and the search then starts over from the
                   head, since the list may have changed while the lock was free. */
                RemoveEntryList(entry);
                irp = candidate;
                break;
            }
        }
        KeReleaseSpinLock(&PendLock, irql);
        if (!irp)
            return;
        /* Called without the lock, because completing runs the completion routines of the drivers
           above, and those may send new requests that come back to DemoFilesDispatch and need
           PendLock. */
        Answer(irp, IoGetCurrentIrpStackLocation(irp));
    }
}

static VOID WorkerRoutine(PVOID context)
{
    LARGE_INTEGER interval;
    UNREFERENCED_PARAMETER(context);
    /* A negative interval is relative to now. It is also the precision of the delays: a request is
       completed at the first pass after its deadline. */
    interval.QuadPart = -2 * 10000LL; /* 2 ms */
    while (KeWaitForSingleObject(&WorkerStop, Executive, KernelMode, FALSE, &interval) == STATUS_TIMEOUT)
        CompletePended(FALSE);
    /* Requests still held at the stop are answered early. Otherwise the threads waiting for them
       in Send would never wake up. */
    CompletePended(TRUE);
    PsTerminateSystemThread(STATUS_SUCCESS);
}

/* Runs when the request has come all the way back up. `context` is the event that Send waits on,
   which lives on that thread's stack. */
static NTSTATUS SentIrpDone(PDEVICE_OBJECT device, PIRP irp, PVOID context)
{
    UNREFERENCED_PARAMETER(device);
    UNREFERENCED_PARAMETER(irp);
    KeSetEvent(context, IO_NO_INCREMENT, FALSE);
    /* Stops the I/O manager from finishing and freeing the request, so that Send can read its
       status and free it itself. */
    return STATUS_MORE_PROCESSING_REQUIRED;
}

/* Looked up anew for each request, so a filter that attaches or detaches between two commands is
   taken into account. With nothing attached, the volume itself is the top. */
static PDEVICE_OBJECT TopOfStack(void)
{
    PDEVICE_OBJECT top = Volume;
    while (top->AttachedDevice)
        top = top->AttachedDevice;
    return top;
}

/* What a request carries besides its codes. */
typedef struct DEMO_REQUEST {
    UCHAR Major;
    UCHAR Minor;
    LONGLONG Offset;
    ULONG Length;
    /* For a create these are the create options; for queries, sets and listings it is the
       information class. */
    ULONG Class;
    PVOID Buffer;
    /* The search pattern of a listing, or NULL for none. It has to stay valid until Send returns. */
    PUNICODE_STRING Mask;
    NTSTATUS Failure;
    ULONG PendMilliseconds;
} DEMO_REQUEST;

/* Sends a request on `file` from the top of the volume's stack, on this thread (the asking
 * program's), and waits for it. */
static NTSTATUS Send(DEMO_FILE* file, const DEMO_REQUEST* request, TESTFS_RESULT* result)
{
    /* The returned status only says whether the request could be sent. How it ended is in
       result->Status, so callers that care have to check both. */
    PDEVICE_OBJECT top = TopOfStack();
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    PIO_STACK_LOCATION next;
    /* This and `done` may live on the stack because the function does not return before the
       request has completed. */
    IO_SECURITY_CONTEXT security;
    KEVENT done;
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    /* The same buffer is given in both places, so it is found whichever of the two a driver reads. */
    irp->AssociatedIrp.SystemBuffer = request->Buffer;
    irp->UserBuffer = request->Buffer;
    irp->RequestorMode = KernelMode;
    irp->Flags = IRP_SYNCHRONOUS_API;
    irp->Tail.Overlay.Thread = PsGetCurrentThread();
    irp->Tail.Overlay.OriginalFileObject = &file->FileObject;
    next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = request->Major;
    next->MinorFunction = request->Minor;
    next->FileObject = &file->FileObject;
    next->DeviceObject = top;
    switch (request->Major) {
    case IRP_MJ_CREATE:
        RtlZeroMemory(&security, sizeof(security));
        /* An open with any create option, such as a folder, asks for read access only; a plain
           file is opened for reading and writing. */
        security.DesiredAccess = FILE_GENERIC_READ | (request->Class ? 0 : FILE_GENERIC_WRITE);
        irp->Flags |= IRP_CREATE_OPERATION;
        next->Parameters.Create.SecurityContext = &security;
        /* The disposition sits in the top 8 bits and the options in the lower 24. For a folder,
           FILE_OPEN_IF (3) and FILE_DIRECTORY_FILE (1) give 0x03000001. */
        next->Parameters.Create.Options = (FILE_OPEN_IF << 24) | request->Class;
        next->Parameters.Create.ShareAccess = FILE_SHARE_READ;
        break;
    case IRP_MJ_READ:
        irp->Flags |= IRP_READ_OPERATION;
        next->Parameters.Read.Length = request->Length;
        next->Parameters.Read.ByteOffset.QuadPart = request->Offset;
        break;
    case IRP_MJ_WRITE:
        irp->Flags |= IRP_WRITE_OPERATION;
        next->Parameters.Write.Length = request->Length;
        next->Parameters.Write.ByteOffset.QuadPart = request->Offset;
        break;
    case IRP_MJ_QUERY_INFORMATION:
        next->Parameters.QueryFile.Length = request->Length;
        next->Parameters.QueryFile.FileInformationClass = (FILE_INFORMATION_CLASS)request->Class;
        break;
    case IRP_MJ_SET_INFORMATION:
        next->Parameters.SetFile.Length = request->Length;
        next->Parameters.SetFile.FileInformationClass = (FILE_INFORMATION_CLASS)request->Class;
        break;
    case IRP_MJ_DIRECTORY_CONTROL:
        next->Parameters.QueryDirectory.Length = request->Length;
        next->Parameters.QueryDirectory.FileInformationClass = (FILE_INFORMATION_CLASS)request->Class;
        next->Parameters.QueryDirectory.FileName = request->Mask;
        break;
    default:
        break;
    }
    /* Has to be set before the request is sent, because DemoFilesDispatch compares against it on
       the way down. Failure and PendMilliseconds apply to this request alone. */
    file->AnsweredIrp = irp;
    file->Failure = request->Failure;
    file->PendMilliseconds = request->PendMilliseconds;
    IoSetCompletionRoutine(irp, SentIrpDone, &done, TRUE, TRUE, TRUE);
    /* Without STATUS_PENDING the completion routine has already run and there is nothing to wait
       for. The wait has no time limit, so a held request blocks the asking thread until the worker
       answers it. */
    if (IoCallDriver(top, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, NULL);
    /* Cleared before the request is freed: its address may be reused for another request, which
       would then match by accident. */
    file->AnsweredIrp = NULL;
    result->Status = (uint32_t)irp->IoStatus.Status;
    result->Information = irp->IoStatus.Information;
    IoFreeIrp(irp);
    return STATUS_SUCCESS;
}

/* Makes the file object by hand, since no I/O manager is involved. The caller owns the result and
   has to free it, unless Open fails and does so. Returns NULL when there is no memory. */
static DEMO_FILE* NewFile(const WCHAR* name, USHORT chars)
{
    DEMO_FILE* file = ExAllocatePoolWithTag(NonPagedPool, sizeof(DEMO_FILE), DEMO_TAG);
    if (!file)
        return NULL;
    RtlZeroMemory(file, sizeof(*file));
    file->FileObject.Type = 5; /* IO_TYPE_FILE */
    file->FileObject.Size = sizeof(FILE_OBJECT);
    file->FileObject.DeviceObject = Volume;
    /* The mark that DemoFilesOwns looks for. Without it, Dispatch would treat the requests as
       those of an ordinary test file. */
    file->FileObject.FsContext2 = &file->FileObject;
    RtlCopyMemory(file->OpenName, name, chars * sizeof(WCHAR));
    RtlCopyMemory(file->Name, name, chars * sizeof(WCHAR));
    file->NameChars = chars;
    file->FileObject.FileName.Buffer = file->OpenName;
    file->FileObject.FileName.Length = (USHORT)(chars * sizeof(WCHAR));
    file->FileObject.FileName.MaximumLength = sizeof(file->OpenName);
    return file;
}

/* Opens `file`; on failure the file is freed. */
static NTSTATUS Open(DEMO_FILE* file, const TESTFS_DEMO_COMMAND* command, TESTFS_RESULT* result)
{
    DEMO_REQUEST request = {IRP_MJ_CREATE};
    NTSTATUS status;
    /* Size and kind are set before the create is sent, so a filter that queries the file during
       its create handling already gets the right answers. */
    file->Size = command->Size;
    file->Directory = (command->Options & FILE_DIRECTORY_FILE) != 0;
    request.Class = command->Options;
    request.Failure = (NTSTATUS)command->Failure;
    request.PendMilliseconds = command->PendMilliseconds;
    status = Send(file, &request, result);
    /* The file is freed both when the request could not be sent and when the file system or a
       filter refused it. After either, the caller must not use the pointer again. */
    if (!NT_SUCCESS(status) || !NT_SUCCESS((NTSTATUS)result->Status))
        ExFreePoolWithTag(file, DEMO_TAG);
    return status;
}

/* Puts the file into the first free slot. FALSE means that all 256 are taken; the file then still
   belongs to the caller, which has to close and free it. */
static BOOLEAN Remember(DEMO_FILE* file)
{
    BOOLEAN kept = FALSE;
    KIRQL irql;
    KeAcquireSpinLock(&FilesLock, &irql);
    for (ULONG i = 0; i < MAX_DEMO_FILES && !kept; ++i) {
        if (!Files[i]) {
            Files[i] = file;
            kept = TRUE;
        }
    }
    KeReleaseSpinLock(&FilesLock, irql);
    return kept;
}

/* The open file a handle names, or NULL (a handle is never trusted as a pointer). With
 * `forget`, the handle is no longer valid afterwards. */
static DEMO_FILE* Find(uint64_t handle, BOOLEAN forget)
{
    DEMO_FILE* file = NULL;
    KIRQL irql;
    KeAcquireSpinLock(&FilesLock, &irql);
    for (ULONG i = 0; i < MAX_DEMO_FILES; ++i) {
        /* The handle is compared as a number and not followed, so a stale or made-up value simply
           finds nothing. */
        if (Files[i] && (uint64_t)(ULONG_PTR)Files[i] == handle) {
            file = Files[i];
            /* Finding and removing happen under one lock, so of two closes with the same handle
               only one gets the file and frees it. */
            if (forget)
                Files[i] = NULL;
            break;
        }
    }
    KeReleaseSpinLock(&FilesLock, irql);
    return file;
}

/* Calls the top driver's routine directly, without a request, so forced failures and delays have
   no effect here. STATUS_NOT_SUPPORTED means that the top driver has no such routine. */
static NTSTATUS FastRead(DEMO_FILE* file, LONGLONG offset, ULONG length, PVOID buffer, TESTFS_RESULT* result)
{
    PDEVICE_OBJECT top = TopOfStack();
    PFAST_IO_DISPATCH table = top->DriverObject->FastIoDispatch;
    IO_STATUS_BLOCK io;
    LARGE_INTEGER at;
    if (!table || !table->FastIoRead)
        return STATUS_NOT_SUPPORTED;
    at.QuadPart = offset;
    /* Preset, because a routine that declines may return without writing the status block. */
    io.Status = STATUS_SUCCESS;
    io.Information = 0;
    /* FALSE means that the fast path was declined. It is reported as it is, and no ordinary read
       follows. */
    result->Answer = table->FastIoRead(&file->FileObject, &at, length, TRUE, 0, buffer, &io, top);
    result->Status = (uint32_t)io.Status;
    result->Information = io.Information;
    return STATUS_SUCCESS;
}

/* One file of a walk: what an indexer or a backup does with each file it passes. */
static BOOLEAN WalkOne(const TESTFS_DEMO_COMMAND* command, ULONG number, PUCHAR buffer, TESTFS_RESULT* result)
{
    WCHAR name[TESTFS_DEMO_MAX_PATH + 24];
    USHORT chars;
    DEMO_FILE* file;
    DEMO_REQUEST request = {0};
    /* A copy, so that the settings below do not change the command that the next file of the walk
       is built from. */
    TESTFS_DEMO_COMMAND open = *command;
    int written;
    CopyName(name, command->Path, &chars);
    /* The count of 6 leaves room for five digits and the terminator. Number 7 gives 00007, and
       100003 wraps to 00003. With the path "\Users\a" and the suffix ".txt", file 7 is
       "\Users\a00007.txt". */
    written = _snwprintf(name + chars, 6, L"%05u", number % 100000);
    if (written != 5)
        return FALSE;
    chars += 5;
    for (ULONG i = 0; i < 15 && command->Suffix[i] && chars < TESTFS_DEMO_MAX_PATH - 1; ++i)
        name[chars++] = command->Suffix[i];
    name[chars] = 0;
    file = NewFile(name, chars);
    if (!file)
        return FALSE;
    /* Sizes run from 0x3000 to 0x9000 in seven steps (number 8 gives 0x4000), so the 0x1000 bytes
       read below lie inside each file. */
    open.Size = 0x3000 + (number % 7) * 0x1000;
    open.Options = 0;
    open.Failure = 0;
    open.PendMilliseconds = 0;
    /* Nothing to free here: a failed Open has already released the file. */
    if (!NT_SUCCESS(Open(file, &open, result)) || !NT_SUCCESS((NTSTATUS)result->Status))
        return FALSE;
    request.Major = IRP_MJ_QUERY_INFORMATION;
    request.Class = FileStandardInformation;
    request.Length = sizeof(FILE_STANDARD_INFORMATION);
    request.Buffer = buffer;
    Send(file, &request, result);
    /* The outcome is not checked, so a stack without Fast I/O does not end the walk. Each step
       overwrites `result`, and the caller puts the number of files in at the end. */
    FastRead(file, 0, 0x1000, buffer, result);
    /* Cleanup goes before close, in the order in which the I/O manager sends them when the last
       handle goes away. */
    request.Major = IRP_MJ_CLEANUP;
    request.Length = 0;
    request.Buffer = NULL;
    Send(file, &request, result);
    request.Major = IRP_MJ_CLOSE;
    Send(file, &request, result);
    ExFreePoolWithTag(file, DEMO_TAG);
    return TRUE;
}

static NTSTATUS SetDrive(WCHAR letter)
{
    WCHAR linkText[] = L"\\DosDevices\\?:";
    UNICODE_STRING link;
    UNICODE_STRING target = RTL_CONSTANT_STRING(TESTFS_BUFFERED_DEVICE);
    if (!((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z')))
        return STATUS_INVALID_PARAMETER;
    /* Index 12 is the question mark, right behind the 12 characters of "\DosDevices\". */
    linkText[12] = letter;
    RtlInitUnicodeString(&link, linkText);
    /* An existing link of that name would make the creation fail, so it is removed first. If there
       was none, the failed deletion does no harm. */
    IoDeleteSymbolicLink(&link);
    DriveLetter = letter;
    return IoCreateSymbolicLink(&link, &target);
}

NTSTATUS DemoFilesCommand(const void* input, ULONG inputLength, TESTFS_RESULT* result)
{
    TESTFS_DEMO_COMMAND command;
    DEMO_REQUEST request = {0};
    UNICODE_STRING mask;
    WCHAR name[TESTFS_DEMO_MAX_PATH];
    USHORT chars;
    DEMO_FILE* file = NULL;
    PUCHAR buffer;
    NTSTATUS status = STATUS_SUCCESS;
    if (inputLength < sizeof(command))
        return STATUS_INVALID_PARAMETER;
    /* Copied before `result` is cleared, because both share one buffer. */
    RtlCopyMemory(&command, input, sizeof(command));
    /* Forces terminators into both names, so that the loops that look for the end stop inside the
       arrays whatever the caller sent. */
    command.Path[TESTFS_DEMO_MAX_PATH - 1] = 0;
    command.Suffix[15] = 0;
    RtlZeroMemory(result, sizeof(*result));
    if (command.Command == TESTFS_DEMO_DRIVE) {
        result->Status = (uint32_t)SetDrive(command.Path[0]);
        return STATUS_SUCCESS;
    }
    if (command.Command == TESTFS_DEMO_OPEN) {
        CopyName(name, command.Path, &chars);
        file = NewFile(name, chars);
        if (!file)
            return STATUS_INSUFFICIENT_RESOURCES;
        status = Open(file, &command, result);
        if (NT_SUCCESS(status) && NT_SUCCESS((NTSTATUS)result->Status)) {
            if (Remember(file)) {
                /* The handle for later commands. Find only compares it with the table's entries. */
                result->Information = (uint64_t)(ULONG_PTR)file;
            } else {
                /* No room to keep it: closed again at once. */
                request.Major = IRP_MJ_CLOSE;
                Send(file, &request, result);
                ExFreePoolWithTag(file, DEMO_TAG);
                status = STATUS_TOO_MANY_OPENED_FILES;
            }
        }
        return status;
    }
    buffer = ExAllocatePoolWithTag(NonPagedPool, MAX_TRANSFER, DEMO_TAG);
    if (!buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    /* Cleared so that what a short read or a query leaves unwritten comes back as zeros, and so
       that the rename and delete structures built in it start out empty. */
    RtlZeroMemory(buffer, MAX_TRANSFER);
    if (command.Command == TESTFS_DEMO_WALK) {
        ULONG walked = 0;
        /* Stops at the first file that cannot be walked, so the reported number may be lower than
           Count. */
        for (ULONG i = 0; i < command.Count && WalkOne(&command, (ULONG)command.Offset + i, buffer, result); ++i)
            ++walked;
        result->Information = walked;
        ExFreePoolWithTag(buffer, DEMO_TAG);
        return STATUS_SUCCESS;
    }
    /* A close takes the file out of the table before its request is sent. From then on no other
       command can find it, and freeing it at the end is this call's job alone. */
    file = Find(command.File, command.Command == TESTFS_DEMO_CLOSE);
    if (!file) {
        ExFreePoolWithTag(buffer, DEMO_TAG);
        return STATUS_INVALID_HANDLE;
    }
    request.Failure = (NTSTATUS)command.Failure;
    request.PendMilliseconds = command.PendMilliseconds;
    request.Offset = command.Offset;
    /* Cut to the size of the buffer: a length of 0x20000 becomes 0x10000. */
    request.Length = command.Length < MAX_TRANSFER ? command.Length : MAX_TRANSFER;
    request.Class = command.Class;
    request.Buffer = buffer;
    switch (command.Command) {
    case TESTFS_DEMO_READ:
        request.Major = IRP_MJ_READ;
        break;
    case TESTFS_DEMO_WRITE:
        /* The sentence has 57 characters without its terminator, so the text repeats without zero
           bytes in between; byte 57 is again the "L". */
        for (ULONG i = 0; i < request.Length; ++i)
            buffer[i] = (UCHAR)("Lorem ipsum dolor sit amet, consectetur adipiscing elit. "[i % 57]);
        request.Major = IRP_MJ_WRITE;
        break;
    case TESTFS_DEMO_QUERY:
        request.Major = IRP_MJ_QUERY_INFORMATION;
        break;
    case TESTFS_DEMO_LIST:
        CopyName(name, command.Path, &chars);
        mask.Buffer = name;
        mask.Length = (USHORT)(chars * sizeof(WCHAR));
        mask.MaximumLength = sizeof(name);
        /* An empty path means no pattern, which is passed as NULL and not as an empty string. */
        request.Mask = chars ? &mask : NULL;
        request.Major = IRP_MJ_DIRECTORY_CONTROL;
        request.Minor = IRP_MN_QUERY_DIRECTORY;
        break;
    case TESTFS_DEMO_RENAME: {
        FILE_RENAME_INFORMATION* rename = (FILE_RENAME_INFORMATION*)buffer;
        CopyName(rename->FileName, command.Path, &chars);
        /* In bytes and without the terminator: a new name of 6 characters gives 12. The other
           fields stay zero from the cleared buffer, so no root directory is given. */
        rename->FileNameLength = chars * sizeof(WCHAR);
        request.Major = IRP_MJ_SET_INFORMATION;
        request.Class = FileRenameInformation;
        request.Length = FIELD_OFFSET(FILE_RENAME_INFORMATION, FileName) + rename->FileNameLength;
        break;
    }
    case TESTFS_DEMO_DELETE:
        ((FILE_DISPOSITION_INFORMATION*)buffer)->DeleteFile = TRUE;
        request.Major = IRP_MJ_SET_INFORMATION;
        request.Class = FileDispositionInformation;
        request.Length = sizeof(FILE_DISPOSITION_INFORMATION);
        break;
    case TESTFS_DEMO_CLEANUP:
        request.Major = IRP_MJ_CLEANUP;
        request.Buffer = NULL;
        break;
    case TESTFS_DEMO_CLOSE:
        request.Major = IRP_MJ_CLOSE;
        request.Buffer = NULL;
        break;
    default:
        break;
    }
    if (command.Command == TESTFS_DEMO_FASTIO_READ)
        status = FastRead(file, command.Offset, request.Length, buffer, result);
    else
        status = Send(file, &request, result);
    /* What was read or answered, as far as the result holds it. */
    if (command.Command == TESTFS_DEMO_READ || command.Command == TESTFS_DEMO_QUERY ||
        command.Command == TESTFS_DEMO_FASTIO_READ)
        RtlCopyMemory(result->Data, buffer, sizeof(result->Data));
    /* Freed whatever the close returned, since the handle is already gone from the table. */
    if (command.Command == TESTFS_DEMO_CLOSE)
        ExFreePoolWithTag(file, DEMO_TAG);
    ExFreePoolWithTag(buffer, DEMO_TAG);
    return status;
}

/* Needs the volume device to exist. A failure means that the worker could not be started;
   DemoFilesUnload may still be called then. */
NTSTATUS DemoFilesInitialize(PDEVICE_OBJECT volume)
{
    NTSTATUS status;
    Volume = volume;
    KeInitializeSpinLock(&FilesLock);
    KeInitializeSpinLock(&PendLock);
    /* The list, the locks and the event have to be ready before the thread starts, because it uses
       them right away. */
    InitializeListHead(&Pended);
    KeInitializeEvent(&WorkerStop, NotificationEvent, FALSE);
    Fcb.Header.NodeTypeCode = TESTFS_NODE_TYPE;
    Fcb.Header.NodeByteSize = sizeof(Fcb);
    Fcb.Header.Flags = FSRTL_FLAG_ADVANCED_HEADER;
    Fcb.Header.IsFastIoPossible = FastIoIsPossible;
    status = PsCreateSystemThread(&Worker, THREAD_ALL_ACCESS, NULL, NULL, NULL, WorkerRoutine, NULL);
    if (!NT_SUCCESS(status))
        Worker = NULL;
    return status;
}

void DemoFilesUnload(void)
{
    /* The worker goes first: its last pass answers the held requests, which still refer to files
       that are freed below. */
    if (Worker) {
        KeSetEvent(&WorkerStop, IO_NO_INCREMENT, FALSE);
        ZwWaitForSingleObject(Worker, FALSE, NULL);
        ZwClose(Worker);
        Worker = NULL;
    }
    if (DriveLetter) {
        WCHAR linkText[] = L"\\DosDevices\\?:";
        UNICODE_STRING link;
        linkText[12] = DriveLetter;
        RtlInitUnicodeString(&link, linkText);
        IoDeleteSymbolicLink(&link);
    }
    /* Files the program left open are freed without a cleanup or close request. */
    for (ULONG i = 0; i < MAX_DEMO_FILES; ++i) {
        if (Files[i]) {
            ExFreePoolWithTag(Files[i], DEMO_TAG);
            Files[i] = NULL;
        }
    }
}
