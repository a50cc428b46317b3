/* The minifilter driver's shared state and the routines its files offer each other. */
#pragma once
#include "flt_kernel.h"
#include "mspy_protocol.h"
#include "pool_tags.h"

/* A record as the pool holds it; the program receives Data's first Length bytes. Until a
 * request's record is queued its links are free, and Links.Flink holds its stack record
 * (MSpyAttachedStack), which is queued behind it. */
typedef struct MSPY_RECORD_ENTRY {
    LIST_ENTRY Links;
    MSPY_RECORD Data;
} MSPY_RECORD_ENTRY;

_Static_assert(sizeof(MSPY_RECORD_ENTRY) == MSPY_POOL_ENTRY_SIZE, "a record is one pool entry");

#define MSPY_DEFAULT_MAX_RECORDS 10000
/* MSPY_MAX_RECORDS_LIMIT (the protocol header) bounds the records that may exist at once;
 * a value read as negative is a large one too. */

static inline LONG MSpyBoundMaxRecords(ULONG requested)
{
    return (LONG)(requested < MSPY_MAX_RECORDS_LIMIT ? requested : MSPY_MAX_RECORDS_LIMIT);
}
/* From Windows 8 on, pool and mappings can be asked for without execute rights. */
#define MSPY_OS_WINDOWS_8 0x0602
#ifndef POOL_NX_ALLOCATION
#define POOL_NX_ALLOCATION 512
#endif
#ifndef MdlMappingNoExecute
#define MdlMappingNoExecute 0x40000000
#endif
#define MSPY_NAME_TEXT_CHARS 260
#define MSPY_PROCESS_SCAN_BYTES 3000
#define MSPY_TRANSACTION_MASK                                                                             \
    (TRANSACTION_NOTIFY_PREPREPARE | TRANSACTION_NOTIFY_PREPARE | TRANSACTION_NOTIFY_COMMIT |              \
     TRANSACTION_NOTIFY_ROLLBACK)

typedef struct MSPY_GLOBALS {
    ULONG OsVersion; /* major << 8 | minor */
    /* Never executable where the system offers that: contexts, records, mappings of a
     * request's pages. */
    POOL_TYPE NonPagedPoolType;
    ULONG LookasideFlags;
    ULONG MappingPriority;
    volatile LONG MaxRecords;
    volatile LONG RecordsAllocated;
    volatile LONG NameQueryMethod;
    volatile LONG AttachNewVolumes;
    /* Stack records behind requests, and module records: "CaptureStacks", switched by the
     * program at run time. Read once per operation, without a lock. */
    volatile LONG CaptureStacks;
    /* This image, whose frames lead every walk. */
    PVOID ImageStart;
    ULONG ImageSize;
    volatile LONG SequenceCounter;
    KSPIN_LOCK OutputLock;
    LIST_ENTRY OutputList;
    NPAGED_LOOKASIDE_LIST RecordPool;
    MSPY_RECORD_ENTRY EmergencyRecord;
    volatile LONG EmergencyInUse;
    volatile LONG Statistics[MSPY_STATISTICS_COUNT];
    ULONG ProcessNameOffset;
    BOOLEAN ProcessNotifyRegistered;
    volatile LONG TransactionCounter;
    PFLT_FILTER Filter;
    PFLT_PORT ServerPort;
    PFLT_PORT ClientPort;
    PFLT_SET_TRANSACTION_CONTEXT SetTransactionContext;
    PFLT_GET_TRANSACTION_CONTEXT GetTransactionContext;
    PFLT_ENLIST_IN_TRANSACTION EnlistInTransaction;
} MSPY_GLOBALS;

extern MSPY_GLOBALS MSpy;

/* The method goes into the flags of every name lookup: nothing but a method may get there,
 * from the port or from the service key. The lookups run in every pre-operation callback,
 * paging I/O and callbacks under file-system locks included: only the methods that look
 * in the cache or query the file system "only when safe" may be used there, not the one
 * that always queries it (FLT_FILE_NAME_QUERY_FILESYSTEM_ONLY). */
