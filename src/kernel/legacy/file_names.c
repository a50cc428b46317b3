/* The names of files in records: built from the device's name and the file system's
 * answer, and kept per file object in a cache of 128 buckets until the file object is
 * closed or renamed. */
#include "vant.h"

#include "checked_size.h"
#include "kernel_seam.h"
#include "trace.h"

/* A name being built: room for 127 characters of its own, grown from the pool up to
 * VANT_NAME_WORK_MAX_CHARS when a longer name is built. Longer names are cut there: a
 * record keeps 259 characters of a name and the cache 440. */
#define VANT_NAME_WORK_INLINE_CHARS 128
#define VANT_NAME_WORK_MAX_CHARS 1024
typedef struct VANT_NAME_BUFFER {
    WCHAR* Text;
    USHORT Chars;
    USHORT Capacity;
    WCHAR Inline[VANT_NAME_WORK_INLINE_CHARS];
} VANT_NAME_BUFFER;

/* The first answer of a file system has room for this many bytes. */
#define NAME_QUERY_BYTES 256
#define FILE_RENAME_INFORMATION_CLASS 10
#define FILE_RENAME_INFORMATION_EX_CLASS 65 /* the same rename, with flags (Windows 10) */
#define FO_DIRECT_DEVICE_OPEN_FLAG 0x00000800
#define FO_VOLUME_OPEN_FLAG 0x00400000

static VANT_NAME_BUCKET* BucketOf(PFILE_OBJECT fileObject)
{
    return &Vant.NameBuckets[((ULONG_PTR)fileObject >> 8) & (VANT_NAME_BUCKETS - 1)];
}

_IRQL_requires_(PASSIVE_LEVEL)
void VantInitializeNames(void)
{
    for (ULONG i = 0; i < VANT_NAME_BUCKETS; ++i) {
        KeInitializeSpinLock(&Vant.NameBuckets[i].Lock);
        InitializeListHead(&Vant.NameBuckets[i].Entries);
    }
    ExInitializeNPagedLookasideList(&Vant.NameBufferPool, NULL, NULL, Vant.LookasideFlags, sizeof(VANT_NAME_BUFFER),
                                    VANT_TAG_NAME, 0);
    Vant.NameBufferPoolReady = TRUE;
}

_IRQL_requires_(PASSIVE_LEVEL)
void VantDeleteNames(void)
{
    VantFlushNames();
    if (Vant.NameBufferPoolReady)
        ExDeleteNPagedLookasideList(&Vant.NameBufferPool);
    Vant.NameBufferPoolReady = FALSE;
}

/* An entry for a name, under the "MaxNames" allowance. */
static VANT_NAME_ENTRY* TakeNameEntry(void)
{
    VANT_NAME_ENTRY* entry;
    if ((ULONG)InterlockedIncrement(&Vant.NamesInUse) > Vant.Options.MaxNames || !VantPoolHasRoom()) {
        InterlockedDecrement(&Vant.NamesInUse);
        return NULL;
    }
    entry = ExAllocateFromNPagedLookasideList(&Vant.RecordPool);
    if (!entry)
        InterlockedDecrement(&Vant.NamesInUse);
    return entry;
}

static void GiveNameEntryBack(VANT_NAME_ENTRY* entry)
{
    ExFreeToNPagedLookasideList(&Vant.RecordPool, entry);
    InterlockedDecrement(&Vant.NamesInUse);
}

static VANT_NAME_BUFFER* TakeNameBuffer(void)
{
    VANT_NAME_BUFFER* name = ExAllocateFromNPagedLookasideList(&Vant.NameBufferPool);
    if (!name)
        return NULL;
    name->Text = name->Inline;
    name->Chars = 0;
    name->Capacity = VANT_NAME_WORK_INLINE_CHARS;
    return name;
}

static void GiveNameBufferBack(VANT_NAME_BUFFER* name)
{
    if (name->Text != name->Inline)
        ExFreePoolWithTag(name->Text, VANT_TAG_NAME);
    ExFreeToNPagedLookasideList(&Vant.NameBufferPool, name);
}

