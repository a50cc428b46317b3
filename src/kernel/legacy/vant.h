/* The legacy filter driver's shared state and the routines its files offer each other. */
#pragma once
#include <ntifs.h>

#include "pool_tags.h"
#include "vant_protocol.h"

/* Options read from the service key at entry. */
typedef struct VANT_OPTIONS {
    ULONG MaxRecords;
    ULONG MaxNames;
    ULONG DebugFlags;
    ULONG AttachMode; /* 2: follow file systems and volumes by ourselves */
    ULONG LogNewVolumes;
    ULONG CaptureStacks; /* nonzero: stack and module records */
} VANT_OPTIONS;

#define VANT_ATTACH_AUTOMATIC 2

/* VANT_MAX_RECORDS_LIMIT and VANT_MAX_NAMES_LIMIT (vant_protocol.h) bound the records and
 * the cached names that may exist at once, whatever a caller or the registry asks for, and
 * VANT_POOL_CEILING_ENTRIES both together: each holds an entry of non-paged pool. */

#define VANT_OS_WINDOWS_XP 0x0501
#define VANT_OS_WINDOWS_VISTA 0x0600
#define VANT_OS_WINDOWS_8 0x0602
#ifndef POOL_NX_ALLOCATION
#define POOL_NX_ALLOCATION 512
#endif
#ifndef MdlMappingNoExecute
#define MdlMappingNoExecute 0x40000000
#endif

/* Statistics counters this driver keeps (indexes into the 13-counter block). */
#define VANT_STAT_IRPS 0
#define VANT_STAT_FAST_IO 1
#define VANT_STAT_NAME_LOOKUPS 2
#define VANT_STAT_NAME_HITS 3
#define VANT_STAT_NAMES_UNCACHED 5
#define VANT_STAT_NAMES_DROPPED 8
#define VANT_STAT_FLUSHES 10

/* The control device's open state. */
#define VANT_OPEN_FREE 0
#define VANT_OPEN_OPEN 1
#define VANT_OPEN_CLOSING 2

/* A record as the pool holds it; the program receives Data's first Length bytes. */
typedef struct VANT_RECORD_ENTRY {
    LIST_ENTRY Links;
    BOOLEAN FinishAtDispatch; /* the dispatch routine waits for the completion and finishes it */
    BOOLEAN IsEmergency;
    BOOLEAN StackFollows; /* queued: the next entry of the queue is this request's stack record */
    PMDL RequesterBytes; /* the first bytes of a requester's read buffer, locked until completion */
    /* The request's stack record until both are queued (it goes with the request). */
    struct VANT_RECORD_ENTRY* Stack;
    union {
        VANT_RECORD_HEADER Header;
        VANT_IRP_RECORD Irp;
        VANT_FAST_IO_RECORD FastIo;
        VANT_TRANSACTION_RECORD Transaction;
        VANT_PROCESS_RECORD Process;
        VANT_STACK_RECORD StackFrames;
        VANT_MODULE_RECORD Module;
        UCHAR Bytes[VANT_RECORD_MAX_LENGTH];
    } Data;
} VANT_RECORD_ENTRY;

_Static_assert(sizeof(VANT_RECORD_ENTRY) <= VANT_POOL_ENTRY_SIZE, "a record fits its pool entry");

#define VANT_FILTER_SIGNATURE VANT_POOL_TAG('V', 'a', 'n', 't')
#define VANT_NAME_CHARS 255