static inline BOOLEAN MSpyIsNameQueryMethod(ULONG method)
{
    return method >= MSPY_NAME_QUERY_FIRST && method <= MSPY_NAME_QUERY_LAST &&
           (method & MSPY_NAME_QUERY_METHOD_MASK) == 0 && method != MSPY_NAME_QUERY_FILESYSTEM_ONLY;
}

static inline void MSpyCount(ULONG counter)
{
    InterlockedIncrement(&MSpy.Statistics[counter]);
}

/* ntoskrnl's own formatter (the C runtime is not linked into a driver). */
int __cdecl _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...);

/* record_pool.c */
_IRQL_requires_max_(PASSIVE_LEVEL) void MSpyInitializeRecords(void);
_IRQL_requires_max_(PASSIVE_LEVEL) void MSpyDeleteRecords(void);
_IRQL_requires_max_(DISPATCH_LEVEL) MSPY_RECORD_ENTRY* MSpyAllocateRecord(void);
_IRQL_requires_max_(DISPATCH_LEVEL) void MSpyFreeRecord(_In_ MSPY_RECORD_ENTRY* record);
/* A record that goes with a request (its stack record): from the same pool under the same
 * allowance, never the emergency record, never counted as lost; NULL when there is none. */
_IRQL_requires_max_(DISPATCH_LEVEL) MSPY_RECORD_ENTRY* MSpyAllocateCompanionRecord(ULONG flags, ULONG sequence);
/* Frees a request's record that is not queued, and its stack record. */
_IRQL_requires_max_(DISPATCH_LEVEL) void MSpyDiscardRecord(_In_ MSPY_RECORD_ENTRY* record);
_IRQL_requires_max_(DISPATCH_LEVEL) void MSpyQueueRecord(_In_ MSPY_RECORD_ENTRY* record);
_IRQL_requires_max_(APC_LEVEL) NTSTATUS MSpyCopyRecords(_Out_writes_bytes_(capacity) PUCHAR output, ULONG capacity,
                                                       _Out_ PULONG copied);
_IRQL_requires_max_(DISPATCH_LEVEL) void MSpyFlushRecords(void);
void MSpySetRecordName(_Inout_ MSPY_RECORD_ENTRY* record, _In_reads_bytes_(bytes) const WCHAR* name, ULONG bytes);
LONGLONG MSpySystemTime(void);

/* port.c */
_IRQL_requires_max_(PASSIVE_LEVEL) NTSTATUS MSpyCreatePort(void);
_Function_class_(FLT_MESSAGE_NOTIFY)
_IRQL_requires_(PASSIVE_LEVEL)
FLT_MESSAGE_NOTIFY MSpyMessage;

/* operations.c */
/* Pre-operation callbacks run at APC_LEVEL or below; post-operation callbacks may run at
 * DISPATCH_LEVEL in an arbitrary thread. */
_Function_class_(FLT_PRE_OPERATION_CALLBACK)
_IRQL_requires_max_(APC_LEVEL)
FLT_PRE_OPERATION_CALLBACK MSpyPreOperation;
_Function_class_(FLT_POST_OPERATION_CALLBACK)
_IRQL_requires_max_(DISPATCH_LEVEL)
FLT_POST_OPERATION_CALLBACK MSpyPostOperation;
extern const FLT_OPERATION_REGISTRATION MSpyOperations[];
/* The completion steps after the data area: tag record, queueing, enlisting. */
void MSpyFinishRecord(_In_ PFLT_CALLBACK_DATA data, _In_ PCFLT_RELATED_OBJECTS objects,
                      _In_ MSPY_RECORD_ENTRY* record);

/* file_names.c */
void MSpyLookUpName(_In_ PFLT_CALLBACK_DATA data, _Inout_ MSPY_RECORD_ENTRY* record);

