/* Kernel routines that some hosts lack. The product build calls the real routines;
 * the Wine test build (MSPY_WINE_SEAMS) avoids those Wine has only as stubs, since
 * calling one kills the driver host. */
#include "mspy.h"

#ifndef MSPY_WINE_SEAMS

PIRP MSpyGetTopLevelIrp(void)
{
    return IoGetTopLevelIrp();
}

BOOLEAN MSpyCallerIs32Bit(void)
{
    return IoIs32bitProcess(NULL);
}

NTSTATUS MSpyReadProcessObject(void* destination, const void* source, SIZE_T length)
{
    RtlCopyMemory(destination, source, length);
    return STATUS_SUCCESS;
}

#else

/* Wine runs no request nested in another file-system operation. */
PIRP MSpyGetTopLevelIrp(void)
{
    return NULL;
}

/* The tests run 64-bit programs only. */
BOOLEAN MSpyCallerIs32Bit(void)
{
    return FALSE;
}

/* Wine's process objects are not the kernel's: the scan for the image name may run past
 * them, and the protected copy keeps the driver host alive there. */
NTSTATUS MSpyReadProcessObject(void* destination, const void* source, SIZE_T length)
{
    return MSpyCopyProtected(destination, source, length);
}

#endif
