/* Kernel routines that some hosts lack. The product build calls the real routines;
 * the Wine test build (VANT_WINE_SEAMS) calls equivalents that Wine implements, because
 * calling one of Wine's unimplemented stubs kills the driver host. */
#pragma once
#include <ntifs.h>
#include <stdint.h>

/* The top-level IRP of the current thread. */
PIRP VantGetTopLevelIrp(void);

/* Attaches `source` above the stack of `target`; *lower receives the device below. */
NTSTATUS VantAttachToStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target, PDEVICE_OBJECT* lower);

/* The base file-system device of the file or device named (as the program gives it,
 * "C:" or "\Device\X"): `prefixed` is the name under "\DosDevices\", tried first,
 * `name` the name alone. The caller dereferences *device. */
_IRQL_requires_max_(PASSIVE_LEVEL)
_Must_inspect_result_
NTSTATUS VantReferenceDeviceByName(_In_ const UNICODE_STRING* prefixed, _In_ const UNICODE_STRING* name,
                                   _Out_ PDEVICE_OBJECT* device);

/* The system's VPB spin lock (IoAcquireVpbSpinLock), under which a device's volume
 * parameter block is read. */
_IRQL_requires_max_(DISPATCH_LEVEL)
void VantAcquireVpbLock(_Out_ KIRQL* irql);
_IRQL_requires_(DISPATCH_LEVEL)
void VantReleaseVpbLock(_In_ KIRQL irql);

/* The storage device of a volume stack, referenced, or NULL. */
PDEVICE_OBJECT VantReferenceStorageDevice(PDEVICE_OBJECT device);

/* The system address of the pages an MDL of ours has locked (a requester's bytes), or
 * NULL when they cannot be mapped. At DISPATCH_LEVEL or below. */
_IRQL_requires_max_(DISPATCH_LEVEL)
PVOID VantMapLockedBytes(_In_ PMDL mdl);

/* Our filter device in the stack above (or at) `base`, referenced, or NULL. The stack
 * is walked through the routines that return its devices referenced. */
_IRQL_requires_max_(DISPATCH_LEVEL)
PDEVICE_OBJECT VantReferenceFilterInStack(_In_ PDEVICE_OBJECT base);

/* The object name of `object` (ObQueryNameString); an unnamed object has an empty name. */
_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS VantQueryObjectName(_In_ PVOID object, _Out_writes_bytes_(size) POBJECT_NAME_INFORMATION info, _In_ ULONG size,
                             _Out_ ULONG* needed);

/* Finds the optional routines of the running system. At entry. */
_IRQL_requires_(PASSIVE_LEVEL)
void VantInitializeSeams(void);

/* Whether the file object belongs to a paging file (FALSE where the system cannot tell). */
_IRQL_requires_max_(DISPATCH_LEVEL)
BOOLEAN VantIsPagingFile(_In_ PFILE_OBJECT fileObject);

/* Where the image-file name of a process is found; FALSE when it cannot be. At entry,
 * in the context of the System process. */
_IRQL_requires_(PASSIVE_LEVEL)
BOOLEAN VantLocateImageNames(void);

/* The process's image-file name in 16 bytes: at most 15 8-bit characters, then a zero. */
_IRQL_requires_(PASSIVE_LEVEL)
void VantCopyImageName(_In_ PEPROCESS process, _Out_writes_bytes_(16) char* name);

/* PsSetCreateProcessNotifyRoutine. */
_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantSetProcessNotify(_In_ PCREATE_PROCESS_NOTIFY_ROUTINE routine, _In_ BOOLEAN remove);

/* IoRegisterFsRegistrationChange and IoUnregisterFsRegistrationChange. */
_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantRegisterFsChanges(_In_ PDRIVER_OBJECT driver, _In_ PDRIVER_FS_NOTIFICATION routine);
_IRQL_requires_(PASSIVE_LEVEL)
void VantUnregisterFsChanges(_In_ PDRIVER_OBJECT driver, _In_ PDRIVER_FS_NOTIFICATION routine);

/* The kernel transaction manager's routines that a resource manager needs (from Windows
 * Vista on). Its notification routine is called at PASSIVE_LEVEL. */
typedef NTSTATUS(NTAPI* VANT_RM_NOTIFICATION)(PVOID enlistment, PVOID rmContext, PVOID transactionContext,
                                              ULONG notification, PLARGE_INTEGER virtualClock, ULONG argumentLength,
                                              PVOID argument);
typedef struct VANT_TRANSACTION_ROUTINES {
    NTSTATUS(NTAPI* CreateTransactionManager)(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                              PUNICODE_STRING logFile, ULONG options, ULONG commitStrength);
    NTSTATUS(NTAPI* CreateResourceManager)(PHANDLE handle, ACCESS_MASK access, HANDLE transactionManager, GUID* id,
                                           POBJECT_ATTRIBUTES attributes, ULONG options, PUNICODE_STRING description);
    /* The resource manager's object, referenced, from its handle. */
    NTSTATUS(NTAPI* ReferenceResourceManager)(HANDLE handle, PVOID* object);
    void(NTAPI* DereferenceObject)(PVOID object);
    NTSTATUS(NTAPI* EnableCallbacks)(PVOID resourceManager, VANT_RM_NOTIFICATION routine, PVOID key);
    NTSTATUS(NTAPI* CreateEnlistment)(PHANDLE handle, KPROCESSOR_MODE mode, ACCESS_MASK access,
                                      POBJECT_ATTRIBUTES attributes, PVOID resourceManager, PVOID transaction,
                                      ULONG options, ULONG notifications, PVOID key);
    NTSTATUS(NTAPI* PrePrepareComplete)(PVOID enlistment, PLARGE_INTEGER virtualClock);
    NTSTATUS(NTAPI* PrepareComplete)(PVOID enlistment, PLARGE_INTEGER virtualClock);
    NTSTATUS(NTAPI* CommitComplete)(PVOID enlistment, PLARGE_INTEGER virtualClock);
    NTSTATUS(NTAPI* RollbackComplete)(PVOID enlistment, PLARGE_INTEGER virtualClock);
    NTSTATUS(NTAPI* CreateUuid)(GUID* id);
    /* TXN_PARAMETER_BLOCK of a file object: Length, TxFsContext, then the transaction. */
    PVOID(NTAPI* GetTransactionParameters)(PFILE_OBJECT fileObject);
    NTSTATUS(NTAPI* Close)(HANDLE handle);
} VANT_TRANSACTION_ROUTINES;