/* request_data.c */
void MSpyCopyDataAtIssue(_In_ PFLT_CALLBACK_DATA data, _Inout_ MSPY_RECORD* record);
/* In the post-operation callback, possibly at DISPATCH_LEVEL in an arbitrary thread. */
_IRQL_requires_max_(DISPATCH_LEVEL)
void MSpyCopyDataAtCompletion(_In_ PFLT_CALLBACK_DATA data, _Inout_ MSPY_RECORD* record);
/* `volumeType` is the device type of the volume the operation is on. */
_IRQL_requires_max_(DISPATCH_LEVEL)
void MSpyCopyFileObjectState(_In_opt_ PFILE_OBJECT fileObject, _In_ DEVICE_TYPE volumeType, _Inout_ MSPY_RECORD* record);

/* transactions.c */
_IRQL_requires_max_(PASSIVE_LEVEL) void MSpyFindTransactionRoutines(void);
void MSpyEnlist(_In_ PCFLT_RELATED_OBJECTS objects);
_Function_class_(FLT_TRANSACTION_NOTIFICATION_CALLBACK)
_IRQL_requires_(PASSIVE_LEVEL)
FLT_TRANSACTION_NOTIFICATION_CALLBACK MSpyTransactionNotification;

/* stack_records.c: the frames of the thread that sends a request, as a record that
 * follows the request's. */
_IRQL_requires_max_(APC_LEVEL) void MSpyCaptureStack(_In_ PFLT_CALLBACK_DATA data, _Inout_ MSPY_RECORD_ENTRY* request);
static inline MSPY_RECORD_ENTRY* MSpyAttachedStack(_In_ const MSPY_RECORD_ENTRY* request)
{
    return (MSPY_RECORD_ENTRY*)request->Links.Flink;
}
/* Command 7, on the port's message thread. */
_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS MSpyStackSwitch(_In_ ULONG value, _Out_writes_bytes_(4) PVOID output, _Out_ PULONG returned);

/* module_records.c: a record of every image mapped, for the program to name frames by. */
_IRQL_requires_max_(PASSIVE_LEVEL) void MSpyRegisterImageNotify(void);
_IRQL_requires_max_(PASSIVE_LEVEL) void MSpyUnregisterImageNotify(void);

/* process_notify.c */
_IRQL_requires_max_(PASSIVE_LEVEL) void MSpyFindProcessNameOffset(void);
_IRQL_requires_max_(PASSIVE_LEVEL) void MSpyRegisterProcessNotify(void);
_IRQL_requires_max_(PASSIVE_LEVEL) void MSpyUnregisterProcessNotify(void);

/* volume_attach.c */
_IRQL_requires_max_(DISPATCH_LEVEL) void MSpyAttachLater(_In_ PFLT_VOLUME volume);

/* kernel_seam.c */
PIRP MSpyGetTopLevelIrp(void);
/* Whether the program on the other end of the port is a 32-bit one. */
BOOLEAN MSpyCallerIs32Bit(void);
/* Reads bytes of a process object (resident kernel memory, where exception handling
 * protects nothing); the Wine test build's process objects are smaller than the scan. */
_IRQL_requires_max_(DISPATCH_LEVEL)
NTSTATUS MSpyReadProcessObject(_Out_writes_bytes_(length) void* destination, _In_reads_bytes_(length) const void* source,
                               _In_ SIZE_T length);

/* The mode the current thread entered the kernel from (ExGetPreviousMode). */
KPROCESSOR_MODE MSpyPreviousMode(void);
/* The current thread's user-mode frames (RtlWalkFrameChain), at most `capacity` and 32.
 * Only at PASSIVE_LEVEL in a thread that came from user mode. */
_IRQL_requires_(PASSIVE_LEVEL)
USHORT MSpyCaptureUserFrames(_Out_writes_to_(capacity, return) uint64_t* frames, _In_ ULONG capacity);

/* user_copy.c (built with SEH): copies from or to a caller's buffer. */
NTSTATUS MSpyCopyProtected(void* destination, const void* source, SIZE_T length);

/* Debug trace of a failure: the routine and its status. */
#define MSPY_TRACE(what, status) \
    DbgPrintEx(DPFLTR_IHVDRIVER_ID, DPFLTR_TRACE_LEVEL, "MSpy: %s failed 0x%08lx\n", (what), (ULONG)(status))

/* The Wine test build's stand-ins for inline kernel routines. */
#include "kernel_seam.h"
