/* The control device of the stand-in filter manager ("\\.\FltStandIn"), spoken by the
 * stand-in FltLib.dll and by the tests. All codes are METHOD_BUFFERED.
 *
 * Why a stand-in: Wine's own filter manager registers a filter and runs none of its
 * callbacks. Measured here: a driver's import of FLTMGR.SYS binds to a native
 * fltmgr.sys in the prefix's system32\drivers folder when "fltmgr.sys" (with the
 * extension; "fltmgr" does not work) is overridden to native, through
 * WINEDLLOVERRIDES or HKCU\Software\Wine\DllOverrides; without the override the
 * builtin is bound even when the file is native. The module's entry point is not run
 * when it is loaded as an import, so the stand-in sets itself up in FltRegisterFilter. */
#pragma once
#include <stdint.h>

#define FLTSI_DEVICE_NAME L"\\Device\\FltStandIn"
#define FLTSI_DOS_NAME L"\\\\.\\FltStandIn"

#define FLTSI_IOCTL(function) (0x00220000u | ((function) << 2)) /* FILE_DEVICE_UNKNOWN, any access */
#define FLTSI_IOCTL_CONNECT FLTSI_IOCTL(0x900)   /* in: port name; the handle becomes the client port */
/* in: FLTSI_SEND with the message; out: FLTSI_REPLY and the whole output buffer as the
 * driver left it (a caller's buffer keeps what the driver writes, whatever length it reports) */
#define FLTSI_IOCTL_SEND FLTSI_IOCTL(0x901)
#define FLTSI_IOCTL_VOLUMES FLTSI_IOCTL(0x902)   /* out: volume names, each NUL-terminated, then a NUL */
#define FLTSI_IOCTL_INSTANCES FLTSI_IOCTL(0x903) /* in: volume name; out: FLTSI_INSTANCE entries */
#define FLTSI_IOCTL_ATTACH FLTSI_IOCTL(0x904)    /* in: volume name; out: the NTSTATUS */
#define FLTSI_IOCTL_DETACH FLTSI_IOCTL(0x905)    /* in: volume name; out: the NTSTATUS */
#define FLTSI_IOCTL_STATE FLTSI_IOCTL(0x906)     /* out: FLTSI_STATE */
#define FLTSI_IOCTL_MOUNT FLTSI_IOCTL(0x907)     /* runs a volume mount through the callbacks */
#define FLTSI_IOCTL_SHUTDOWN FLTSI_IOCTL(0x909)  /* runs a shutdown through the callbacks */
/* in: a reparse buffer the file system returns with the next create */
#define FLTSI_IOCTL_TAG_NEXT_CREATE FLTSI_IOCTL(0x908)
/* the next create runs inside the stand-in's one transaction */
#define FLTSI_IOCTL_TRANSACT_NEXT_CREATE FLTSI_IOCTL(0x90A)
/* in: a notification mask; notifies the enlisted minifilter, and a commit or rollback
 * ends the transaction */
#define FLTSI_IOCTL_NOTIFY_TRANSACTION FLTSI_IOCTL(0x90B)
/* in: FLTSI_FAIL_* flags; name queries of those formats fail from now on */
#define FLTSI_IOCTL_FAIL_NAMES FLTSI_IOCTL(0x90C)
#define FLTSI_FAIL_NORMALIZED 0x1 /* with STATUS_OBJECT_PATH_NOT_FOUND */
#define FLTSI_FAIL_OPENED 0x2     /* with STATUS_OBJECT_NAME_INVALID */

/* in: FLTSI_MDL_WRITE; runs a write through the callbacks whose MDL describes MdlBytes
 * bytes that end where a page that is not committed begins (as a write from the cache
 * may end at the end of a view); byte i of them holds 'a' + i % 26 */
#define FLTSI_IOCTL_MDL_WRITE FLTSI_IOCTL(0x90D)

typedef struct FLTSI_MDL_WRITE {
    uint32_t MinorFunction;
    uint32_t MdlBytes; /* 1 to 4096 */
    uint32_t Length;   /* the write's length */
} FLTSI_MDL_WRITE;

/* Send flags: what the stand-in hands the message callback as the output buffer. */
#define FLTSI_SEND_NO_OUTPUT 0x1   /* a null output pointer */
#define FLTSI_SEND_BAD_OUTPUT 0x2  /* a pointer that faults */

typedef struct FLTSI_SEND {
    uint32_t InputLength;
    uint32_t OutputLength;
    uint32_t InputOffset;  /* bytes added to the input pointer: misaligned buffers */
    uint32_t OutputOffset;
    uint32_t Flags;
    uint32_t Reserved;
    uint8_t OutputPreset[8]; /* the caller's output buffer starts with these bytes */
    uint8_t Input[64];
} FLTSI_SEND;

typedef struct FLTSI_REPLY {
    int32_t Status; /* the message callback's NTSTATUS */
    uint32_t Returned;
    /* the output bytes follow */
} FLTSI_REPLY;

typedef struct FLTSI_INSTANCE {
    uint16_t InstanceName[64];
    uint16_t Altitude[16];
    uint16_t FilterName[32];
} FLTSI_INSTANCE;

typedef struct FLTSI_STATE {
    uint32_t Registered;
    uint32_t Filtering;
    uint32_t PortOpen;
    uint32_t Clients;
    uint32_t PortHasDescriptor;  /* the port was created with a security descriptor */
    uint32_t DescriptorsLive;    /* descriptors built and not yet freed */
    uint32_t LastNameOptions;    /* the options of the last file-name query */
    uint32_t Instances;
    uint32_t CallbacksSeen;      /* pre-operation callbacks run */
    uint32_t PostCallbacksSeen;  /* post-operation callbacks run */
    uint32_t ContextTypes;       /* the context types the registration named */
    uint32_t ContextPool;        /* the pool type of the last context allocated */
    uint32_t ContextsLive;       /* contexts allocated and not yet freed */
    uint32_t EnlistMask;         /* the notification mask of the enlistment, 0 when none */
} FLTSI_STATE;

/* The volume the stand-in offers: the test file system's device. */
#define FLTSI_VOLUME_NAME L"\\Device\\VantTestFs"
#define FLTSI_VOLUME_DRIVER L"\\Driver\\VantTestFs"
