/* The filter manager's kernel interface as this driver uses it. The toolchain carries
 * no declarations of it, so they are written here for x64, and the layouts this
 * driver reads are pinned by the assertions at the end. */
#pragma once
#include <ntifs.h>

/* Gives a driver the types and imports it needs to register with the filter manager and to read
   what its callbacks receive. An FLT_REGISTRATION points to the context and operation tables and
   goes to FltRegisterFilter; callbacks then get an FLT_CALLBACK_DATA, whose Iopb leads to the
   target file and to a parameter union read according to the major function. The filter, volume,
   instance and port types stay incomplete, so their pointers can be passed on but not looked into.
   The filter manager uses its own fixed layout for the shared structures, so their members cannot
   be moved or resized freely. */
typedef struct _FLT_FILTER* PFLT_FILTER;
typedef struct _FLT_VOLUME* PFLT_VOLUME;
typedef struct _FLT_INSTANCE* PFLT_INSTANCE;
typedef struct _FLT_PORT* PFLT_PORT;
typedef PVOID PFLT_CONTEXT;
typedef struct _KTRANSACTION* PKTRANSACTION;

typedef ULONG FLT_CALLBACK_DATA_FLAGS;
typedef ULONG FLT_POST_OPERATION_FLAGS;
typedef ULONG FLT_FILE_NAME_OPTIONS;
typedef USHORT FLT_CONTEXT_TYPE;
typedef ULONG FLT_FILTER_UNLOAD_FLAGS;
typedef ULONG FLT_INSTANCE_QUERY_TEARDOWN_FLAGS;

/* Goes into FLT_REGISTRATION.Version and tells the filter manager which members the structure has,
   so the two must change together. */
#define FLT_REGISTRATION_VERSION_0202 0x0202

/* The first three flags tell the kind of operation and can be tested together: CountsLookups uses
   1 | 2 = 3, which takes in IRP and fast I/O operations and leaves out file system filter ones. */
#define FLTFL_CALLBACK_DATA_IRP_OPERATION 0x00000001
#define FLTFL_CALLBACK_DATA_FAST_IO_OPERATION 0x00000002
#define FLTFL_CALLBACK_DATA_FS_FILTER_OPERATION 0x00000004
#define FLTFL_CALLBACK_DATA_SYSTEM_BUFFER 0x00000008
/* Passed to a post-operation callback when its instance is being torn down. The operation has not
   really completed then, so its results are not valid and the callback just releases what its
   pre-operation callback set aside. */
#define FLTFL_POST_OPERATION_DRAINING 0x00000001

/* The low byte picks the name format and the higher bits say how to query, so a request joins one
   of each: 0x01 | 0x0400 = 0x0401. MSpyLookUpName asks for the normalized form first and falls
   back to the opened one. */
#define FLT_FILE_NAME_NORMALIZED 0x01
#define FLT_FILE_NAME_OPENED 0x02
#define FLT_FILE_NAME_QUERY_ALWAYS_ALLOW_CACHE_LOOKUP 0x0400

#define FLT_TRANSACTION_CONTEXT 0x0020 /* 0x0040 is a section context */
#define FLT_CONTEXT_END 0xffff
/* The low bit is the right to connect to the port. With STANDARD_RIGHTS_ALL, 0x001F0000, the mask
   is 0x001F0001. */
#define FLT_PORT_ALL_ACCESS (0x0001 | STANDARD_RIGHTS_ALL)

/* Filter-manager operation codes beyond the IRP major codes. */
#define IRP_MJ_ACQUIRE_FOR_SECTION_SYNCHRONIZATION ((UCHAR)-1)
/* The cast matters: MajorFunction is an unsigned byte, so this code arrives as 242 (0xF2) and
   would never equal a plain -14. */
#define IRP_MJ_NETWORK_QUERY_OPEN ((UCHAR)-14)
#define IRP_MJ_VOLUME_MOUNT ((UCHAR)-19)
/* Ends an array of FLT_OPERATION_REGISTRATION; without it the filter manager would read past the
   last entry. */
#define IRP_MJ_OPERATION_END ((UCHAR)0x80)

/* One bit for each notification, so an enlistment can ask for several: commit and rollback
   together are 4 | 8 = 0x0C. */
