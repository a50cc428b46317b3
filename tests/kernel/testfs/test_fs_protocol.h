/* Commands of the test file system's control device ("\\.\VantTestFsControl"): the
 * tests ask it to send requests through whatever is attached above its file-system
 * device ("\\.\VantTestFs"), on the file object of the newest open that is still
 * open. (Under Wine a close reaches the driver after CloseHandle has returned.) */
#pragma once
#include <stdint.h>

#define TESTFS_IOCTL_SEND 0x222000u /* FILE_DEVICE_UNKNOWN, function 0x800, METHOD_BUFFERED */

#define TESTFS_SEND_QUERY_INFORMATION 1 /* Class, Length */
#define TESTFS_SEND_QUERY_DIRECTORY 2   /* Class, Length, Mask */
#define TESTFS_FASTIO_READ 3            /* Offset, Length */
#define TESTFS_FASTIO_DEVICE_CONTROL 4  /* Class holds the control code */
#define TESTFS_FASTIO_QUERY_BASIC 5      /* Count 1: the file system fails it, writing nothing */
#define TESTFS_FASTIO_READ_MANY 6       /* Count reads of Length bytes */
#define TESTFS_FASTIO_CHECK_IF_POSSIBLE 8 /* Offset, Length */
#define TESTFS_SET_PENDING 9            /* Count 1: creates, reads, writes and queries pend and complete later; 0: at once */
#define TESTFS_SET_FCB_FLAGS 10         /* Count: the FCB header's Flags byte (advanced header: 0x40, the default) */
#define TESTFS_READ_SECURITY 7          /* the DACL of the named device of the driver named by Mask, as Data */
/* Opens a file of the file system's own making through the devices above: Mask is its
 * FileName (Length bytes of it when Length is nonzero, such as an identifier), Class the
 * create options, Count the file object's Flags, Offset 1 the newest open file as the
 * related file object. Information: the file object. Names containing "missing" are not
 * found; names containing "reparse" are answered with STATUS_REPARSE, and their file
 * object is discarded without a close, as the I/O manager does. */
#define TESTFS_CREATE_FILE 11
#define TESTFS_SEND_CLOSE 12            /* closes the newest open file */
#define TESTFS_SEND_RENAME 13           /* renames the newest open file to Mask (Count 1: the rename fails,
                                           2: the rename is sent as FileRenameInformationEx) */
/* From now on a name query is answered with Mask repeated Count times; a nonzero Length is
 * the length the answer claims (a lie), a nonzero Class the status every name query fails with. */
#define TESTFS_SET_NAME_ANSWER 14
#define TESTFS_COUNT_NAME_QUERIES 15    /* Information: the name queries answered since the last count */
/* The test file system also stands in for what the system does and Wine does not: */
#define TESTFS_NOTIFY_PROCESS 16 /* calls the process-notification routines: Offset the process id, Length the
                                    parent's, Count 1 created; Information: the routines called */
#define TESTFS_COUNT_REGISTRATIONS 17 /* Information: process-notification routines, Answer: file-system-change routines */
#define TESTFS_FAIL_FS_REGISTRATION 18 /* the next file-system-change registration fails */
/* Count 1: the volume file system registers (the file-system-change routines are called, and
 * later registrants are called for it), Count 0: it unregisters. */
#define TESTFS_REGISTER_FILE_SYSTEM 19
/* A new disk "\Device\VantTestDisk<n>" (Information: n) with the drive letter Mask[0] (none when
 * empty) is mounted by the volume file system, through whatever is attached above it.
 * Count 1: the file system refuses the volume. Status: the mount's. */
#define TESTFS_MOUNT 20
#define TESTFS_SET_TARGET 21 /* requests go to Count 0: the file-system device, 1: the newest volume */
#define TESTFS_SEND_CLEANUP 22 /* IRP_MJ_CLEANUP, which Wine never sends itself */
/* What the system does when a file system deletes its volume device under a request: a
 * query of the newest open file (Class, Length) is sent through the devices above and held
 * by the file system, and the Fast I/O detach routine of the device attached above the
 * file-system device is called (Status: the query's so far, STATUS_PENDING when held).
 * TESTFS_COMPLETE_HELD completes it in a later request, once the driver host has freed
 * what the detach deleted (Status, Information and Data: the query's answer). */
