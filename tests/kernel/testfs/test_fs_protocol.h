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
#define TESTFS_FASTIO_QUERY_BASIC 5
#define TESTFS_FASTIO_READ_MANY 6       /* Count reads of Length bytes */
#define TESTFS_SEND_CLEANUP 7           /* IRP_MJ_CLEANUP, which Wine never sends itself */

typedef struct TESTFS_COMMAND {
    uint32_t Command;
    uint32_t Class;
    uint32_t Length;
    uint32_t Count;
    int64_t Offset;
    uint16_t Mask[32]; /* NUL-terminated; empty for none */
} TESTFS_COMMAND;

typedef struct TESTFS_RESULT {
    uint32_t Status;
    uint32_t Answer; /* what a Fast I/O routine returned */
    uint64_t Information;
    uint8_t Data[128];
} TESTFS_RESULT;

/* What the test file system answers. */
#define TESTFS_FILE_NAME L"\\dir\\file.txt"
#define TESTFS_NODE_TYPE 0x0702
#define TESTFS_ALLOCATION_SIZE 0x2000
#define TESTFS_FILE_SIZE 0x1800
#define TESTFS_ATTRIBUTES 0x20 /* FILE_ATTRIBUTE_ARCHIVE */
/* Byte i of every read holds TESTFS_READ_BYTE(offset + i). */
#define TESTFS_READ_BYTE(position) ((uint8_t)('A' + (position) % 26))
