/* The protocol between the program and the legacy filter driver: device names,
 * control codes and the records of the log buffer. Shared by both sides (C and C++). */
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VANT_STATIC_ASSERT static_assert
#else
#define VANT_STATIC_ASSERT _Static_assert
#endif

#define VANT_DOS_DEVICE_NAME L"\\\\.\\Vantrel"
#define VANT_NATIVE_FALLBACK_NAME L"\\FileSystem\\VantrelCDO"

/* Device type 8 (FILE_DEVICE_DISK_FILE_SYSTEM), METHOD_BUFFERED, FILE_READ_ACCESS
 * except for the statistics reset (FILE_WRITE_ACCESS). */
#define VANT_IOCTL_ATTACH 0x84004u
#define VANT_IOCTL_DETACH 0x84008u
#define VANT_IOCTL_READ_LOG 0x8400Cu
#define VANT_IOCTL_GET_VERSION 0x84010u
#define VANT_IOCTL_LIST_DEVICES 0x84014u
#define VANT_IOCTL_GET_STATISTICS 0x84018u
#define VANT_IOCTL_SET_OPTIONS 0x8401Cu
#define VANT_IOCTL_CONTROL_DEVICES 0x84020u
#define VANT_IOCTL_NEW_VOLUMES 0x84024u
#define VANT_IOCTL_RESET_STATISTICS 0x88000u
/* Stack and module records ("CaptureStacks" at start): u32 0 off, 1 on, 2 query; the
 * output u32 is the value now in force (length 4); any other input answers success with
 * length 0. A driver without stack records answers STATUS_INVALID_PARAMETER. */
#define VANT_IOCTL_CAPTURE_STACKS 0x84028u

#define VANT_VERSION 0x17700001u /* u16 major 1, u16 minor 6000 */

/* Records and cached names each take one entry of this size from the driver's pool of
 * non-paged memory; together they take no more than VANT_POOL_CEILING_BYTES, well under
 * 1% of a small machine's memory: a program that stops reading (or died without closing
 * the driver) cannot make the driver take more. */
#define VANT_POOL_ENTRY_SIZE 920u
#define VANT_POOL_CEILING_BYTES (64u << 20)
#define VANT_POOL_CEILING_ENTRIES (VANT_POOL_CEILING_BYTES / VANT_POOL_ENTRY_SIZE)
/* The largest "MaxRecords" and "MaxNames" the driver takes, whatever its options or the
 * program ask (the options dialog writes no larger ones); the pool ceiling above bounds
 * the records and names that really exist at once. */
#define VANT_MAX_RECORDS_LIMIT 1000000u
#define VANT_MAX_NAMES_LIMIT 1000000u
/* The most enlistments in transactions at once (one per open transaction and volume);
 * statistics counter VANT_STAT_ENLISTMENTS_REFUSED counts the ones refused beyond it. */
#define VANT_MAX_ENLISTMENTS 1024u
#define VANT_STAT_ENLISTMENTS_REFUSED 11u /* shown as "Contexts not supported" */

/* The switch queries of 0x84020 and 0x84024. */
#define VANT_SWITCH_OFF 0u
#define VANT_SWITCH_ON 1u
#define VANT_SWITCH_QUERY 2u
#define VANT_SWITCH_UNAVAILABLE 0xFFFFFFFFu

#define VANT_DEVICE_ENTRY_SIZE 514u
#define VANT_STATISTICS_COUNT 13u

/* Record header flags: the type in the low 16 bits, lost-record flags above. */
#define VANT_RECORD_TYPE_MASK 0xFFFFu
#define VANT_RECORD_IRP 1u
#define VANT_RECORD_FAST_IO 2u
#define VANT_RECORD_FS_FILTER 3u
#define VANT_RECORD_TRANSACTION 4u
#define VANT_RECORD_PROCESS 5u
#define VANT_RECORD_STACK 6u  /* the frames of the request record before it */
#define VANT_RECORD_MODULE 7u /* an image mapped into a process or the kernel */
/* These three are separate bits outside the type mask, so they can be combined with each other and
   with a type. */
#define VANT_FLAG_OUT_OF_MEMORY 0x10000000u
#define VANT_FLAG_ALLOWANCE_EXCEEDED 0x20000000u
#define VANT_FLAG_LOST 0x80000000u

/* The path offset 0x160 is 352, and 8 bytes of path make 360. */
#define VANT_RECORD_MIN_LENGTH 360u /* 0x168: the header fields and 8 bytes of path */
#define VANT_RECORD_PATH_OFFSET 0x160u
#define VANT_RECORD_DATA_SIZE 104u
#define VANT_RECORD_NAME_CHARS 259u /* and a terminator */
/* 360 + 260 * 2 = 880 bytes, which the assertions below hold equal to the size of the IRP and Fast
   I/O structures. */
