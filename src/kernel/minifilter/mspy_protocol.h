/* The protocol between the program and the minifilter driver MSpy.sys: the port's
 * name, the command messages and their replies, and the records of a get-records
 * reply. Shared by both sides (C and C++). */
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define MSPY_STATIC_ASSERT static_assert
#else
#define MSPY_STATIC_ASSERT _Static_assert
#endif

#define MSPY_PORT_NAME L"\\MSpyPort"

/* Command codes, the first u32 of every message. */
#define MSPY_CMD_RESET_STATISTICS 0u
#define MSPY_CMD_GET_RECORDS 1u
#define MSPY_CMD_GET_VERSION 2u
#define MSPY_CMD_SET_MAX_RECORDS 3u
#define MSPY_CMD_SET_NAME_QUERY_METHOD 4u
#define MSPY_CMD_NEW_VOLUMES 5u
#define MSPY_CMD_GET_STATISTICS 6u
/* Stack and module records ("CaptureStacks" at load): the 16-byte message's value 0 off,
 * 1 on, 2 query; the 4-byte output receives the value now in force (returned length 4);
 * any other value writes nothing (returned length 0). Input and output aligned to 4 bytes
 * (else STATUS_DATATYPE_MISALIGNMENT), 16 and 4 bytes long (else STATUS_INVALID_PARAMETER).
 * A driver without stack records answers STATUS_INVALID_PARAMETER. */
#define MSPY_CMD_CAPTURE_STACKS 7u
#define MSPY_CAPTURE_STACKS_OFF 0u
#define MSPY_CAPTURE_STACKS_ON 1u
#define MSPY_CAPTURE_STACKS_QUERY 2u

/* A command without a value is the first 12 bytes; one with a value all 16. */
typedef struct MSPY_COMMAND {
    uint32_t Command;
    uint8_t Reserved[8];
    uint32_t Value;
} MSPY_COMMAND;

#define MSPY_COMMAND_SHORT_LENGTH 12u
#define MSPY_COMMAND_VALUE_LENGTH 16u
MSPY_STATIC_ASSERT(offsetof(MSPY_COMMAND, Value) == 12, "command layout");
MSPY_STATIC_ASSERT(sizeof(MSPY_COMMAND) == MSPY_COMMAND_VALUE_LENGTH, "command layout");

/* The most records the minifilter keeps at once, whatever the program or the registry ask
 * ("MaxRecords" above it is refused by the options dialog): each holds one pool entry of
 * non-paged memory, and together they take no more than 64 MB, well under 1% of a small
 * machine's memory, however long nobody reads them. */
#define MSPY_POOL_ENTRY_SIZE 928u
#define MSPY_POOL_CEILING_BYTES (64u << 20)
#define MSPY_MAX_RECORDS_LIMIT (MSPY_POOL_CEILING_BYTES / MSPY_POOL_ENTRY_SIZE)

/* The version reply: u16 major, then u16 minor. */
#define MSPY_VERSION_MAJOR 3u
#define MSPY_VERSION_MINOR 6000u
#define MSPY_VERSION_LENGTH 4u

/* Values and replies of the new-volumes command. */
#define MSPY_NEW_VOLUMES_OFF 0u
#define MSPY_NEW_VOLUMES_ON 1u
#define MSPY_NEW_VOLUMES_QUERY 2u
#define MSPY_NEW_VOLUMES_UNANSWERED 0xFFFFFFFFu

/* The name-query methods a set-name-query-method command may carry
 * (FLT_FILE_NAME_QUERY_DEFAULT to FLT_FILE_NAME_QUERY_ALWAYS_ALLOW_CACHE_LOOKUP). */
#define MSPY_NAME_QUERY_FIRST 0x100u
#define MSPY_NAME_QUERY_LAST 0x400u
#define MSPY_NAME_QUERY_METHOD_MASK 0xFFu /* the methods are whole multiples of 0x100 */
#define MSPY_NAME_QUERY_FILESYSTEM_ONLY 0x300u /* refused: it asks the file system where that is unsafe */

#define MSPY_STATISTICS_COUNT 13u
#define MSPY_STATISTICS_LENGTH (MSPY_STATISTICS_COUNT * 4u)
/* The counters the driver keeps (indexes into the 13-counter block). */
#define MSPY_STAT_IRPS 0
#define MSPY_STAT_FAST_IO 1
#define MSPY_STAT_NAME_LOOKUPS 2
#define MSPY_STAT_NAME_HITS 3

/* Record type and flags. */
#define MSPY_RECORD_TAG 0x4u
#define MSPY_RECORD_PROCESS 0x8u
#define MSPY_RECORD_STACK 0x10u  /* the frames of the request record before it */
#define MSPY_RECORD_MODULE 0x20u /* an image mapped into a process or the kernel */
#define MSPY_FLAG_OUT_OF_MEMORY 0x10000000u
#define MSPY_FLAG_ALLOWANCE_EXCEEDED 0x20000000u
#define MSPY_FLAG_EMERGENCY 0x80000000u
#define MSPY_FLAG_LOST_MASK (MSPY_FLAG_OUT_OF_MEMORY | MSPY_FLAG_ALLOWANCE_EXCEEDED | MSPY_FLAG_EMERGENCY)