#define TRANSACTION_NOTIFY_PREPREPARE 0x00000001
#define TRANSACTION_NOTIFY_PREPARE 0x00000002
#define TRANSACTION_NOTIFY_COMMIT 0x00000004
#define TRANSACTION_NOTIFY_ROLLBACK 0x00000008

/* The filter manager sees the numbers 0 to 5, which follow from the order here, so a new value
   must not go in between. Only the first and the last lead to a post-operation call; the last also
   runs it in the thread of the pre-operation call. */
typedef enum _FLT_PREOP_CALLBACK_STATUS {
    FLT_PREOP_SUCCESS_WITH_CALLBACK,
    FLT_PREOP_SUCCESS_NO_CALLBACK,
    FLT_PREOP_PENDING,
    FLT_PREOP_DISALLOW_FASTIO,
    FLT_PREOP_COMPLETE,
    FLT_PREOP_SYNCHRONIZE
} FLT_PREOP_CALLBACK_STATUS;

/* The second value halts completion until the driver resumes it, so a callback that returns it
   must have arranged for that. */
typedef enum _FLT_POSTOP_CALLBACK_STATUS {
    FLT_POSTOP_FINISHED_PROCESSING,
    FLT_POSTOP_MORE_PROCESSING_REQUIRED
} FLT_POSTOP_CALLBACK_STATUS;

/* With KEEP_IF_EXISTS, setting a context fails if one is already there, and the existing one can
   be handed back through oldContext. Two threads that race to set a context thus end up with the
   same one. */
typedef enum _FLT_SET_CONTEXT_OPERATION {
    FLT_SET_CONTEXT_REPLACE_IF_EXISTS,
    FLT_SET_CONTEXT_KEEP_IF_EXISTS
} FLT_SET_CONTEXT_OPERATION;

/* The parameter union: the members this driver reads, and the raw six words. */
typedef union _FLT_PARAMETERS {
    /* Alignment gives most members an 8-byte slot of their own, as in an IRP stack location on
       x64. */
    struct {
        PIO_SECURITY_CONTEXT SecurityContext;
        /* Two values in one: the top 8 bits are the create disposition and the low 24 the create
           options. 0x01000020 is disposition 1 with options 0x20. */
        ULONG Options;
        /* Starts the slot at offset 16; ShareAccess follows in the same slot at 18. */
        USHORT DECLSPEC_ALIGN(8) FileAttributes;
        USHORT ShareAccess;
        ULONG DECLSPEC_ALIGN(8) EaLength;
        PVOID EaBuffer;
        LARGE_INTEGER AllocationSize;
    } Create;
    struct {
        ULONG Length;
        /* Without the alignment Key would sit at offset 4. With it Key is at 8, ByteOffset at 16,
           ReadBuffer at 24 and MdlAddress at 32. */
        ULONG DECLSPEC_ALIGN(8) Key;
        LARGE_INTEGER ByteOffset;
        PVOID ReadBuffer;
        /* When this is not null it describes the buffer, and the data is reached through it rather
           than through ReadBuffer, which may be an address of another process. */
        PMDL MdlAddress;
    } Read;
    /* The same slots as Read, with the buffer holding the data to be written. */
    struct {
        ULONG Length;
        ULONG DECLSPEC_ALIGN(8) Key;
        LARGE_INTEGER ByteOffset;
        PVOID WriteBuffer;
        PMDL MdlAddress;
    } Write;
    struct {
        ULONG Length;
        FILE_INFORMATION_CLASS DECLSPEC_ALIGN(8) FileInformationClass;
        PVOID InfoBuffer;
    } QueryFileInformation;
    struct {
        ULONG Length;
        FILE_INFORMATION_CLASS DECLSPEC_ALIGN(8) FileInformationClass;
        PFILE_OBJECT ParentOfTarget;
        /* Holds the place at offset 24, which keeps InfoBuffer at 32; in QueryFileInformation
           InfoBuffer is at 16, so the two structures are not interchangeable. */
        HANDLE DeleteHandle;
        PVOID InfoBuffer;
    } SetFileInformation;
    /* The minor function decides which member applies; the one declared here is for directory
       queries. */
    union {
        struct {
            ULONG Length;
            /* The search pattern of the query, which can be null when the caller gave none. */
            PUNICODE_STRING DECLSPEC_ALIGN(8) FileName;
            FILE_INFORMATION_CLASS DECLSPEC_ALIGN(8) FileInformationClass;
            ULONG DECLSPEC_ALIGN(8) FileIndex;
            PVOID DirectoryBuffer;
            PMDL MdlAddress;
        } QueryDirectory;
    } DirectoryControl;
    struct {
        PIRP Irp;
        PFILE_NETWORK_OPEN_INFORMATION NetworkInformation;
    } NetworkQueryOpen;
    /* The same storage seen as six pointers. At 8 bytes each they give the union its 48 bytes. */
    struct {
        PVOID Argument1;
        PVOID Argument2;
        PVOID Argument3;
        PVOID Argument4;
        PVOID Argument5;
        PVOID Argument6;
    } Others;
} FLT_PARAMETERS, *PFLT_PARAMETERS;