#define VANT_RECORD_MAX_LENGTH (VANT_RECORD_MIN_LENGTH + (VANT_RECORD_NAME_CHARS + 1) * 2)

typedef struct VANT_RECORD_HEADER {
    /* Records vary in length with their path, so step by this value and not by the size of a
       structure. */
    uint32_t Length; /* header included; the next record starts this many bytes further */
    uint32_t Sequence;
    uint32_t Flags;
    uint32_t Reserved;
} VANT_RECORD_HEADER;

/* Kernel pointers and ids are carried as 64-bit integers, so the layout does not depend on the
   pointer size of whoever reads it. */
typedef struct VANT_IRP_RECORD {
    VANT_RECORD_HEADER Header;
    int64_t TimeSent; /* FILETIME, UTC */
    int64_t TimeCompleted;
    uint64_t DeviceObject;
    uint64_t FileObject;
    uint64_t ProcessId;
    uint64_t ThreadId;
    uint8_t MajorFunction;
    uint8_t MinorFunction;
    uint8_t StackFlags;
    uint8_t Reserved1;
    uint32_t IrpFlags;
    uint64_t Irp;
    uint64_t TopLevelIrp;
    uint64_t FsContext;
    uint64_t FsContext2;
    uint64_t SectionObjectPointer;
    uint32_t FileObjectFlags;
    /* Explicit filler keeps FcbHeader at 0x78. As a byte array it would otherwise start at 0x74
       and move what follows. */
    uint32_t Reserved2;
    uint8_t FcbHeader[48];
    uint64_t SectionPointers[3];
    uint8_t Data[VANT_RECORD_DATA_SIZE];
    uint32_t DataLength;
    uint32_t DesiredAccess;
    uint32_t Status;
    uint32_t Reserved3;
    uint64_t Information;
    uint64_t Parameters[4];
    uint16_t Path[VANT_RECORD_NAME_CHARS + 5];
} VANT_IRP_RECORD;

/* A field that is moved or resized stops the build here, before the two sides can disagree about a
   record. */
VANT_STATIC_ASSERT(offsetof(VANT_IRP_RECORD, TimeSent) == 0x10, "IRP record layout");
VANT_STATIC_ASSERT(offsetof(VANT_IRP_RECORD, DeviceObject) == 0x20, "IRP record layout");
VANT_STATIC_ASSERT(offsetof(VANT_IRP_RECORD, MajorFunction) == 0x40, "IRP record layout");
VANT_STATIC_ASSERT(offsetof(VANT_IRP_RECORD, IrpFlags) == 0x44, "IRP record layout");
VANT_STATIC_ASSERT(offsetof(VANT_IRP_RECORD, Irp) == 0x48, "IRP record layout");
VANT_STATIC_ASSERT(offsetof(VANT_IRP_RECORD, FileObjectFlags) == 0x70, "IRP record layout");
VANT_STATIC_ASSERT(offsetof(VANT_IRP_RECORD, FcbHeader) == 0x78, "IRP record layout");
VANT_STATIC_ASSERT(offsetof(VANT_IRP_RECORD, SectionPointers) == 0xA8, "IRP record layout");
VANT_STATIC_ASSERT(offsetof(VANT_IRP_RECORD, Data) == 0xC0, "IRP record layout");
VANT_STATIC_ASSERT(offsetof(VANT_IRP_RECORD, DataLength) == 0x128, "IRP record layout");
VANT_STATIC_ASSERT(offsetof(VANT_IRP_RECORD, DesiredAccess) == 0x12C, "IRP record layout");
VANT_STATIC_ASSERT(offsetof(VANT_IRP_RECORD, Status) == 0x130, "IRP record layout");
VANT_STATIC_ASSERT(offsetof(VANT_IRP_RECORD, Information) == 0x138, "IRP record layout");
VANT_STATIC_ASSERT(offsetof(VANT_IRP_RECORD, Parameters) == 0x140, "IRP record layout");
/* The path has the same offset in all four record types, so it can be found before the type is
   known. */
VANT_STATIC_ASSERT(offsetof(VANT_IRP_RECORD, Path) == VANT_RECORD_PATH_OFFSET, "IRP record layout");
VANT_STATIC_ASSERT(sizeof(VANT_IRP_RECORD) == VANT_RECORD_MAX_LENGTH, "IRP record layout");

/* The order differs from the IRP record: ProcessId is at 0xA0 here and at 0x30 there, Status at
   0x120 and not 0x130. Check the type in Flags before reading anything past the header. */
