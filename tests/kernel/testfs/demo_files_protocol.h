/* The demo's commands of the test file system's control device: files with names of
 * their own on the volume "\Device\VantTestFs", each opened, read, written, queried,
 * listed, renamed, deleted, cleaned up and closed by a request that the file system sends
 * from the top of the volume's device stack, on the requesting program's thread, so that
 * a filter above sees what it would see of an ordinary program's files.
 * Every command is a TESTFS_DEMO_COMMAND; the answer is a TESTFS_RESULT. */
#pragma once
#include <stdint.h>

#include "test_fs_protocol.h"

/* Path[0]: the drive letter that names "\Device\VantTestFs" from now on (removed at unload). */
#define TESTFS_DEMO_DRIVE 40
/* Opens Path (from the volume's root, "\Users\..."). Size: the file's size; Options: the create
 * options (FILE_DIRECTORY_FILE for a folder). Information: the file's handle for the commands below. */
#define TESTFS_DEMO_OPEN 41
#define TESTFS_DEMO_READ 42        /* Offset, Length; at or past the file's end: STATUS_END_OF_FILE */
#define TESTFS_DEMO_WRITE 43       /* Offset, Length; the file grows to what was written */
#define TESTFS_DEMO_QUERY 44       /* Class, Length; FileNameInformation answers the file's own name */
#define TESTFS_DEMO_LIST 45        /* Class, Length, Path the mask; the second listing: STATUS_NO_MORE_FILES */
#define TESTFS_DEMO_RENAME 46      /* Path: the new name */
#define TESTFS_DEMO_DELETE 47      /* marks the file deleted (FileDispositionInformation) */
#define TESTFS_DEMO_CLEANUP 48
#define TESTFS_DEMO_CLOSE 49       /* the handle is gone afterwards */
#define TESTFS_DEMO_FASTIO_READ 50 /* Offset, Length, through the Fast I/O routines */
/* Walks Count files named Path, a five-digit number from Offset up, and Suffix: each is opened,
 * queried, read through Fast I/O, cleaned up and closed. Information: the files walked. */
#define TESTFS_DEMO_WALK 51

#define TESTFS_DEMO_MAX_PATH 260

typedef struct TESTFS_DEMO_COMMAND {
    uint32_t Command;
    uint32_t Class;
    uint32_t Length;
    uint32_t Count;
    int64_t Offset;
    uint64_t File;            /* a handle from TESTFS_DEMO_OPEN */
    int64_t Size;             /* TESTFS_DEMO_OPEN */
    uint32_t Options;         /* TESTFS_DEMO_OPEN */
    uint32_t Failure;         /* nonzero: the file system fails the request with this status */
    uint32_t PendMilliseconds; /* nonzero: the file system pends the request and completes it this much later */
    uint32_t Reserved;
    uint16_t Suffix[16];      /* TESTFS_DEMO_WALK; NUL-terminated */
    uint16_t Path[TESTFS_DEMO_MAX_PATH]; /* NUL-terminated */
} TESTFS_DEMO_COMMAND;

/* The control device checks the first part of every command as a TESTFS_COMMAND. */
#ifdef __cplusplus
static_assert(sizeof(TESTFS_DEMO_COMMAND) >= sizeof(TESTFS_COMMAND), "a demo command is at least a command");
#else
_Static_assert(sizeof(TESTFS_DEMO_COMMAND) >= sizeof(TESTFS_COMMAND), "a demo command is at least a command");
#endif
