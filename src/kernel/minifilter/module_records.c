/* A record of every image the system maps, into a process or into the kernel, so that
 * the program can name the frames of the stack records by module. */
#include "mspy.h"

static BOOLEAN Registered;

#define DOS_SIGNATURE 0x5A4Du    /* "MZ" */
#define PE_SIGNATURE 0x00004550u /* "PE\0\0" */
#define DOS_NEW_HEADER_OFFSET 0x3Cu
#define PE_STAMP_OFFSET 8u /* the signature, Machine and NumberOfSections come first */

/* `length` bytes at `offset` inside the image, when they lie within it and can be read
 * without a fault that no handler catches: in the current process's user space (the
 * protected copy catches what faults there), or in resident system space. */
_IRQL_requires_(PASSIVE_LEVEL)
static BOOLEAN ReadImage(_In_ const UCHAR* base, _In_ SIZE_T size, _In_ SIZE_T offset, _In_ BOOLEAN userImage,
                         _Out_writes_bytes_(length) void* value, _In_ SIZE_T length)
{
    SIZE_T end = offset + length;
    if (end < offset || end > size)
        return FALSE;
    if (userImage) {
        if ((ULONG_PTR)base + end < (ULONG_PTR)base || (ULONG_PTR)base + end > (ULONG_PTR)MM_USER_PROBE_ADDRESS)
            return FALSE;
    } else if (!MmIsAddressValid((PVOID)(base + offset)) || !MmIsAddressValid((PVOID)(base + end - 1))) {
        return FALSE;
    }
    return NT_SUCCESS(MSpyCopyProtected(value, base + offset, length));
}

/* The PE header's time stamp, 0 when the headers cannot be read or are not an image's. */
_IRQL_requires_(PASSIVE_LEVEL)
static ULONG ImageTimeStamp(_In_ PIMAGE_INFO info, _In_ HANDLE processId)
{
    const UCHAR* base = info->ImageBase;
    SIZE_T size = info->ImageSize;
    /* A process's image is read only in that process's own context. */
    BOOLEAN userImage = processId != NULL;
    USHORT dosSignature = 0;
    ULONG newHeader = 0;
    ULONG signature = 0;
    ULONG stamp = 0;
    if (!base || (userImage && processId != PsGetCurrentProcessId()))
        goto Exit;
    if (!ReadImage(base, size, 0, userImage, &dosSignature, sizeof(dosSignature)) || dosSignature != DOS_SIGNATURE ||
        !ReadImage(base, size, DOS_NEW_HEADER_OFFSET, userImage, &newHeader, sizeof(newHeader)) ||
        !ReadImage(base, size, newHeader, userImage, &signature, sizeof(signature)) || signature != PE_SIGNATURE ||
        !ReadImage(base, size, (SIZE_T)newHeader + PE_STAMP_OFFSET, userImage, &stamp, sizeof(stamp)))
        stamp = 0;
Exit:
    return stamp;
}

static VOID NTAPI ImageLoaded(PUNICODE_STRING name, HANDLE processId, PIMAGE_INFO info);

/* At PASSIVE_LEVEL, in the context of the process the image is mapped into (the System
 * process for a kernel image). */
_Function_class_(PLOAD_IMAGE_NOTIFY_ROUTINE)
_IRQL_requires_(PASSIVE_LEVEL)
static VOID NTAPI ImageLoaded(_In_opt_ PUNICODE_STRING name, _In_ HANDLE processId, _In_ PIMAGE_INFO info)
{
    MSPY_RECORD_ENTRY* record;
    MSPY_MODULE_RECORD* fields;
    if (!MSpy.CaptureStacks)
        return;
    record = MSpyAllocateRecord();
    if (!record)
        return;
    fields = (MSPY_MODULE_RECORD*)&record->Data;
    fields->Flags |= MSPY_RECORD_MODULE;
    fields->ProcessId = (ULONG_PTR)processId;
    fields->ImageBase = (ULONG_PTR)info->ImageBase;
    fields->ImageSize = (uint64_t)info->ImageSize;
    fields->TimeDateStamp = ImageTimeStamp(info, processId);
    if (name && name->Buffer)
        MSpySetRecordName(record, name->Buffer, name->Length);
    MSpyQueueRecord(record);
}

void MSpyRegisterImageNotify(void)
{
    NTSTATUS status = PsSetLoadImageNotifyRoutine(ImageLoaded);
    Registered = NT_SUCCESS(status);
    if (!NT_SUCCESS(status))
        MSPY_TRACE("PsSetLoadImageNotifyRoutine", status);
}

void MSpyUnregisterImageNotify(void)
{
    if (Registered)
        PsRemoveLoadImageNotifyRoutine(ImageLoaded);
    Registered = FALSE;
}