/* Callback flags (offset 0x054). */
#define MSPY_CALLBACK_IRP 0x1u
#define MSPY_CALLBACK_FAST_IO 0x2u
#define MSPY_CALLBACK_FS_FILTER 0x4u

#define MSPY_TRANSACTION_MAJOR 0xD8u
#define MSPY_MOUNT_POINT_TAG 0xA0000003u

#define MSPY_RECORD_FIXED_LENGTH 392u /* 0x188: the fields and 8 bytes of name area */
#define MSPY_RECORD_NAME_OFFSET 0x180u
#define MSPY_RECORD_NAME_AREA 520u   /* bytes behind the fixed part */
#define MSPY_RECORD_NAME_MAX_BYTES 518u
#define MSPY_RECORD_MAX_LENGTH (MSPY_RECORD_FIXED_LENGTH + MSPY_RECORD_NAME_AREA)
#define MSPY_RECORD_DATA_SIZE 104u
/* The program sizes a get-records reply at this many bytes a record. */
#define MSPY_REPLY_BYTES_PER_RECORD 652u

typedef struct MSPY_RECORD {
    /* The next record starts this many bytes further. Always a multiple of 8, so that
       every record of a reply keeps the 8-byte alignment of its 64-bit fields: the
       driver rounds each length it sets, and the program's walker takes a length that
       is not as the end of whatever the reply still holds. */
    uint32_t Length;
    uint32_t Sequence;
    uint32_t Flags;
    uint32_t Reserved0;
    int64_t TimeIssued; /* FILETIME, UTC */
    int64_t TimeCompleted;
    uint64_t DeviceObject;
    uint64_t FileObject;
    uint64_t Transaction;
    uint64_t ProcessId;
    uint64_t ThreadId;
    uint8_t MajorFunction; /* an IRP major code or a negative filter-manager code */
    uint8_t MinorFunction;
    uint8_t StackFlags;
    uint8_t Reserved1[5];
    uint32_t IrpFlags;
    uint32_t CallbackFlags;
    uint64_t Irp;
    uint64_t TopLevelIrp;
    uint64_t FsContext;
    uint64_t FsContext2;
    uint64_t SectionObjectPointer;
    uint32_t FileObjectFlags;
    uint32_t Reserved2;
    uint8_t FcbHeader[48];
    uint64_t SectionPointers[3];
    uint8_t Data[MSPY_RECORD_DATA_SIZE];
    uint32_t DataLength;
    uint32_t DesiredAccess;
    uint32_t Status;
    uint32_t Reserved3;
    uint64_t Information;
    uint64_t Parameters[6];
    uint8_t Name[8 + MSPY_RECORD_NAME_AREA]; /* UTF-16 path, or a reparse buffer in a tag record */
} MSPY_RECORD;

MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, TimeIssued) == 0x010, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, TimeCompleted) == 0x018, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, DeviceObject) == 0x020, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, Transaction) == 0x030, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, ProcessId) == 0x038, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, ThreadId) == 0x040, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, MajorFunction) == 0x048, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, StackFlags) == 0x04A, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, IrpFlags) == 0x050, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, CallbackFlags) == 0x054, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, Irp) == 0x058, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, TopLevelIrp) == 0x060, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, FsContext) == 0x068, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, SectionObjectPointer) == 0x078, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, FileObjectFlags) == 0x080, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, FcbHeader) == 0x088, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, SectionPointers) == 0x0B8, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, Data) == 0x0D0, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, DataLength) == 0x138, "record layout");
MSPY_STATIC_ASSERT(MSPY_RECORD_FIXED_LENGTH % 8 == 0 && MSPY_RECORD_MAX_LENGTH % 8 == 0,
                   "record lengths keep the next record on its 8-byte boundary");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, DesiredAccess) == 0x13C, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, Status) == 0x140, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, Information) == 0x148, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, Parameters) == 0x150, "record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_RECORD, Name) == MSPY_RECORD_NAME_OFFSET, "record layout");
MSPY_STATIC_ASSERT(sizeof(MSPY_RECORD) == MSPY_RECORD_MAX_LENGTH, "record layout");
MSPY_STATIC_ASSERT(MSPY_RECORD_MAX_LENGTH == 912, "a pool entry is two links and the record");

/* A process record shares the header and the minimum length. */
typedef struct MSPY_PROCESS_RECORD {
    uint32_t Length;
    uint32_t Sequence;
    uint32_t Flags;
    uint32_t Reserved0;
    uint64_t ProcessId;
    uint64_t ParentProcessId;
    char ImageName[16]; /* ANSI */
    uint8_t NameEnd;    /* always zero */
    uint8_t Created;    /* 1 created, 0 exited */
} MSPY_PROCESS_RECORD;