/* The transaction routines of the running system; FALSE (and nothing filled) where it
 * has not all of them. At entry. */
_IRQL_requires_(PASSIVE_LEVEL)
BOOLEAN VantFindTransactionRoutines(_Out_ VANT_TRANSACTION_ROUTINES* routines);

/* The device objects of a driver, each referenced (IoEnumerateDeviceObjectList); the
 * caller releases them with VantReleaseDeviceListing. */
_IRQL_requires_(PASSIVE_LEVEL)
_Must_inspect_result_
NTSTATUS VantListDriverDevices(_In_ PDRIVER_OBJECT driver, _Outptr_result_buffer_(*count) PDEVICE_OBJECT** devices,
                               _Out_ ULONG* count);
_IRQL_requires_(PASSIVE_LEVEL)
void VantReleaseDeviceListing(_In_reads_(count) PDEVICE_OBJECT* devices, _In_ ULONG count);

/* The DOS name ("C:") of a volume's storage device, terminated; an empty name when it has
 * none. */
_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantQueryDosName(_In_ PDEVICE_OBJECT storage, _Out_writes_(capacity) WCHAR* name, _In_ USHORT capacity);

/* Registers the file-system filter callbacks (FsRtlRegisterFileSystemFilterCallbacks). */
_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS VantRegisterFsFilterCallbacks(_In_ PDRIVER_OBJECT driver, _In_ PFS_FILTER_CALLBACKS callbacks);

/* The mode the current thread entered the kernel from (ExGetPreviousMode). */
_IRQL_requires_max_(DISPATCH_LEVEL)
KPROCESSOR_MODE VantPreviousMode(void);

/* The current thread's user-mode frames (RtlWalkFrameChain), at most `capacity` and 32.
 * Only at PASSIVE_LEVEL in a thread that came from user mode. */
_IRQL_requires_(PASSIVE_LEVEL)
USHORT VantCaptureUserFrames(_Out_writes_to_(capacity, return) uint64_t* frames, _In_ ULONG capacity);

/* A legacy filter stays loaded until the system restarts: the product registers no unload
 * routine and keeps no count of what is under way. The test build is stopped between
 * tests; its unload waits until nothing is in flight, counted around every routine the
 * system calls in the driver and from a request's dispatch to the end of its completion
 * routine. */
#ifdef VANT_WINE_SEAMS
_IRQL_requires_(PASSIVE_LEVEL)
void VantInitializeInFlight(void);
_IRQL_requires_max_(DISPATCH_LEVEL)
void VantEnterOperation(void);
_IRQL_requires_max_(DISPATCH_LEVEL)
void VantLeaveOperation(void);
_IRQL_requires_(PASSIVE_LEVEL)
void VantRegisterUnload(_In_ PDRIVER_OBJECT driver);
#else
static inline void VantInitializeInFlight(void) {}
static inline void VantEnterOperation(void) {}
static inline void VantLeaveOperation(void) {}
static inline void VantRegisterUnload(PDRIVER_OBJECT driver)
{
    UNREFERENCED_PARAMETER(driver);
}
#endif

#ifdef VANT_WINE_SEAMS
/* Wine hosts the driver in a user-mode process, where the headers' inline forms of the
 * next two routines fault on every call and are emulated by Wine's exception handler
 * (the time is a load from the kernel's shared data page, the level a read of cr8):
 * thousands of cycles each, several times a record. The test build asks the kernel for
 * the time and answers the level itself. */

/* The system time, from the kernel's exported routine (which the headers declare only for
 * 32-bit systems; the test build links the import of its own). */
#undef KeQuerySystemTime
NTKERNELAPI VOID NTAPI KeQuerySystemTime(_Out_ PLARGE_INTEGER CurrentTime);

/* The level: Wine runs every routine of a driver in a thread of its host at
 * PASSIVE_LEVEL, and nothing there raises it: its spin locks raise nothing
 * (KeAcquireSpinLockRaiseToDpc answers PASSIVE_LEVEL), its KfRaiseIrql and KeLowerIrql
 * do nothing, its emulated cr8 always reads 0, and it exports no KeGetCurrentIrql. So
 * PASSIVE_LEVEL is what the inline read answered here every time, and a constant answers
 * it without the fault. (This driver raises the level only by taking its own spin
 * locks, and asks for it under none of them: the places that ask want the level the
 * system called it at, which a level tracked through those locks would not change.) */
FORCEINLINE KIRQL VantWineCurrentIrql(void)
{
    return PASSIVE_LEVEL;
}
#define KeGetCurrentIrql() VantWineCurrentIrql()
#endif
