/* The frames of the thread that sends a request: who in the kernel, and in the program,
 * asked for it. They travel as a record of their own right behind the request's. */
#include "mspy.h"

/* The driver's own frames and the filter manager's lead the walk: a few more are walked
 * so that as many of the callers' frames remain. */
#define OWN_FRAMES_AT_MOST 6u

static BOOLEAN IsOwnFrame(PVOID frame)
{
    const UCHAR* start = MSpy.ImageStart;
    return start && (const UCHAR*)frame >= start && (ULONG_PTR)((const UCHAR*)frame - start) < MSpy.ImageSize;
}

/* Kernel frames from the first one outside this driver on. The walk reads only the
 * current kernel stack and the images' unwind data. */
_IRQL_requires_max_(DISPATCH_LEVEL)
static USHORT CaptureKernelFrames(_Out_writes_to_(MSPY_STACK_MAX_KERNEL_FRAMES, return) uint64_t* frames)
{
    PVOID walked[MSPY_STACK_MAX_KERNEL_FRAMES + OWN_FRAMES_AT_MOST];
    ULONG count = RtlCaptureStackBackTrace(1, MSPY_STACK_MAX_KERNEL_FRAMES + OWN_FRAMES_AT_MOST, walked, NULL);
    ULONG first = 0;
    USHORT kept = 0;
    if (count > MSPY_STACK_MAX_KERNEL_FRAMES + OWN_FRAMES_AT_MOST)
        count = MSPY_STACK_MAX_KERNEL_FRAMES + OWN_FRAMES_AT_MOST;
    while (first < count && first < OWN_FRAMES_AT_MOST && IsOwnFrame(walked[first]))
        ++first;
    /* A walk may end in a null return address (a thread's first frame): no frame. */
    for (ULONG i = first; i < count && kept < MSPY_STACK_MAX_KERNEL_FRAMES && walked[i]; ++i)
        frames[kept++] = (uint64_t)(ULONG_PTR)walked[i];
    return kept;
}

/* The user stack is the requester's only in his own thread, at PASSIVE_LEVEL, when the
 * thread came from user mode. */
_IRQL_requires_max_(APC_LEVEL)
static BOOLEAN InRequesterContext(_In_ PFLT_CALLBACK_DATA data)
{
    return KeGetCurrentIrql() == PASSIVE_LEVEL && data->RequestorMode == UserMode &&
           data->Thread == PsGetCurrentThread() && MSpyPreviousMode() == UserMode;
}

_IRQL_requires_max_(APC_LEVEL)
void MSpyCaptureStack(_In_ PFLT_CALLBACK_DATA data, _Inout_ MSPY_RECORD_ENTRY* request)
{
    ULONG sequence = request->Data.Sequence;
    MSPY_RECORD_ENTRY* entry;
    MSPY_STACK_RECORD* record;
    USHORT user = 0;
    USHORT kernel;

    if (MSpyAttachedStack(request))
        return;
    entry = MSpyAllocateCompanionRecord(MSPY_RECORD_STACK, sequence);
    if (!entry)
        return; /* the request goes without its frames */
    record = (MSPY_STACK_RECORD*)&entry->Data;
    kernel = CaptureKernelFrames(record->Frames);
    if (InRequesterContext(data))
        user = MSpyCaptureUserFrames(record->Frames + kernel, MSPY_STACK_MAX_USER_FRAMES);
    if (kernel + user == 0) {
        MSpyFreeRecord(entry);
        return;
    }
    record->RequestSequence = sequence;
    record->KernelFrames = kernel;
    record->UserFrames = user;
    record->Length = MSPY_STACK_RECORD_LENGTH(kernel + user);
    request->Links.Flink = &entry->Links;
}

_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS MSpyStackSwitch(_In_ ULONG value, _Out_writes_bytes_(4) PVOID output, _Out_ PULONG returned)
{
    ULONG answer;
    *returned = 0;
    if (value == MSPY_CAPTURE_STACKS_OFF || value == MSPY_CAPTURE_STACKS_ON)
        InterlockedExchange(&MSpy.CaptureStacks, (LONG)value);
    else if (value != MSPY_CAPTURE_STACKS_QUERY)
        return STATUS_SUCCESS;
    answer = (ULONG)MSpy.CaptureStacks;
    if (!NT_SUCCESS(MSpyCopyProtected(output, &answer, sizeof(answer))))
        return STATUS_ACCESS_VIOLATION;
    *returned = sizeof(answer);
    return STATUS_SUCCESS;
}
