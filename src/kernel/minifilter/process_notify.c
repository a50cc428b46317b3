/* Process creation and exit, reported as process records with the image name. */
#include "mspy.h"

/* The kernel keeps 15 bytes of the image name; the byte behind them is the process's
 * priority class, which is not part of the name: the record's 16th byte stays zero, so
 * that a name of 15 characters ends there too. */
#define MSPY_PROCESS_NAME_BYTES 15

static void ProcessNotify(HANDLE parentId, HANDLE processId, BOOLEAN created)
{
    MSPY_RECORD_ENTRY* record = MSpyAllocateRecord();
    MSPY_PROCESS_RECORD* fields;
    PEPROCESS process = NULL;

    if (!record)
        return;
    fields = (MSPY_PROCESS_RECORD*)&record->Data;
    if (NT_SUCCESS(PsLookupProcessByProcessId(processId, &process))) {
        if (MSpy.ProcessNameOffset &&
            !NT_SUCCESS(MSpyReadProcessObject(fields->ImageName, (PUCHAR)process + MSpy.ProcessNameOffset,
                                              MSPY_PROCESS_NAME_BYTES)))
            RtlZeroMemory(fields->ImageName, sizeof(fields->ImageName));
        ObDereferenceObject(process);
    }
    fields->NameEnd = 0;
    fields->Flags |= MSPY_RECORD_PROCESS;
    fields->ProcessId = (ULONG_PTR)processId;
    fields->ParentProcessId = (ULONG_PTR)parentId;
    fields->Created = created ? 1 : 0;
    MSpyQueueRecord(record);
}

/* The entry runs in the System process: its object holds the image name "System". */
void MSpyFindProcessNameOffset(void)
{
    static const char name[] = "System";
    PUCHAR process = (PUCHAR)PsGetCurrentProcess();
    MSpy.ProcessNameOffset = 0;
    for (ULONG offset = 0; offset < MSPY_PROCESS_SCAN_BYTES; ++offset) {
        char candidate[sizeof(name) - 1];
        ULONG i;
        if (!NT_SUCCESS(MSpyReadProcessObject(candidate, process + offset, sizeof(candidate))))
            return;
        for (i = 0; i < sizeof(candidate); ++i) {
            char c = candidate[i];
            if (c >= 'a' && c <= 'z')
                c = (char)(c - 'a' + 'A');
            if (c != (name[i] >= 'a' ? name[i] - 'a' + 'A' : name[i]))
                break;
        }
        if (i == sizeof(candidate)) {
            MSpy.ProcessNameOffset = offset;
            return;
        }
    }
}

void MSpyRegisterProcessNotify(void)
{
    NTSTATUS status;
    if (!MSpy.ProcessNameOffset)
        return;
    status = PsSetCreateProcessNotifyRoutine(ProcessNotify, FALSE);
    MSpy.ProcessNotifyRegistered = NT_SUCCESS(status);
    if (!NT_SUCCESS(status))
        MSPY_TRACE("PsSetCreateProcessNotifyRoutine", status);
}

void MSpyUnregisterProcessNotify(void)
{
    if (MSpy.ProcessNotifyRegistered)
        PsSetCreateProcessNotifyRoutine(ProcessNotify, TRUE);
    MSpy.ProcessNotifyRegistered = FALSE;
}
