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

KPROCESSOR_MODE MSpyPreviousMode(void)
{
    return ExGetPreviousMode();
}

#define USER_MODE_STACK 1 /* RtlWalkFrameChain: walk the user-mode stack */

USHORT MSpyCaptureUserFrames(uint64_t* frames, ULONG capacity)
{
    PVOID walked[MSPY_STACK_MAX_USER_FRAMES];
    ULONG count;
    if (capacity > MSPY_STACK_MAX_USER_FRAMES)
        capacity = MSPY_STACK_MAX_USER_FRAMES;
    count = RtlWalkFrameChain(walked, capacity, USER_MODE_STACK);
    if (count > capacity)
        count = capacity;
    for (ULONG i = 0; i < count; ++i) {
        if (!walked[i])
            return (USHORT)i;
        frames[i] = (uint64_t)(ULONG_PTR)walked[i];
    }
    return (USHORT)count;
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

/* Wine's routine is a stub that ends the driver host. Its driver host runs every request
 * in a thread of its own, never in the requester's: no request comes with user frames. */
KPROCESSOR_MODE MSpyPreviousMode(void)
{
    return KernelMode;
}

/* Wine's frame walk is a stub that ends the driver host; never called (see above). */
USHORT MSpyCaptureUserFrames(uint64_t* frames, ULONG capacity)
{
    UNREFERENCED_PARAMETER(frames);
    UNREFERENCED_PARAMETER(capacity);
    return 0;
}

#endif