typedef struct VANT_FAST_IO_RECORD {
    VANT_RECORD_HEADER Header;
    int64_t TimeSent;
    int64_t TimeCompleted;
    int64_t FileOffset;
    uint64_t FileObject;
    uint64_t DeviceObject;
    uint64_t FsContext;
    uint64_t FsContext2;
    uint64_t SectionObjectPointer;
    uint32_t FileObjectFlags;
    uint32_t Reserved1;
    uint8_t FcbHeader[48];
    uint64_t SectionPointers[3];
    uint64_t ProcessId;
    uint64_t ThreadId;
    uint32_t FastIoCode;
    /* Separate from Header.Length, which is the one that leads to the next record. */
    uint32_t Length;
    uint8_t Data[VANT_RECORD_DATA_SIZE];
    uint32_t Status;
    uint32_t Reserved2;
    uint64_t Information;
    uint8_t Wait;
    /* Wait is at 0x130, and 1 + 47 bytes bring the path to 0x160. */
    uint8_t Reserved3[47];
    uint16_t Path[VANT_RECORD_NAME_CHARS + 5];
} VANT_FAST_IO_RECORD;

VANT_STATIC_ASSERT(offsetof(VANT_FAST_IO_RECORD, FileOffset) == 0x20, "Fast I/O record layout");
VANT_STATIC_ASSERT(offsetof(VANT_FAST_IO_RECORD, FileObjectFlags) == 0x50, "Fast I/O record layout");
VANT_STATIC_ASSERT(offsetof(VANT_FAST_IO_RECORD, FcbHeader) == 0x58, "Fast I/O record layout");
VANT_STATIC_ASSERT(offsetof(VANT_FAST_IO_RECORD, SectionPointers) == 0x88, "Fast I/O record layout");
VANT_STATIC_ASSERT(offsetof(VANT_FAST_IO_RECORD, ProcessId) == 0xA0, "Fast I/O record layout");
VANT_STATIC_ASSERT(offsetof(VANT_FAST_IO_RECORD, FastIoCode) == 0xB0, "Fast I/O record layout");
VANT_STATIC_ASSERT(offsetof(VANT_FAST_IO_RECORD, Data) == 0xB8, "Fast I/O record layout");
VANT_STATIC_ASSERT(offsetof(VANT_FAST_IO_RECORD, Status) == 0x120, "Fast I/O record layout");
VANT_STATIC_ASSERT(offsetof(VANT_FAST_IO_RECORD, Information) == 0x128, "Fast I/O record layout");
VANT_STATIC_ASSERT(offsetof(VANT_FAST_IO_RECORD, Wait) == 0x130, "Fast I/O record layout");
VANT_STATIC_ASSERT(offsetof(VANT_FAST_IO_RECORD, Path) == VANT_RECORD_PATH_OFFSET, "Fast I/O record layout");
VANT_STATIC_ASSERT(sizeof(VANT_FAST_IO_RECORD) == VANT_RECORD_MAX_LENGTH, "Fast I/O record layout");

typedef struct VANT_TRANSACTION_RECORD {
    VANT_RECORD_HEADER Header;
    int64_t TimeSent;
    uint64_t FileObject;
    uint64_t DeviceObject;
    uint64_t ProcessId;
    uint64_t ThreadId;
    uint64_t Transaction;
    uint32_t NotificationMask;
    /* NotificationMask ends at 0x44, so 284 bytes remain before the path. A new field must be
       taken out of this filler. */
    uint8_t Reserved[VANT_RECORD_PATH_OFFSET - 0x44];
    uint16_t Path[VANT_RECORD_NAME_CHARS + 5];
} VANT_TRANSACTION_RECORD;

VANT_STATIC_ASSERT(offsetof(VANT_TRANSACTION_RECORD, Transaction) == 0x38, "transaction record layout");
VANT_STATIC_ASSERT(offsetof(VANT_TRANSACTION_RECORD, NotificationMask) == 0x40, "transaction record layout");
VANT_STATIC_ASSERT(offsetof(VANT_TRANSACTION_RECORD, Path) == VANT_RECORD_PATH_OFFSET, "transaction record layout");

/* This type has no time: ProcessId is at 0x10, where the other three keep TimeSent. */
typedef struct VANT_PROCESS_RECORD {
    VANT_RECORD_HEADER Header;
    uint64_t ProcessId;
    uint64_t ParentProcessId;
    char ImageName[16]; /* ANSI, NUL-terminated */
    uint8_t Reserved;
    uint8_t Created;
    /* Created is the byte at 0x31, so the filler starts at 0x32 and the subtraction keeps the path
       in place. */
    uint8_t Reserved2[VANT_RECORD_PATH_OFFSET - 0x32];
    uint16_t Path[VANT_RECORD_NAME_CHARS + 5];
} VANT_PROCESS_RECORD;

VANT_STATIC_ASSERT(offsetof(VANT_PROCESS_RECORD, ImageName) == 0x20, "process record layout");
VANT_STATIC_ASSERT(offsetof(VANT_PROCESS_RECORD, Created) == 0x31, "process record layout");
VANT_STATIC_ASSERT(offsetof(VANT_PROCESS_RECORD, Path) == VANT_RECORD_PATH_OFFSET, "process record layout");