/* The flags and four single bytes fill offsets 0 to 7, two pointers follow, and the parameters
   start at 24: 24 + 48 = 72 bytes. */
typedef struct _FLT_IO_PARAMETER_BLOCK {
    ULONG IrpFlags;
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR OperationFlags;
    UCHAR Reserved;
    /* Can be null. MSpyLookUpName tests it before asking for a name and records a fixed text
       instead. */
    PFILE_OBJECT TargetFileObject;
    PFLT_INSTANCE TargetInstance;
    FLT_PARAMETERS Parameters;
} FLT_IO_PARAMETER_BLOCK, *PFLT_IO_PARAMETER_BLOCK;

/* A header of 8 bytes followed by data of variable length. The structure's size is 12 because of
   the one-byte array and padding, so the header's size must come from the offset of DataBuffer. */
typedef struct _FLT_TAG_DATA_BUFFER {
    ULONG FileTag;
    USHORT TagDataLength;
    USHORT UnparsedNameLength;
    UCHAR DataBuffer[1];
} FLT_TAG_DATA_BUFFER, *PFLT_TAG_DATA_BUFFER;

typedef struct _FLT_CALLBACK_DATA {
    FLT_CALLBACK_DATA_FLAGS Flags;
    PETHREAD Thread;
    PFLT_IO_PARAMETER_BLOCK Iopb;
    /* Holds the outcome of the operation once a post-operation callback runs; before that, a
       driver fills it when it completes the operation itself. */
    IO_STATUS_BLOCK IoStatus;
    /* Set when a create ends at a reparse point, and otherwise null. */
    PFLT_TAG_DATA_BUFFER TagData;
    /* Four pointers of room, offsets 48 to 79, which put RequestorMode at 80. */
    PVOID FilterContext[4];
    KPROCESSOR_MODE RequestorMode;
} FLT_CALLBACK_DATA, *PFLT_CALLBACK_DATA;

typedef struct _FLT_RELATED_OBJECTS {
    USHORT Size;
    USHORT TransactionContext;
    PFLT_FILTER Filter;
    PFLT_VOLUME Volume;
    PFLT_INSTANCE Instance;
    PFILE_OBJECT FileObject;
    /* Null when the operation is not part of a transaction. */
    PKTRANSACTION Transaction;
} FLT_RELATED_OBJECTS, *PFLT_RELATED_OBJECTS;
typedef const FLT_RELATED_OBJECTS* PCFLT_RELATED_OBJECTS;

/* The first three members take 8 bytes and the seven strings 16 each, which makes 8 + 112 = 120. */
typedef struct _FLT_FILE_NAME_INFORMATION {
    USHORT Size;
    /* Flags for the parts of the name that have been parsed out; a part is not valid until its
       flag is set. */
    USHORT NamesParsed;
    FLT_FILE_NAME_OPTIONS Format;
    /* Length counts bytes, not characters, and no terminator is promised, so readers go by Length
       as MSpyLookUpName does. */
    UNICODE_STRING Name;
    UNICODE_STRING Volume;
    UNICODE_STRING Share;
    UNICODE_STRING Extension;
    UNICODE_STRING Stream;
    UNICODE_STRING FinalComponent;
    UNICODE_STRING ParentDir;
} FLT_FILE_NAME_INFORMATION, *PFLT_FILE_NAME_INFORMATION;

/* The callbacks' roles, and pointers to them. */
typedef FLT_PREOP_CALLBACK_STATUS(FLT_PRE_OPERATION_CALLBACK)(PFLT_CALLBACK_DATA data, PCFLT_RELATED_OBJECTS objects,
                                                               PVOID* completionContext);