/* The extension of every filter device the driver attaches. */
typedef struct VANT_FILTER_EXTENSION {
    ULONG Signature;
    PDEVICE_OBJECT Self;
    PDEVICE_OBJECT LowerDevice; /* what we pass requests to */
    PDEVICE_OBJECT TargetDevice; /* the device we were asked to attach above */
    LIST_ENTRY ListLinks;
    BOOLEAN Unlinked; /* taken off the list of attached devices, under its lock */
    volatile LONG Logging;
    BOOLEAN IsFileSystemControlDevice;
    DEVICE_TYPE TargetType;
    USHORT NativeNameLength; /* characters */
    WCHAR NativeName[VANT_NAME_CHARS + 1];
    WCHAR DosName[64];
    WCHAR GivenNames[VANT_NAME_CHARS + 1];
    PDEVICE_OBJECT StorageDevice; /* referenced: a volume's, for its DOS name */
    BOOLEAN Unlisted; /* a disk file system's control device: attached, not shown */
    BOOLEAN SupportsTransactions;
} VANT_FILTER_EXTENSION;

/* One list of the name cache, keyed by file object. */
#define VANT_NAME_BUCKETS 128
typedef struct VANT_NAME_BUCKET {
    KSPIN_LOCK Lock;
    LIST_ENTRY Entries;
    ULONG Count;
    ULONG MostEntries;
} VANT_NAME_BUCKET;

/* A cached name in a record pool entry: links, key and at most 880 bytes of name. */
#define VANT_CACHED_NAME_CHARS 440
typedef struct VANT_NAME_ENTRY {
    LIST_ENTRY Links;
    PFILE_OBJECT FileObject;
    USHORT Chars;
    WCHAR Name[VANT_CACHED_NAME_CHARS];
} VANT_NAME_ENTRY;
_Static_assert(sizeof(VANT_NAME_ENTRY) <= VANT_POOL_ENTRY_SIZE, "a cached name fits its pool entry");

typedef struct VANT_GLOBALS {
    PDRIVER_OBJECT DriverObject;
    PDEVICE_OBJECT ControlDevice;
    BOOLEAN LinkCreated;
    VANT_OPTIONS Options;
    ULONG OsVersion; /* major << 8 | minor */
    /* Non-executable non-paged pool where the system has it (Windows 8 and later). */
    POOL_TYPE NonPagedPoolType;
    ULONG LookasideFlags;
    /* How requests' pages are mapped: never executable where the system can say so
     * (Windows 8 and later; the verifier's code-integrity checks stop the system at an
     * executable mapping). */
    ULONG MappingPriority;
    volatile LONG ControlDevicesSwitch;
    volatile LONG NewVolumesSwitch;
    /* Stack records after requests, and module records: from "CaptureStacks", switched
     * by the program at run time. Read once per request, without a lock. */
    volatile LONG CaptureStacks;

    NPAGED_LOOKASIDE_LIST RecordPool;
    BOOLEAN RecordPoolReady;
    volatile LONG RecordsInUse;
    volatile LONG EmergencyInUse;
    KSPIN_LOCK SequenceLock;
    ULONG Sequence;
    KSPIN_LOCK QueueLock;
    LIST_ENTRY Queue;

    KSPIN_LOCK OpenLock;
    ULONG OpenState;
    PFILE_OBJECT OwnerFileObject;

    volatile LONG Statistics[VANT_STATISTICS_COUNT];

    FAST_MUTEX DeviceListLock;
    LIST_ENTRY AttachedDevices;

    FAST_MUTEX AttachLock;

    /* The name cache: entries from the record pool, counted against "MaxNames". */
    VANT_NAME_BUCKET NameBuckets[VANT_NAME_BUCKETS];
    volatile LONG NamesInUse;
    NPAGED_LOOKASIDE_LIST NameBufferPool;
    BOOLEAN NameBufferPoolReady;
} VANT_GLOBALS;

extern VANT_GLOBALS Vant;

/* Whether a record or a name may take one more pool entry: the counts are read without a
 * lock, so concurrent takers may pass the ceiling by a few entries. */
static inline BOOLEAN VantPoolHasRoom(void)
{
    return (ULONG)Vant.RecordsInUse + (ULONG)Vant.NamesInUse <= VANT_POOL_CEILING_ENTRIES;
}

static inline void VantCount(ULONG counter)
{
    InterlockedIncrement(&Vant.Statistics[counter]);
}