/* The frames of a request's thread at dispatch, kernel frames first, then user frames.
 * It follows its request record in the queue; both carry the request's sequence number. */
#define VANT_STACK_MAX_KERNEL_FRAMES 32u
#define VANT_STACK_MAX_USER_FRAMES 32u
#define VANT_STACK_FRAMES_OFFSET 0x20u

typedef struct VANT_STACK_RECORD {
    VANT_RECORD_HEADER Header; /* Sequence: the request's */
    uint32_t RequestSequence;
    uint16_t KernelFrames;
    uint16_t UserFrames;
    uint64_t Reserved; /* 0 */
    uint64_t Frames[VANT_STACK_MAX_KERNEL_FRAMES + VANT_STACK_MAX_USER_FRAMES];
    uint64_t Tail; /* the last 8 bytes stay zero */
} VANT_STACK_RECORD;

VANT_STATIC_ASSERT(offsetof(VANT_STACK_RECORD, RequestSequence) == 0x10, "stack record layout");
VANT_STATIC_ASSERT(offsetof(VANT_STACK_RECORD, KernelFrames) == 0x14, "stack record layout");
VANT_STATIC_ASSERT(offsetof(VANT_STACK_RECORD, UserFrames) == 0x16, "stack record layout");
VANT_STATIC_ASSERT(offsetof(VANT_STACK_RECORD, Reserved) == 0x18, "stack record layout");
VANT_STATIC_ASSERT(offsetof(VANT_STACK_RECORD, Frames) == VANT_STACK_FRAMES_OFFSET, "stack record layout");
VANT_STATIC_ASSERT(sizeof(VANT_STACK_RECORD) == 0x20 + 8 * 64 + 8, "stack record layout");
VANT_STATIC_ASSERT(sizeof(VANT_STACK_RECORD) <= VANT_RECORD_MAX_LENGTH, "a stack record fits a record's room");

/* max(360, round8(0x20 + 8 x frames + 8)): every record's minimum, and an empty tail. */
#define VANT_STACK_RECORD_LENGTH(frames)                                                                    \
    ((((VANT_STACK_FRAMES_OFFSET + 8u * (uint32_t)(frames) + 8u + 7u) & ~7u) < VANT_RECORD_MIN_LENGTH)       \
         ? VANT_RECORD_MIN_LENGTH                                                                           \
         : ((VANT_STACK_FRAMES_OFFSET + 8u * (uint32_t)(frames) + 8u + 7u) & ~7u))
VANT_STATIC_ASSERT(VANT_STACK_RECORD_LENGTH(0) == VANT_RECORD_MIN_LENGTH, "stack record length");
VANT_STATIC_ASSERT(VANT_STACK_RECORD_LENGTH(40) == VANT_RECORD_MIN_LENGTH, "stack record length");
VANT_STATIC_ASSERT(VANT_STACK_RECORD_LENGTH(41) == 368u, "stack record length");
VANT_STATIC_ASSERT(VANT_STACK_RECORD_LENGTH(64) == sizeof(VANT_STACK_RECORD), "stack record length");

/* An image mapped into a process (ProcessId 0: into the kernel), with its name (the NT
 * path as the system reported it) in the path area as the other records have it. */
typedef struct VANT_MODULE_RECORD {
    VANT_RECORD_HEADER Header;
    uint64_t ProcessId;
    uint64_t ImageBase;
    uint64_t ImageSize;
    uint32_t TimeDateStamp; /* the image's PE header stamp, 0 when unknown */
    uint32_t Reserved;
    uint8_t Reserved2[VANT_RECORD_PATH_OFFSET - 0x30];
    uint16_t Path[VANT_RECORD_NAME_CHARS + 5];
} VANT_MODULE_RECORD;

VANT_STATIC_ASSERT(offsetof(VANT_MODULE_RECORD, ProcessId) == 0x10, "module record layout");
VANT_STATIC_ASSERT(offsetof(VANT_MODULE_RECORD, ImageBase) == 0x18, "module record layout");
VANT_STATIC_ASSERT(offsetof(VANT_MODULE_RECORD, ImageSize) == 0x20, "module record layout");
VANT_STATIC_ASSERT(offsetof(VANT_MODULE_RECORD, TimeDateStamp) == 0x28, "module record layout");
VANT_STATIC_ASSERT(offsetof(VANT_MODULE_RECORD, Reserved) == 0x2C, "module record layout");
VANT_STATIC_ASSERT(offsetof(VANT_MODULE_RECORD, Path) == VANT_RECORD_PATH_OFFSET, "module record layout");
VANT_STATIC_ASSERT(sizeof(VANT_MODULE_RECORD) == VANT_RECORD_MAX_LENGTH, "module record layout");