/* Appends what fits of `chars` characters; the buffer grows up to its limit. */
static void Append(VANT_NAME_BUFFER* name, const WCHAR* text, SIZE_T chars)
{
    SIZE_T room;
    if (!text)
        return;
    if (name->Chars + chars > name->Capacity && name->Capacity < VANT_NAME_WORK_MAX_CHARS) {
        SIZE_T wanted = name->Chars + chars;
        WCHAR* grown;
        if (wanted > VANT_NAME_WORK_MAX_CHARS)
            wanted = VANT_NAME_WORK_MAX_CHARS;
        grown = ExAllocatePoolWithTag(Vant.NonPagedPoolType, wanted * sizeof(WCHAR), VANT_TAG_NAME);
        if (grown) {
            RtlCopyMemory(grown, name->Text, name->Chars * sizeof(WCHAR));
            if (name->Text != name->Inline)
                ExFreePoolWithTag(name->Text, VANT_TAG_NAME);
            name->Text = grown;
            name->Capacity = (USHORT)wanted;
        }
    }
    room = name->Capacity - name->Chars;
    if (chars > room)
        chars = room;
    RtlCopyMemory(name->Text + name->Chars, text, chars * sizeof(WCHAR));
    name->Chars += (USHORT)chars;
}

static void AppendText(VANT_NAME_BUFFER* name, const WCHAR* text)
{
    Append(name, text, wcslen(text));
}

/* Formats one of the driver's texts and appends it; the formatter returns -1 without a
 * terminator when it cuts the text. */
static void AppendFormatted(VANT_NAME_BUFFER* name, int written, const WCHAR* text, SIZE_T capacity)
{
    if (written < 0 || (SIZE_T)written >= capacity)
        written = (int)capacity - 1;
    Append(name, text, (SIZE_T)written);
}

static void AppendError(VANT_NAME_BUFFER* name, NTSTATUS status)
{
    WCHAR text[48];
    int written = _snwprintf(text, 48, L"[-=Error 0x%x Getting Name=-]", (ULONG)status);
    AppendFormatted(name, written, text, 48);
}

static IO_COMPLETION_ROUTINE NameQueryDone;