/* completionContext is what the pre-operation callback stored. The callback may run at
   DISPATCH_LEVEL, where paged memory must not be touched. */
typedef FLT_POSTOP_CALLBACK_STATUS(FLT_POST_OPERATION_CALLBACK)(PFLT_CALLBACK_DATA data, PCFLT_RELATED_OBJECTS objects,
                                                                 PVOID completionContext,
                                                                 FLT_POST_OPERATION_FLAGS flags);
/* A function type rather than a pointer, so driver_entry.c can declare Unload with it and have the
   compiler check the definition against it. */
typedef NTSTATUS(FLT_FILTER_UNLOAD_CALLBACK)(FLT_FILTER_UNLOAD_FLAGS flags);
typedef NTSTATUS(FLT_INSTANCE_QUERY_TEARDOWN_CALLBACK)(PCFLT_RELATED_OBJECTS objects,
                                                       FLT_INSTANCE_QUERY_TEARDOWN_FLAGS flags);
typedef NTSTATUS(FLT_TRANSACTION_NOTIFICATION_CALLBACK)(PCFLT_RELATED_OBJECTS objects, PFLT_CONTEXT context,
                                                        ULONG notificationMask);
typedef VOID(FLT_CONTEXT_CLEANUP_CALLBACK)(PFLT_CONTEXT context, FLT_CONTEXT_TYPE contextType);
/* What the callback stores in connectionPortCookie comes back as the first argument of the
   disconnect and message callbacks for that connection. */
typedef NTSTATUS(FLT_CONNECT_NOTIFY)(PFLT_PORT clientPort, PVOID serverPortCookie, PVOID connectionContext,
                                     ULONG sizeOfContext, PVOID* connectionPortCookie);
typedef VOID(FLT_DISCONNECT_NOTIFY)(PVOID connectionCookie);
/* Both buffers are raw user-mode addresses, so a callback has to guard its accesses against faults
   and check alignment itself. */
typedef NTSTATUS(FLT_MESSAGE_NOTIFY)(PVOID portCookie, PVOID inputBuffer, ULONG inputBufferLength, PVOID outputBuffer,
                                     ULONG outputBufferLength, PULONG returnOutputBufferLength);
typedef VOID(FLT_GENERIC_WORKITEM_ROUTINE)(PVOID workItem, PVOID filterObject, PVOID context);
typedef FLT_PRE_OPERATION_CALLBACK* PFLT_PRE_OPERATION_CALLBACK;
typedef FLT_POST_OPERATION_CALLBACK* PFLT_POST_OPERATION_CALLBACK;
typedef FLT_FILTER_UNLOAD_CALLBACK* PFLT_FILTER_UNLOAD_CALLBACK;
typedef FLT_INSTANCE_QUERY_TEARDOWN_CALLBACK* PFLT_INSTANCE_QUERY_TEARDOWN_CALLBACK;
typedef FLT_TRANSACTION_NOTIFICATION_CALLBACK* PFLT_TRANSACTION_NOTIFICATION_CALLBACK;
typedef FLT_CONTEXT_CLEANUP_CALLBACK* PFLT_CONTEXT_CLEANUP_CALLBACK;
typedef FLT_CONNECT_NOTIFY* PFLT_CONNECT_NOTIFY;
typedef FLT_DISCONNECT_NOTIFY* PFLT_DISCONNECT_NOTIFY;
typedef FLT_MESSAGE_NOTIFY* PFLT_MESSAGE_NOTIFY;
typedef FLT_GENERIC_WORKITEM_ROUTINE* PFLT_GENERIC_WORKITEM_ROUTINE;

/* Padding after the one-byte major function puts Flags at offset 4; three pointers then bring an
   entry to 32 bytes, the step by which the filter manager walks the array. */
typedef struct _FLT_OPERATION_REGISTRATION {
    UCHAR MajorFunction;
    ULONG Flags;
    PFLT_PRE_OPERATION_CALLBACK PreOperation;
    PFLT_POST_OPERATION_CALLBACK PostOperation;
    PVOID Reserved1;
} FLT_OPERATION_REGISTRATION;