/* ntoskrnl's own formatter (the C runtime is not linked into a driver). */
int __cdecl _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...);

/* name_join.c: `prefix` and `name` in one counted string of pool; names longer than
 * any device path are refused (STATUS_NAME_TOO_LONG). */
_IRQL_requires_max_(APC_LEVEL)
_Must_inspect_result_
NTSTATUS VantJoinName(_In_reads_(prefixChars) const WCHAR* prefix, _In_ SIZE_T prefixChars,
                      _In_reads_(nameChars) const WCHAR* name, _In_ SIZE_T nameChars, _Out_ UNICODE_STRING* joined);
_IRQL_requires_max_(APC_LEVEL)
void VantFreeJoinedName(_Inout_ UNICODE_STRING* joined);

/* options.c */
_IRQL_requires_(PASSIVE_LEVEL)
void VantReadOptions(_In_ PUNICODE_STRING registryPath, _Out_ VANT_OPTIONS* options);
ULONG VantBoundMaxRecords(_In_ ULONG requested);
ULONG VantBoundMaxNames(_In_ ULONG requested);

/* driver_entry.c */
_IRQL_requires_max_(PASSIVE_LEVEL)
void VantDeleteControlDevice(void);

/* device_security.c */
_IRQL_requires_max_(PASSIVE_LEVEL)
_Must_inspect_result_
NTSTATUS VantRestrictDeviceAccess(_In_ PDEVICE_OBJECT device);

/* record_pool.c */
_IRQL_requires_(PASSIVE_LEVEL)
void VantInitializeRecords(void);
_IRQL_requires_(PASSIVE_LEVEL)
void VantDeleteRecords(void);
_IRQL_requires_max_(DISPATCH_LEVEL)
VANT_RECORD_ENTRY* VantAllocateRecord(_In_ ULONG type);
_IRQL_requires_max_(DISPATCH_LEVEL)
void VantFreeRecord(_In_ VANT_RECORD_ENTRY* record);
_IRQL_requires_max_(DISPATCH_LEVEL)
void VantQueueRecord(_In_ VANT_RECORD_ENTRY* record);
_IRQL_requires_max_(DISPATCH_LEVEL)
NTSTATUS VantReadQueue(_Out_writes_bytes_to_(capacity, *copied) PUCHAR output, _In_ ULONG capacity, _Out_ ULONG* copied);
_IRQL_requires_max_(DISPATCH_LEVEL)
void VantFlushQueue(void);
/* A record that goes with another (a request's stack record): from the same pool under the
 * same allowance, but never the emergency record and never counted as lost. NULL when
 * there is no room. */
_IRQL_requires_max_(DISPATCH_LEVEL)
VANT_RECORD_ENTRY* VantAllocateCompanionRecord(_In_ ULONG type, _In_ ULONG sequence);
_IRQL_requires_max_(DISPATCH_LEVEL)
void VantSetRecordName(_Inout_ VANT_RECORD_ENTRY* record, _In_reads_(chars) const WCHAR* name, _In_ USHORT chars);
_IRQL_requires_max_(DISPATCH_LEVEL)
LONGLONG VantSystemTime(void);

/* file_names.c: the names of files in records, and their cache. */
#define VANT_NAME_IN_CREATE 0x1 /* the file object is being opened: its FileName tells the name */
#define VANT_NAME_BY_ID 0x2     /* ... and the FileName is a file or object identifier */
#define VANT_NAME_CACHE_ONLY 0x4 /* the file system is not asked */
#define VANT_NAME_NO_CACHE 0x8  /* the name built is not kept */
_IRQL_requires_(PASSIVE_LEVEL)
void VantInitializeNames(void);
_IRQL_requires_(PASSIVE_LEVEL)
void VantDeleteNames(void);
_IRQL_requires_max_(DISPATCH_LEVEL)
void VantLookUpName(_Inout_ VANT_RECORD_ENTRY* record, _In_ PDEVICE_OBJECT filterDevice, _In_opt_ PFILE_OBJECT fileObject,
                    _In_ ULONG flags);