_Function_class_(IO_COMPLETION_ROUTINE)
_IRQL_requires_max_(DISPATCH_LEVEL)
static NTSTATUS NameQueryDone(_In_ PDEVICE_OBJECT device, _In_ PIRP irp, _In_opt_ PVOID context)
{
    UNREFERENCED_PARAMETER(device);
    UNREFERENCED_PARAMETER(irp);
    KeSetEvent(context, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

/* One FileNameInformation query of the device below, waited for. At APC_LEVEL or below. */
_IRQL_requires_max_(APC_LEVEL)
static NTSTATUS SendNameQuery(_In_ PDEVICE_OBJECT lower, _In_ PFILE_OBJECT fileObject,
                              _Out_writes_bytes_(size) FILE_NAME_INFORMATION* info, _In_ ULONG size,
                              _Out_ ULONG_PTR* information)
{
    PIO_STACK_LOCATION next;
    KEVENT done;
    NTSTATUS status;
    PIRP irp = IoAllocateIrp(lower->StackSize, FALSE);
    *information = 0;
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(info, size);
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    irp->AssociatedIrp.SystemBuffer = info;
    irp->Flags = IRP_SYNCHRONOUS_API;
    irp->RequestorMode = KernelMode;
    irp->Tail.Overlay.Thread = PsGetCurrentThread();
    irp->Tail.Overlay.OriginalFileObject = fileObject;
    next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_QUERY_INFORMATION;
    next->FileObject = fileObject;
    next->Parameters.QueryFile.Length = size;
    next->Parameters.QueryFile.FileInformationClass = FileNameInformation;
    IoSetCompletionRoutine(irp, NameQueryDone, &done, TRUE, TRUE, TRUE);
    status = IoCallDriver(lower, irp);
    if (status == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, NULL);
    status = irp->IoStatus.Status;
    *information = irp->IoStatus.Information;
    IoFreeIrp(irp);
    return status;
}

/* The name a file system answers holds no more than its buffer, nor than the answer
 * says it wrote. */
static BOOLEAN AnswerHolds(const FILE_NAME_INFORMATION* info, ULONG size, ULONG_PTR information)
{
    SIZE_T end;
    if (!VantAddSizes(FIELD_OFFSET(FILE_NAME_INFORMATION, FileName), info->FileNameLength, &end))
        return FALSE;
    return end <= size && end <= information;
}

/* Asks the file system below for the file object's name and appends it; an answer
 * that does not fit its buffer is asked again once in a buffer of the size it gives. */
_IRQL_requires_max_(APC_LEVEL)
static NTSTATUS AppendFileSystemName(_In_ PDEVICE_OBJECT lower, _In_ PFILE_OBJECT fileObject,
                                     _Inout_ VANT_NAME_BUFFER* name)
{
    ULONG size = NAME_QUERY_BYTES;
    ULONG_PTR information = 0;
    NTSTATUS status;
    FILE_NAME_INFORMATION* info = ExAllocatePoolWithTag(Vant.NonPagedPoolType, size, VANT_TAG_NAME);
    if (!info) {
        status = STATUS_INSUFFICIENT_RESOURCES;
        goto Exit;
    }
    status = SendNameQuery(lower, fileObject, info, size, &information);
    if (status == STATUS_BUFFER_OVERFLOW) {
        SIZE_T needed = 0;
        if (!VantAddSizes(info->FileNameLength, FIELD_OFFSET(FILE_NAME_INFORMATION, FileName), &needed) ||
            needed > VANT_MAX_COUNTED_STRING_BYTES + FIELD_OFFSET(FILE_NAME_INFORMATION, FileName)) {
            status = STATUS_INFO_LENGTH_MISMATCH;
            goto Exit;
        }
        ExFreePoolWithTag(info, VANT_TAG_NAME);
        size = (ULONG)needed;
        info = ExAllocatePoolWithTag(Vant.NonPagedPoolType, size, VANT_TAG_NAME);
        if (!info) {
            status = STATUS_INSUFFICIENT_RESOURCES;
            goto Exit;
        }
        status = SendNameQuery(lower, fileObject, info, size, &information);
    }
    if (!NT_SUCCESS(status))
        goto Exit;
    if (!AnswerHolds(info, size, information)) {
        status = STATUS_INFO_LENGTH_MISMATCH;
        VantTraceFailure("FileNameInformation", status);
        goto Exit;
    }
    Append(name, info->FileName, info->FileNameLength / sizeof(WCHAR));
Exit:
    if (info)
        ExFreePoolWithTag(info, VANT_TAG_NAME);
    return status;
}

static BOOLEAN EndsWith(const VANT_NAME_BUFFER* name, WCHAR c)
{
    return name->Chars > 0 && name->Text[name->Chars - 1] == c;
}

/* A create by identifier: the FileName holds a file identifier or an object identifier. */
static void AppendIdentifier(VANT_NAME_BUFFER* name, const UNICODE_STRING* fileName)
{
    WCHAR text[64];
    const UCHAR* id = (const UCHAR*)fileName->Buffer;
    int written;
    if (id && fileName->Length == 8) {
        ULONGLONG fileId;
        RtlCopyMemory(&fileId, id, sizeof(fileId));
        written = _snwprintf(text, 64, L"<%016I64x>", fileId);
    } else if (id && (fileName->Length == 16 || fileName->Length == 18)) {
        ULONG first;
        USHORT middle[4];
        ULONG last;
        if (fileName->Length == 18)
            id += sizeof(WCHAR);
        RtlCopyMemory(&first, id, 4);
        RtlCopyMemory(middle, id + 4, 8);
        RtlCopyMemory(&last, id + 12, 4);
        written = _snwprintf(text, 64, L"<%08x-%04hx-%04hx-%04hx-%04hx%08x>", first, middle[0], middle[1], middle[2],
                             middle[3], last);
    } else {
        written = _snwprintf(text, 64, L"[-=Unknown ID (Len=%u)=-]", (ULONG)fileName->Length);
    }
    AppendFormatted(name, written, text, 64);
}

/* Builds the name; FALSE when it may not be cached. */
_IRQL_requires_max_(DISPATCH_LEVEL)
static BOOLEAN BuildName(_In_ VANT_FILTER_EXTENSION* extension, _In_ PFILE_OBJECT fileObject, _In_ ULONG flags,
                         _Inout_ VANT_NAME_BUFFER* name)
{
    BOOLEAN cacheable = TRUE;
    BOOLEAN inCreate = (flags & VANT_NAME_IN_CREATE) != 0;
    const UNICODE_STRING* fileName = &fileObject->FileName;
    SIZE_T fileNameChars = fileName->Buffer ? fileName->Length / sizeof(WCHAR) : 0;

    Append(name, extension->NativeName, extension->NativeNameLength);
    if (fileObject->Flags & FO_DIRECT_DEVICE_OPEN_FLAG)
        return TRUE;
    if (flags & VANT_NAME_CACHE_ONLY) {
        AppendText(name, L"[-=Not In Cache=-]");
        return FALSE;
    }
    if (KeGetCurrentIrql() > APC_LEVEL) {
        AppendText(name, L"[-=At DPC Level=-]");
        return FALSE;
    }
    if (VantGetTopLevelIrp()) {
        AppendText(name, L"[-=Nested Operation=-]");
        return FALSE;
    }
    if ((fileObject->Flags & FO_VOLUME_OPEN_FLAG) || (inCreate && fileNameChars == 0 && !fileObject->RelatedFileObject))
        return TRUE;

    if (!inCreate) {
        NTSTATUS status = AppendFileSystemName(extension->LowerDevice, fileObject, name);
        if (!NT_SUCCESS(status)) {
            AppendError(name, status);
            cacheable = FALSE;
        }
    } else if (flags & VANT_NAME_BY_ID) {
        AppendIdentifier(name, fileName);
        cacheable = FALSE;
    } else {
        if (fileObject->RelatedFileObject) {
            NTSTATUS status = AppendFileSystemName(extension->LowerDevice, fileObject->RelatedFileObject, name);
            if (!NT_SUCCESS(status)) {
                AppendText(name, L"...\\");
                cacheable = FALSE;
            }
            if (!EndsWith(name, L'\\') && !(fileNameChars > 0 && fileName->Buffer[0] == L'\\'))
                Append(name, L"\\", 1);
        }
        Append(name, fileName->Buffer, fileNameChars);
    }

    /* A trailing backslash goes, unless it is a root after a drive's colon. */
    if (name->Chars >= 2 && EndsWith(name, L'\\') && name->Text[name->Chars - 2] != L':')
        --name->Chars;
    return cacheable;
}

/* The cached name of the file object into the record; FALSE when it has none. */
static BOOLEAN CopyCachedName(VANT_RECORD_ENTRY* record, PFILE_OBJECT fileObject)
{
    VANT_NAME_BUCKET* bucket = BucketOf(fileObject);
    BOOLEAN found = FALSE;
    KIRQL irql;
    KeAcquireSpinLock(&bucket->Lock, &irql);
    for (LIST_ENTRY* link = bucket->Entries.Flink; link != &bucket->Entries; link = link->Flink) {
        VANT_NAME_ENTRY* entry = CONTAINING_RECORD(link, VANT_NAME_ENTRY, Links);
        if (entry->FileObject == fileObject) {
            VantSetRecordName(record, entry->Name, entry->Chars);
            found = TRUE;
            break;
        }
    }
    KeReleaseSpinLock(&bucket->Lock, irql);
    return found;
}

/* Inserts the entry unless one for its file object arrived meanwhile; FALSE then. */
static BOOLEAN InsertName(VANT_NAME_ENTRY* entry)
{
    VANT_NAME_BUCKET* bucket = BucketOf(entry->FileObject);
    BOOLEAN inserted = TRUE;
    KIRQL irql;
    KeAcquireSpinLock(&bucket->Lock, &irql);
    for (LIST_ENTRY* link = bucket->Entries.Flink; link != &bucket->Entries; link = link->Flink) {
        if (CONTAINING_RECORD(link, VANT_NAME_ENTRY, Links)->FileObject == entry->FileObject) {
            inserted = FALSE;
            break;
        }
    }
    if (inserted) {
        InsertHeadList(&bucket->Entries, &entry->Links);
        if (++bucket->Count > bucket->MostEntries)
            bucket->MostEntries = bucket->Count;
    }
    KeReleaseSpinLock(&bucket->Lock, irql);
    return inserted;
}

_IRQL_requires_max_(DISPATCH_LEVEL)
void VantLookUpName(_Inout_ VANT_RECORD_ENTRY* record, _In_ PDEVICE_OBJECT filterDevice, _In_opt_ PFILE_OBJECT fileObject,
                    _In_ ULONG flags)
{
    VANT_FILTER_EXTENSION* extension = filterDevice->DeviceExtension;
    VANT_NAME_ENTRY* entry = NULL;
    VANT_NAME_BUFFER* name = NULL;
    BOOLEAN cacheable;

    if (!fileObject)
        goto Exit;
    VantCount(VANT_STAT_NAME_LOOKUPS);
    if (!(flags & VANT_NAME_IN_CREATE) && CopyCachedName(record, fileObject)) {
        VantCount(VANT_STAT_NAME_HITS);
        goto Exit;
    }
    if (VantIsPagingFile(fileObject)) {
        static const WCHAR pagingFile[] = L"[-=Paging File=-]";
        VantSetRecordName(record, pagingFile, sizeof(pagingFile) / sizeof(WCHAR) - 1);
        goto Exit;
    }
    entry = TakeNameEntry();
    name = entry ? TakeNameBuffer() : NULL;
    if (!name) {
        static const WCHAR outOfBuffers[] = L"[-=Out Of Buffers=-]";
        VantSetRecordName(record, outOfBuffers, sizeof(outOfBuffers) / sizeof(WCHAR) - 1);
        goto Exit;
    }
    cacheable = BuildName(extension, fileObject, flags, name);
    VantSetRecordName(record, name->Text, name->Chars);
    if (!cacheable || (flags & VANT_NAME_NO_CACHE)) {
        VantCount(VANT_STAT_NAMES_UNCACHED);
        goto Exit;
    }
    entry->FileObject = fileObject;
    entry->Chars = name->Chars < VANT_CACHED_NAME_CHARS ? name->Chars : VANT_CACHED_NAME_CHARS;
    RtlCopyMemory(entry->Name, name->Text, entry->Chars * sizeof(WCHAR));
    if (InsertName(entry))
        entry = NULL;
Exit:
    if (entry)
        GiveNameEntryBack(entry);
    if (name)
        GiveNameBufferBack(name);
}

_IRQL_requires_max_(DISPATCH_LEVEL)
void VantDropName(_In_ PFILE_OBJECT fileObject)
{
    VANT_NAME_BUCKET* bucket = BucketOf(fileObject);
    VANT_NAME_ENTRY* dropped = NULL;
    KIRQL irql;
    KeAcquireSpinLock(&bucket->Lock, &irql);
    for (LIST_ENTRY* link = bucket->Entries.Flink; link != &bucket->Entries; link = link->Flink) {
        VANT_NAME_ENTRY* entry = CONTAINING_RECORD(link, VANT_NAME_ENTRY, Links);
        if (entry->FileObject == fileObject) {
            RemoveEntryList(link);
            --bucket->Count;
            dropped = entry;
            break;
        }
    }
    KeReleaseSpinLock(&bucket->Lock, irql);
    if (dropped) {
        GiveNameEntryBack(dropped);
        VantCount(VANT_STAT_NAMES_DROPPED);
    }
}

/* Each entry given back also leaves the count of names in use, so that the allowance is
 * whole again for the next client. */
_IRQL_requires_max_(DISPATCH_LEVEL)
void VantFlushNames(void)
{
    for (ULONG i = 0; i < VANT_NAME_BUCKETS; ++i) {
        VANT_NAME_BUCKET* bucket = &Vant.NameBuckets[i];
        LIST_ENTRY taken;
        KIRQL irql;
        InitializeListHead(&taken);
        KeAcquireSpinLock(&bucket->Lock, &irql);
        if (!IsListEmpty(&bucket->Entries)) {
            /* The whole list moves to `taken`. */
            taken.Flink = bucket->Entries.Flink;
            taken.Blink = bucket->Entries.Blink;
            taken.Flink->Blink = &taken;
            taken.Blink->Flink = &taken;
            InitializeListHead(&bucket->Entries);
        }
        bucket->Count = 0;
        KeReleaseSpinLock(&bucket->Lock, irql);
        while (!IsListEmpty(&taken))
            GiveNameEntryBack(CONTAINING_RECORD(RemoveHeadList(&taken), VANT_NAME_ENTRY, Links));
    }
}

/* Whether a finished request ends what the cache knows of its file object. */
_IRQL_requires_max_(DISPATCH_LEVEL)
BOOLEAN VantRequestEndsName(_In_ UCHAR major, _In_ NTSTATUS status, _In_ ULONG infoClass)
{
    if (major == IRP_MJ_CLOSE)
        return TRUE;
    if (major == IRP_MJ_SET_INFORMATION)
        return NT_SUCCESS(status) &&
               (infoClass == FILE_RENAME_INFORMATION_CLASS || infoClass == FILE_RENAME_INFORMATION_EX_CLASS);
    /* A reparsed create is a success code, but the I/O manager discards its file object
     * without a close: the name cached at dispatch must go, or it keeps a slot of the
     * allowance and names whatever file object comes next at that address. */
    if (major == IRP_MJ_CREATE || major == IRP_MJ_CREATE_NAMED_PIPE || major == IRP_MJ_CREATE_MAILSLOT)
        return !NT_SUCCESS(status) || status == STATUS_REPARSE;
    return FALSE;
}