#define TESTFS_DETACH_PENDED 23
#define TESTFS_COMPLETE_HELD 24

/* The stand-in for the kernel transaction manager (Wine has none). A new transaction; the
 * creates that follow (TESTFS_CREATE_FILE) carry it until TESTFS_END_TRANSACTIONS.
 * Information: the transaction object. */
#define TESTFS_BEGIN_TRANSACTION 25
/* Ends every open transaction: Count 0 commits (pre-prepare, prepare and commit
 * notifications), 1 rolls back. Information: the notifications delivered. */
#define TESTFS_END_TRANSACTIONS 26
/* Information: the enlistments whose handle is open; Answer: those of open transactions. */
#define TESTFS_COUNT_ENLISTMENTS 27
/* The next enlistment is rolled back before its creation returns, as a rollback on
 * another thread may do the moment the enlistment exists. */
#define TESTFS_ROLLBACK_IN_ENLIST 28
/* Count 1: a pass-through device with buffered transfers is attached above the
 * neither-mode device, as another filter would be; Count 0: it is detached and deleted;
 * Count 2: Information is the Flags of the device attached above it (0 for none). */
#define TESTFS_ATTACH_UPPER 29

/* Where Wine mapped the test file system's image (Mask empty) or the image of the driver
 * Mask names ("\Driver\X", as its driver object says): Information the base, Answer the size. */
#define TESTFS_IMAGE_RANGE 30

/* An image of no use but its loading: a driver that only starts and stops, in the
 * filter's group, so that its load is seen by whatever watches images being mapped. */
#define TESTFS_IMAGE_SERVICE L"VantTestImage"
#define TESTFS_IMAGE_FILE L"VantTestImage.sys"

typedef struct TESTFS_COMMAND {
    uint32_t Command;
    uint32_t Class;
    uint32_t Length;
    uint32_t Count;
    int64_t Offset;
    uint16_t Mask[32]; /* NUL-terminated; empty for none */
} TESTFS_COMMAND;

/* Before a Fast I/O call the status block and the buffer are filled with this byte, as
 * a caller's uninitialised stack would be. */
#define TESTFS_STALE_BYTE 0xCC

typedef struct TESTFS_RESULT {
    uint32_t Status;
    uint32_t Answer; /* what a Fast I/O routine returned */
    uint64_t Information;
    uint8_t Data[128];
} TESTFS_RESULT;

/* The file system's devices, one a transfer mode, each the only device of a driver of
 * that name (the driver's name is the device's last component). */
#define TESTFS_BUFFERED_DEVICE L"\\Device\\VantTestFs"
#define TESTFS_DIRECT_DEVICE L"\\Device\\VantTestFsDirect"
#define TESTFS_NEITHER_DEVICE L"\\Device\\VantTestFsNeither"
/* The only device of this driver has no name; it is attached by "\Device\VantTestFsUnnamed". */
#define TESTFS_UNNAMED_DRIVER L"\\Driver\\VantTestFsUnnamed"
#define TESTFS_UNNAMED_DEVICE L"\\Device\\VantTestFsUnnamed"
/* How long a pended request waits before the file system completes it, in milliseconds. */
#define TESTFS_PEND_MILLISECONDS 100

/* What the test file system answers. */
#define TESTFS_FILE_NAME L"\\dir\\file.txt" /* the name answered until a test sets another */
#define TESTFS_MISSING_NAME L"missing"
#define TESTFS_REPARSE_NAME L"reparse"
#define TESTFS_VOLUME_FS_DEVICE L"\\Device\\VantTestVolumeFs"
#define TESTFS_DISK_DEVICE_PREFIX L"\\Device\\VantTestDisk"
#define TESTFS_NODE_TYPE 0x0702
#define TESTFS_ALLOCATION_SIZE 0x2000
#define TESTFS_FILE_SIZE 0x1800
#define TESTFS_ATTRIBUTES 0x20 /* FILE_ATTRIBUTE_ARCHIVE */
/* Byte i of every read holds TESTFS_READ_BYTE(offset + i). */
#define TESTFS_READ_BYTE(position) ((uint8_t)('A' + (position) % 26))
