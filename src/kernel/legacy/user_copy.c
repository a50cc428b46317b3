/* The one routine that touches a caller's buffer. Built with a compiler that has
 * structured exception handling: a fault in the copy becomes an error, not a crash.
 * The copy runs in a routine of its own, where the handler sees the fault. */

typedef long NTSTATUS;
typedef unsigned long long SIZE_T;
typedef unsigned long ULONG;
typedef char KPROCESSOR_MODE;
typedef struct _MDL* PMDL;

/* The kernel's routines, declared by hand: this file is compiled without the kernel headers. */
PMDL IoAllocateMdl(void* address, ULONG length, unsigned char secondaryBuffer, unsigned char chargeQuota, void* irp);
void IoFreeMdl(PMDL mdl);
void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE mode, int operation);
#define IO_WRITE_ACCESS 1

#define STATUS_SUCCESS ((NTSTATUS)0)
#define STATUS_ACCESS_VIOLATION ((NTSTATUS)0xC0000005L)

__attribute__((noinline)) static void CopyBytes(volatile unsigned char* destination, const volatile unsigned char* source,
                                                SIZE_T length)
{
    while (length--)
        *destination++ = *source++;
}

NTSTATUS VantCopyProtected(void* destination, const void* source, SIZE_T length)
{
    __try {
        CopyBytes((volatile unsigned char*)destination, (const volatile unsigned char*)source, length);
    } __except (1) {
        return STATUS_ACCESS_VIOLATION;
    }
    return STATUS_SUCCESS;
}

/* Probing raises an exception for an address the requester may not write. */
PMDL VantLockRequesterBytes(void* address, ULONG length, KPROCESSOR_MODE mode)
{
    PMDL mdl = IoAllocateMdl(address, length, 0, 0, 0);
    if (!mdl)
        return 0;
    __try {
        MmProbeAndLockPages(mdl, mode, IO_WRITE_ACCESS);
    } __except (1) {
        IoFreeMdl(mdl);
        return 0;
    }
    return mdl;
}