typedef struct _FLT_CONTEXT_REGISTRATION {
    FLT_CONTEXT_TYPE ContextType;
    USHORT Flags;
    PFLT_CONTEXT_CLEANUP_CALLBACK ContextCleanupCallback;
    SIZE_T Size;
    ULONG PoolTag;
    /* With both this and the free callback null, the filter manager allocates and frees the
       contexts itself, using Size and PoolTag. */
    PVOID ContextAllocateCallback;
    PVOID ContextFreeCallback;
    PVOID Reserved1;
} FLT_CONTEXT_REGISTRATION;

/* Eight bytes of header and twelve pointers, 8 + 96 = 104. Members that an initializer leaves out
   are null, which means the driver has no such callback. */
typedef struct _FLT_REGISTRATION {
    USHORT Size;
    USHORT Version;
    ULONG Flags;
    const FLT_CONTEXT_REGISTRATION* ContextRegistration;
    const FLT_OPERATION_REGISTRATION* OperationRegistration;
    PFLT_FILTER_UNLOAD_CALLBACK FilterUnloadCallback;
    /* Callbacks this driver does not supply are plain pointers, but they must keep their places:
       dropping this one would move the teardown callback from offset 40 to 32. */
    PVOID InstanceSetupCallback;
    PFLT_INSTANCE_QUERY_TEARDOWN_CALLBACK InstanceQueryTeardownCallback;
    PVOID InstanceTeardownStartCallback;
    PVOID InstanceTeardownCompleteCallback;
    PVOID GenerateFileNameCallback;
    PVOID NormalizeNameComponentCallback;
    PVOID NormalizeContextCleanupCallback;
    PFLT_TRANSACTION_NOTIFICATION_CALLBACK TransactionNotificationCallback;
    PVOID NormalizeNameComponentExCallback;
} FLT_REGISTRATION;

/* Routines imported from FltMgr.sys (fltmgr.def). */
#ifndef FLTAPI
#define FLTAPI __declspec(dllimport)
#endif
/* Registration alone brings no operations; these begin after FltStartFiltering. */
FLTAPI NTSTATUS NTAPI FltRegisterFilter(PDRIVER_OBJECT driver, const FLT_REGISTRATION* registration,
                                        PFLT_FILTER* filter);
FLTAPI VOID NTAPI FltUnregisterFilter(PFLT_FILTER filter);
FLTAPI NTSTATUS NTAPI FltStartFiltering(PFLT_FILTER filter);
/* Returns null when the running filter manager has no such routine, so the result must be tested
   before a call. */
FLTAPI PVOID NTAPI FltGetRoutineAddress(PCSTR name);
/* The descriptor is allocated for the caller, who frees it with FltFreeSecurityDescriptor. */
FLTAPI NTSTATUS NTAPI FltBuildDefaultSecurityDescriptor(PSECURITY_DESCRIPTOR* descriptor, ACCESS_MASK access);
FLTAPI VOID NTAPI FltFreeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor);
FLTAPI NTSTATUS NTAPI FltCreateCommunicationPort(PFLT_FILTER filter, PFLT_PORT* serverPort,
                                                 POBJECT_ATTRIBUTES attributes, PVOID serverPortCookie,
                                                 PFLT_CONNECT_NOTIFY connect, PFLT_DISCONNECT_NOTIFY disconnect,
                                                 PFLT_MESSAGE_NOTIFY message, LONG maxConnections);
FLTAPI VOID NTAPI FltCloseCommunicationPort(PFLT_PORT serverPort);
/* Takes the address of the port pointer and sets it to null, so that a second close does no harm. */
FLTAPI VOID NTAPI FltCloseClientPort(PFLT_FILTER filter, PFLT_PORT* clientPort);
/* Success hands over a reference that FltReleaseFileNameInformation must give back; MSpyLookUpName
   does so as soon as it has used the name. */
FLTAPI NTSTATUS NTAPI FltGetFileNameInformation(PFLT_CALLBACK_DATA data, FLT_FILE_NAME_OPTIONS options,
                                                PFLT_FILE_NAME_INFORMATION* information);
FLTAPI VOID NTAPI FltReleaseFileNameInformation(PFLT_FILE_NAME_INFORMATION information);
/* The device comes back referenced, and the caller must dereference it. */
FLTAPI NTSTATUS NTAPI FltGetDeviceObject(PFLT_VOLUME volume, PDEVICE_OBJECT* device);
FLTAPI NTSTATUS NTAPI FltAttachVolume(PFLT_FILTER filter, PFLT_VOLUME volume, PCUNICODE_STRING instanceName,
                                      PFLT_INSTANCE* instance);
