/* Attaching to a newly mounted volume. The mount completes at any level, and
 * FltAttachVolume runs only at PASSIVE_LEVEL, so a worker attaches. */
#include "mspy.h"

static FLT_GENERIC_WORKITEM_ROUTINE AttachWorker;

_Function_class_(FLT_GENERIC_WORKITEM_ROUTINE)
_IRQL_requires_(PASSIVE_LEVEL)
static VOID AttachWorker(PVOID workItem, PVOID filter, PVOID context)
{
    PFLT_VOLUME volume = context;
    NTSTATUS status = FltAttachVolume(filter, volume, NULL, NULL);
    if (!NT_SUCCESS(status))
        MSPY_TRACE("FltAttachVolume", status); /* an attachment after a mount may fail: nothing to undo */
    FltObjectDereference(volume);
    FltFreeGenericWorkItem(workItem);
}

void MSpyAttachLater(PFLT_VOLUME volume)
{
    PVOID workItem;
    if (!NT_SUCCESS(FltObjectReference(volume)))
        return;
    workItem = FltAllocateGenericWorkItem();
    if (workItem && NT_SUCCESS(FltQueueGenericWorkItem(workItem, MSpy.Filter, AttachWorker, DelayedWorkQueue, volume)))
        return;
    if (workItem)
        FltFreeGenericWorkItem(workItem);
    FltObjectDereference(volume);
}
