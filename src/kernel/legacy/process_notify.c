/* Records of processes starting and exiting, so that the program knows every process by
 * its image name even when it cannot open it. */
#include "vant.h"

#include "kernel_seam.h"
#include "trace.h"

static BOOLEAN Registered;

static VOID NTAPI ProcessNotify(HANDLE parentId, HANDLE processId, BOOLEAN created);

_Function_class_(PCREATE_PROCESS_NOTIFY_ROUTINE)
_IRQL_requires_(PASSIVE_LEVEL)
static VOID NTAPI ProcessNotify(_In_ HANDLE parentId, _In_ HANDLE processId, _In_ BOOLEAN created)
{
    VANT_RECORD_ENTRY* entry;
    VANT_PROCESS_RECORD* record;
    PEPROCESS process;
    VantEnterOperation();
    entry = VantAllocateRecord(VANT_RECORD_PROCESS);
    if (!entry)
        goto Exit;
    record = &entry->Data.Process;
    if (NT_SUCCESS(PsLookupProcessByProcessId(processId, &process))) {
        VantCopyImageName(process, record->ImageName);
        ObDereferenceObject(process);
    }
    record->Reserved = 0; /* a zero behind the name's 16 bytes, of which the last is a terminator */
    record->ProcessId = (uint64_t)(ULONG_PTR)processId;
    record->ParentProcessId = (uint64_t)(ULONG_PTR)parentId;
    record->Created = created ? 1 : 0;
    VantQueueRecord(entry);
Exit:
    VantLeaveOperation();
}

/* Registers the routine when the image names can be found; the driver works without it. */
_IRQL_requires_(PASSIVE_LEVEL)
void VantStartProcessNotifications(void)
{
    NTSTATUS status;
    if (!VantLocateImageNames())
        return;
    status = VantSetProcessNotify(ProcessNotify, FALSE);
    if (NT_SUCCESS(status))
        Registered = TRUE;
    else
        VantTraceFailure("PsSetCreateProcessNotifyRoutine", status);
}

/* Before the image goes: when the entry fails after registering, and at a stop. */
_IRQL_requires_(PASSIVE_LEVEL)
void VantStopProcessNotifications(void)
{
    if (Registered)
        VantSetProcessNotify(ProcessNotify, TRUE);
    Registered = FALSE;
}