/* Can fail when the object is already being torn down. A success must be matched by one
   FltObjectDereference, a failure by none. */
FLTAPI NTSTATUS NTAPI FltObjectReference(PVOID object);
FLTAPI VOID NTAPI FltObjectDereference(PVOID object);
/* Runs safeRoutine at once or queues it to a worker thread when the current level is too high.
   FALSE means it could do neither, and the caller must finish the work itself. */
FLTAPI BOOLEAN NTAPI FltDoCompletionProcessingWhenSafe(PFLT_CALLBACK_DATA data, PCFLT_RELATED_OBJECTS objects,
                                                       PVOID completionContext, FLT_POST_OPERATION_FLAGS flags,
                                                       PFLT_POST_OPERATION_CALLBACK safeRoutine,
                                                       FLT_POSTOP_CALLBACK_STATUS* status);
FLTAPI NTSTATUS NTAPI FltLockUserBuffer(PFLT_CALLBACK_DATA data);
/* The new context carries one reference for the caller, which FltReleaseContext drops even after
   the context has been set on an object. */
FLTAPI NTSTATUS NTAPI FltAllocateContext(PFLT_FILTER filter, FLT_CONTEXT_TYPE type, SIZE_T size, POOL_TYPE pool,
                                         PFLT_CONTEXT* context);
FLTAPI VOID NTAPI FltReleaseContext(PFLT_CONTEXT context);
FLTAPI VOID NTAPI FltDeleteContext(PFLT_CONTEXT context);
FLTAPI PVOID NTAPI FltAllocateGenericWorkItem(void);
FLTAPI VOID NTAPI FltFreeGenericWorkItem(PVOID workItem);
/* If queueing fails the routine will not run, and the work item still belongs to the caller. */
FLTAPI NTSTATUS NTAPI FltQueueGenericWorkItem(PVOID workItem, PVOID filterObject,
                                              PFLT_GENERIC_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE queue,
                                              PVOID context);

/* Routines of later filter managers, looked up with FltGetRoutineAddress. */
typedef NTSTATUS(NTAPI* PFLT_GET_TRANSACTION_CONTEXT)(PFLT_INSTANCE instance, PKTRANSACTION transaction,
                                                      PFLT_CONTEXT* context);
/* Called through a pointer, because an import missing from an older filter manager would stop the
   driver from loading. */
typedef NTSTATUS(NTAPI* PFLT_SET_TRANSACTION_CONTEXT)(PFLT_INSTANCE instance, PKTRANSACTION transaction,
                                                      FLT_SET_CONTEXT_OPERATION operation, PFLT_CONTEXT newContext,
                                                      PFLT_CONTEXT* oldContext);
typedef NTSTATUS(NTAPI* PFLT_ENLIST_IN_TRANSACTION)(PFLT_INSTANCE instance, PKTRANSACTION transaction,
                                                    PFLT_CONTEXT context, ULONG notificationMask);

/* A failed check here stops the build, where a wrong layout would otherwise show up as bad reads
   in the kernel. */