MSPY_STATIC_ASSERT(offsetof(MSPY_PROCESS_RECORD, ProcessId) == 0x010, "process record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_PROCESS_RECORD, ParentProcessId) == 0x018, "process record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_PROCESS_RECORD, ImageName) == 0x020, "process record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_PROCESS_RECORD, NameEnd) == 0x030, "process record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_PROCESS_RECORD, Created) == 0x031, "process record layout");

/* The mount-point reparse buffer a tag record carries in its name area. */
#define MSPY_TAG_SUBSTITUTE_LENGTH_OFFSET 0x18Au
#define MSPY_TAG_PATH_OFFSET 0x190u

/* The frames of a request's thread at its pre-operation callback, kernel frames first,
 * then user frames, from the name offset on. It follows its request record in the reply;
 * both carry the request's sequence number. The operation code (0x48) and the callback
 * flags (0x54) stay zero, so that a reader that knows no stack records takes it for a
 * request of kind 0 and drops it. */
#define MSPY_STACK_MAX_KERNEL_FRAMES 32u
#define MSPY_STACK_MAX_USER_FRAMES 32u

typedef struct MSPY_STACK_RECORD {
    uint32_t Length;
    uint32_t Sequence; /* the request's */
    uint32_t Flags;
    uint32_t Reserved0;
    uint32_t RequestSequence;
    uint16_t KernelFrames;
    uint16_t UserFrames;
    uint8_t Reserved1[MSPY_RECORD_NAME_OFFSET - 0x18]; /* zero */
    uint64_t Frames[MSPY_STACK_MAX_KERNEL_FRAMES + MSPY_STACK_MAX_USER_FRAMES];
    uint64_t Tail; /* the last 8 bytes stay zero */
} MSPY_STACK_RECORD;

MSPY_STATIC_ASSERT(offsetof(MSPY_STACK_RECORD, RequestSequence) == 0x010, "stack record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_STACK_RECORD, KernelFrames) == 0x014, "stack record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_STACK_RECORD, UserFrames) == 0x016, "stack record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_STACK_RECORD, Frames) == MSPY_RECORD_NAME_OFFSET, "stack record layout");
MSPY_STATIC_ASSERT(sizeof(MSPY_STACK_RECORD) == 904u, "stack record layout");
MSPY_STATIC_ASSERT(sizeof(MSPY_STACK_RECORD) <= MSPY_RECORD_MAX_LENGTH, "a stack record fits a record's room");

/* max(392, round8(0x180 + 8 x frames + 8)). */
#define MSPY_STACK_RECORD_LENGTH(frames)                                                                    \
    ((((MSPY_RECORD_NAME_OFFSET + 8u * (uint32_t)(frames) + 8u + 7u) & ~7u) < MSPY_RECORD_FIXED_LENGTH)     \
         ? MSPY_RECORD_FIXED_LENGTH                                                                         \
         : ((MSPY_RECORD_NAME_OFFSET + 8u * (uint32_t)(frames) + 8u + 7u) & ~7u))
MSPY_STATIC_ASSERT(MSPY_STACK_RECORD_LENGTH(0) == MSPY_RECORD_FIXED_LENGTH, "stack record length");
MSPY_STATIC_ASSERT(MSPY_STACK_RECORD_LENGTH(1) == 400u, "stack record length");
MSPY_STATIC_ASSERT(MSPY_STACK_RECORD_LENGTH(64) == sizeof(MSPY_STACK_RECORD), "stack record length");

/* An image mapped into a process (ProcessId 0: into the kernel), its name (the NT path
 * as the system reported it) from the name offset as a request's name. The same bytes
 * as a request stay zero. */
typedef struct MSPY_MODULE_RECORD {
    uint32_t Length;
    uint32_t Sequence;
    uint32_t Flags;
    uint32_t Reserved0;
    uint64_t ProcessId;
    uint64_t ImageBase;
    uint64_t ImageSize;
    uint32_t TimeDateStamp; /* the image's PE header stamp, 0 when unknown */
    uint8_t Reserved1[MSPY_RECORD_NAME_OFFSET - 0x2C]; /* zero */
    uint8_t Name[8 + MSPY_RECORD_NAME_AREA];
} MSPY_MODULE_RECORD;

MSPY_STATIC_ASSERT(offsetof(MSPY_MODULE_RECORD, ProcessId) == 0x010, "module record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_MODULE_RECORD, ImageBase) == 0x018, "module record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_MODULE_RECORD, ImageSize) == 0x020, "module record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_MODULE_RECORD, TimeDateStamp) == 0x028, "module record layout");
MSPY_STATIC_ASSERT(offsetof(MSPY_MODULE_RECORD, Name) == MSPY_RECORD_NAME_OFFSET, "module record layout");
MSPY_STATIC_ASSERT(sizeof(MSPY_MODULE_RECORD) == MSPY_RECORD_MAX_LENGTH, "module record layout");