_IRQL_requires_max_(DISPATCH_LEVEL)
void VantDropName(_In_ PFILE_OBJECT fileObject);
/* Empties the cache; the entries go back to the pool and out of the count of names in use. */
_IRQL_requires_max_(DISPATCH_LEVEL)
void VantFlushNames(void);
_IRQL_requires_max_(DISPATCH_LEVEL)
BOOLEAN VantRequestEndsName(_In_ UCHAR major, _In_ NTSTATUS status, _In_ ULONG infoClass);

/* transactions.c: transaction records through a resource manager of our own (from
 * Vista on, when the system has the routines). */
_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantStartTransactions(void);
_IRQL_requires_(PASSIVE_LEVEL)
void VantStopTransactions(void);
_IRQL_requires_(PASSIVE_LEVEL)
void VantEnlistInTransaction(_In_ PDEVICE_OBJECT filterDevice, _In_ PFILE_OBJECT fileObject,
                             _In_reads_(nameChars) const WCHAR* name, _In_ USHORT nameChars);

/* stack_records.c: the frames of the thread that sends a request, as a record that
 * follows the request's. `userFrames`: the request runs in its requester's thread at
 * PASSIVE_LEVEL, coming from user mode, so that the thread's user stack is its own. */
_IRQL_requires_max_(DISPATCH_LEVEL)
void VantCaptureStack(_Inout_ VANT_RECORD_ENTRY* request, _In_ BOOLEAN userFrames);
/* Whether the requester's user frames can be walked (Fast I/O runs in the requester's thread). */
_IRQL_requires_max_(DISPATCH_LEVEL)
BOOLEAN VantInRequesterContext(_In_opt_ PIRP irp);
/* The run-time switch of 0x84028. */
_IRQL_requires_max_(DISPATCH_LEVEL)
NTSTATUS VantStackSwitch(_Inout_updates_bytes_(4) PVOID buffer, _In_ ULONG inputLength, _In_ ULONG outputLength,
                         _Out_ ULONG_PTR* information);

/* module_records.c: a record of every image mapped, for the program to name the frames by. */
_IRQL_requires_(PASSIVE_LEVEL)
void VantStartModuleNotifications(void);
_IRQL_requires_(PASSIVE_LEVEL)
void VantStopModuleNotifications(void);

/* process_notify.c: process start and exit records. */
_IRQL_requires_(PASSIVE_LEVEL)
void VantStartProcessNotifications(void);
_IRQL_requires_(PASSIVE_LEVEL)
void VantStopProcessNotifications(void);

/* control_device.c: the control device's requests, from the program's threads. */
_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantControlDispatch(_In_ PDEVICE_OBJECT device, _Inout_ PIRP irp);

/* device_list.c */
_IRQL_requires_(PASSIVE_LEVEL)
void VantInitializeDeviceList(void);
_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantAttachByName(_In_reads_(chars) const WCHAR* name, _In_ USHORT chars);
_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantDetachByName(_In_reads_(chars) const WCHAR* name, _In_ USHORT chars);
_IRQL_requires_max_(APC_LEVEL)
ULONG VantListDevices(_Out_writes_bytes_(capacity) PUCHAR output, _In_ ULONG capacity);
/* Takes the first attached filter device off the list and detaches it; the caller
 * deletes it (VantDeleteFilter) once nothing can be under way on it. NULL when none is
 * left. Called by the stopping thread only. */