_Static_assert(sizeof(FLT_PARAMETERS) == 48, "parameter union");
_Static_assert(offsetof(FLT_PARAMETERS, Create.Options) == 8, "create parameters");
_Static_assert(offsetof(FLT_PARAMETERS, Create.FileAttributes) == 16, "create parameters");
_Static_assert(offsetof(FLT_PARAMETERS, Create.EaLength) == 24, "create parameters");
_Static_assert(offsetof(FLT_PARAMETERS, Create.AllocationSize) == 40, "create parameters");
_Static_assert(offsetof(FLT_PARAMETERS, Read.ByteOffset) == 16, "read parameters");
_Static_assert(offsetof(FLT_PARAMETERS, Read.ReadBuffer) == 24, "read parameters");
_Static_assert(offsetof(FLT_PARAMETERS, Read.MdlAddress) == 32, "read parameters");
_Static_assert(offsetof(FLT_PARAMETERS, Write.WriteBuffer) == 24, "write parameters");
_Static_assert(offsetof(FLT_PARAMETERS, Write.MdlAddress) == 32, "write parameters");
_Static_assert(offsetof(FLT_PARAMETERS, QueryFileInformation.InfoBuffer) == 16, "query information parameters");
_Static_assert(offsetof(FLT_PARAMETERS, SetFileInformation.InfoBuffer) == 32, "set information parameters");
_Static_assert(offsetof(FLT_PARAMETERS, DirectoryControl.QueryDirectory.FileName) == 8, "directory parameters");
_Static_assert(offsetof(FLT_PARAMETERS, DirectoryControl.QueryDirectory.MdlAddress) == 40, "directory parameters");
_Static_assert(offsetof(FLT_PARAMETERS, NetworkQueryOpen.NetworkInformation) == 8, "network open parameters");
/* Six 8-byte times and sizes make 48, and the 4-byte attributes are padded to 8. */
_Static_assert(sizeof(FILE_NETWORK_OPEN_INFORMATION) == 56, "network open information");
_Static_assert(offsetof(FLT_IO_PARAMETER_BLOCK, MajorFunction) == 4, "parameter block");
_Static_assert(offsetof(FLT_IO_PARAMETER_BLOCK, TargetFileObject) == 8, "parameter block");
_Static_assert(offsetof(FLT_IO_PARAMETER_BLOCK, Parameters) == 24, "parameter block");
_Static_assert(sizeof(FLT_IO_PARAMETER_BLOCK) == 72, "parameter block");
_Static_assert(offsetof(FLT_CALLBACK_DATA, Iopb) == 16, "callback data");
_Static_assert(offsetof(FLT_CALLBACK_DATA, IoStatus) == 24, "callback data");
_Static_assert(offsetof(FLT_CALLBACK_DATA, TagData) == 40, "callback data");
_Static_assert(offsetof(FLT_CALLBACK_DATA, RequestorMode) == 80, "callback data");
_Static_assert(sizeof(FLT_CALLBACK_DATA) == 88, "callback data");
_Static_assert(offsetof(FLT_TAG_DATA_BUFFER, DataBuffer) == 8, "tag data");
_Static_assert(offsetof(FLT_TAG_DATA_BUFFER, TagDataLength) == 4, "tag data");
_Static_assert(offsetof(FLT_RELATED_OBJECTS, Filter) == 8, "related objects");
_Static_assert(offsetof(FLT_RELATED_OBJECTS, Volume) == 16, "related objects");
_Static_assert(offsetof(FLT_RELATED_OBJECTS, Instance) == 24, "related objects");
_Static_assert(offsetof(FLT_RELATED_OBJECTS, FileObject) == 32, "related objects");
_Static_assert(offsetof(FLT_RELATED_OBJECTS, Transaction) == 40, "related objects");
_Static_assert(sizeof(FLT_RELATED_OBJECTS) == 48, "related objects");
_Static_assert(offsetof(FLT_FILE_NAME_INFORMATION, Name) == 8, "file name information");
_Static_assert(sizeof(FLT_FILE_NAME_INFORMATION) == 120, "file name information");
_Static_assert(offsetof(FLT_OPERATION_REGISTRATION, Flags) == 4, "operation registration");
_Static_assert(sizeof(FLT_OPERATION_REGISTRATION) == 32, "operation registration");
_Static_assert(offsetof(FLT_CONTEXT_REGISTRATION, ContextCleanupCallback) == 8, "context registration");
_Static_assert(offsetof(FLT_CONTEXT_REGISTRATION, PoolTag) == 24, "context registration");
_Static_assert(offsetof(FLT_CONTEXT_REGISTRATION, Size) == 16, "context registration");
_Static_assert(sizeof(FLT_CONTEXT_REGISTRATION) == 56, "context registration");
_Static_assert(offsetof(FLT_REGISTRATION, OperationRegistration) == 16, "registration");
_Static_assert(offsetof(FLT_REGISTRATION, ContextRegistration) == 8, "registration");
_Static_assert(offsetof(FLT_REGISTRATION, FilterUnloadCallback) == 24, "registration");
_Static_assert(offsetof(FLT_REGISTRATION, InstanceQueryTeardownCallback) == 40, "registration");
/* Ten pointers after ContextRegistration at offset 8: 8 + 10 x 8 = 88. */
_Static_assert(offsetof(FLT_REGISTRATION, TransactionNotificationCallback) == 88, "registration");
_Static_assert(sizeof(FLT_REGISTRATION) == 104, "registration");
