/* The frames of the thread that sends a request: who in the kernel, and in the program,
 * asked for it. They travel as a record of their own right behind the request's. */
#include "vant.h"

#include "kernel_seam.h"

/* The driver's own frames lead the walk: a few more are walked so that as many of the
 * callers' frames remain. */
#define OWN_FRAMES_AT_MOST 6u

static BOOLEAN IsOwnFrame(PVOID frame)
{
    const UCHAR* start = Vant.DriverObject ? (const UCHAR*)Vant.DriverObject->DriverStart : NULL;
    ULONG size = Vant.DriverObject ? Vant.DriverObject->DriverSize : 0;
    return start && (const UCHAR*)frame >= start && (ULONG_PTR)((const UCHAR*)frame - start) < size;
}

/* Kernel frames from the first one outside this driver on. Any IRQL up to DISPATCH_LEVEL:
 * the walk reads only the current kernel stack and the images' unwind data. */
_IRQL_requires_max_(DISPATCH_LEVEL)
static USHORT CaptureKernelFrames(_Out_writes_to_(VANT_STACK_MAX_KERNEL_FRAMES, return) uint64_t* frames)
{
    PVOID walked[VANT_STACK_MAX_KERNEL_FRAMES + OWN_FRAMES_AT_MOST];
    ULONG count = RtlCaptureStackBackTrace(1, VANT_STACK_MAX_KERNEL_FRAMES + OWN_FRAMES_AT_MOST, walked, NULL);
    ULONG first = 0;
    USHORT kept = 0;
    if (count > VANT_STACK_MAX_KERNEL_FRAMES + OWN_FRAMES_AT_MOST)
        count = VANT_STACK_MAX_KERNEL_FRAMES + OWN_FRAMES_AT_MOST;
    while (first < count && first < OWN_FRAMES_AT_MOST && IsOwnFrame(walked[first]))
        ++first;
    /* A walk may end in a null return address (a thread's first frame): no frame. */
    for (ULONG i = first; i < count && kept < VANT_STACK_MAX_KERNEL_FRAMES && walked[i]; ++i)
        frames[kept++] = (uint64_t)(ULONG_PTR)walked[i];
    return kept;
}

_IRQL_requires_max_(DISPATCH_LEVEL)
BOOLEAN VantInRequesterContext(_In_opt_ PIRP irp)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        return FALSE;
    if (irp && (irp->RequestorMode != UserMode || irp->Tail.Overlay.Thread != PsGetCurrentThread()))
        return FALSE;
    return VantPreviousMode() == UserMode;
}

_IRQL_requires_max_(DISPATCH_LEVEL)
void VantCaptureStack(_Inout_ VANT_RECORD_ENTRY* request, _In_ BOOLEAN userFrames)
{
    ULONG sequence = request->Data.Header.Sequence;
    VANT_RECORD_ENTRY* entry;
    VANT_STACK_RECORD* record;
    USHORT user = 0;
    USHORT kernel;

    if (request->Stack)
        return;
    entry = VantAllocateCompanionRecord(VANT_RECORD_STACK, sequence);
    if (!entry)
        return; /* the request goes without its frames */
    record = &entry->Data.StackFrames;
    kernel = CaptureKernelFrames(record->Frames);
    if (userFrames)
        user = VantCaptureUserFrames(record->Frames + kernel, VANT_STACK_MAX_USER_FRAMES);
    if (kernel + user == 0) {
        VantFreeRecord(entry);
        return;
    }
    record->RequestSequence = sequence;
    record->KernelFrames = kernel;
    record->UserFrames = user;
    record->Header.Length = VANT_STACK_RECORD_LENGTH(kernel + user);
    request->Stack = entry;
}

_IRQL_requires_max_(DISPATCH_LEVEL)
NTSTATUS VantStackSwitch(_Inout_updates_bytes_(4) PVOID buffer, _In_ ULONG inputLength, _In_ ULONG outputLength,
                         _Out_ ULONG_PTR* information)
{
    ULONG request;
    *information = 0;
    if (!buffer || inputLength < 4 || outputLength < 4)
        return STATUS_INVALID_PARAMETER;
    request = *(ULONG*)buffer;
    if (request == VANT_SWITCH_OFF || request == VANT_SWITCH_ON)
        InterlockedExchange(&Vant.CaptureStacks, (LONG)request);
    else if (request != VANT_SWITCH_QUERY)
        return STATUS_SUCCESS;
    *(ULONG*)buffer = (ULONG)Vant.CaptureStacks;
    *information = 4;
    return STATUS_SUCCESS;
}