_IRQL_requires_(PASSIVE_LEVEL)
VANT_FILTER_EXTENSION* VantDetachNext(void);
_IRQL_requires_max_(DISPATCH_LEVEL)
BOOLEAN VantIsFilterDevice(_In_opt_ PDEVICE_OBJECT device);
_IRQL_requires_max_(DISPATCH_LEVEL)
BOOLEAN VantShouldLog(_In_ PDEVICE_OBJECT filterDevice);
_IRQL_requires_max_(PASSIVE_LEVEL)
void VantDetachAndDelete(_In_ PDEVICE_OBJECT filterDevice);
#define VANT_VOLUME_ATTACH_ATTEMPTS 8
_IRQL_requires_(PASSIVE_LEVEL)
_Must_inspect_result_
NTSTATUS VantCreateFilter(_In_ DEVICE_TYPE type, _In_ PDEVICE_OBJECT nameSource, _In_opt_ PDEVICE_OBJECT storage,
                          _Out_ PDEVICE_OBJECT* created);
_IRQL_requires_max_(APC_LEVEL)
_Must_inspect_result_
NTSTATUS VantAttachFilter(_In_ PDEVICE_OBJECT filter, _In_ PDEVICE_OBJECT target, _In_ ULONG attempts);
_IRQL_requires_max_(PASSIVE_LEVEL)
void VantDeleteFilter(_In_ PDEVICE_OBJECT filter);

/* auto_attach.c: following file systems and their volumes ("AttachMode" 2). */
_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantStartFollowingFileSystems(void);
_IRQL_requires_(PASSIVE_LEVEL)
void VantStopFollowingFileSystems(void);
/* A mount or a file-system load on a file system's control device: the dispatch routine
 * waits for it and then calls VantFinishFileSystemControl. */
_IRQL_requires_max_(DISPATCH_LEVEL)
BOOLEAN VantIsFollowedFileSystemControl(_In_ PDEVICE_OBJECT filterDevice, _In_ PIO_STACK_LOCATION stack);
_IRQL_requires_(PASSIVE_LEVEL)
PDEVICE_OBJECT VantPrepareMount(_In_ PIO_STACK_LOCATION stack);
_IRQL_requires_(PASSIVE_LEVEL)
void VantFinishFileSystemControl(_In_ PDEVICE_OBJECT filterDevice, _In_ PIO_STACK_LOCATION stack,
                                 _In_opt_ PDEVICE_OBJECT mountFilter, _In_ NTSTATUS status);
/* Asks for the DOS name of the filter's volume in a delayed work item. */
_IRQL_requires_max_(DISPATCH_LEVEL)
void VantQueueDosName(_In_ PDEVICE_OBJECT filter);

/* irp_path.c: every major code of every device of the driver. */
DRIVER_DISPATCH VantDispatch;

/* fast_io.c */
extern FAST_IO_DISPATCH VantFastIoDispatch;

/* fs_filter_callbacks.c */
_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantRegisterFilterCallbacks(_In_ PDRIVER_OBJECT driver);

/* user_copy.c (built with SEH): copies from or to a caller's buffer. */
_IRQL_requires_max_(DISPATCH_LEVEL)
NTSTATUS VantCopyProtected(_Out_writes_bytes_(length) void* destination, _In_reads_bytes_(length) const void* source,
                           _In_ SIZE_T length);
/* An MDL describing the first `length` bytes at `address`, probed for writing in the
 * requester's mode and locked; NULL when they cannot be locked. At APC_LEVEL or below. */
_IRQL_requires_max_(APC_LEVEL)
PMDL VantLockRequesterBytes(_In_ void* address, _In_ ULONG length, _In_ KPROCESSOR_MODE mode);

/* Copies the file object's state (FsContext, flags, FCB header, section pointers). */
_IRQL_requires_max_(DISPATCH_LEVEL)
void VantCopyFileObjectState(_In_ PDEVICE_OBJECT filterDevice, _In_opt_ PFILE_OBJECT fileObject, _Out_ uint64_t* fsContext,
                             _Out_ uint64_t* fsContext2, _Out_ uint64_t* sectionObjectPointer, _Out_ uint32_t* flags,
                             _Out_writes_bytes_(48) uint8_t* fcbHeader, _Out_writes_(3) uint64_t* sectionPointers);

/* The routines that only the test build's unload needs (kernel_seam.h). */
#include "kernel_seam.h"
