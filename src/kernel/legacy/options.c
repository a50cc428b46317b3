/* The driver's options, read once at entry from its service key. */
#include "vant.h"

#include "trace.h"

/* Starts each option at a default, lets DWORD-sized values of the service key replace it, and caps
   the two count limits last. A missing key or value leaves its default standing, so the caller
   gets no status. The trace switch below has its own initial value, so failures can be traced
   before the options are read. */
ULONG VantDebugFlags = VANT_DEBUG_FAILURES;

static void ReadValue(HANDLE key, PCWSTR name, ULONG* value)
{
    /* 20 bytes, of which 8 can hold data: a 6-byte string fits but fails the DataLength test, and
       a longer value fails the query. Either way *value keeps what it had. */
    UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + sizeof(ULONG)];
    PKEY_VALUE_PARTIAL_INFORMATION info = (PKEY_VALUE_PARTIAL_INFORMATION)buffer;
    UNICODE_STRING text;
    ULONG length = 0;
    RtlInitUnicodeString(&text, name);
    if (NT_SUCCESS(ZwQueryValueKey(key, &text, KeyValuePartialInformation, info, sizeof(buffer), &length)) &&
        info->DataLength == sizeof(ULONG))
        RtlCopyMemory(value, info->Data, sizeof(ULONG));
}

void VantReadOptions(PUNICODE_STRING registryPath, VANT_OPTIONS* options)
{
    OBJECT_ATTRIBUTES attributes;
    HANDLE key;
    ULONG debugFlags = 0;
    options->MaxRecords = 10000;
    options->MaxNames = 1000;
    options->DebugFlags = 2;
    options->AttachMode = VANT_ATTACH_AUTOMATIC;
    options->LogNewVolumes = 0;
    options->CaptureStacks = 1;
    InitializeObjectAttributes(&attributes, registryPath, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes)))
        return;
    ReadValue(key, L"MaxRecords", &options->MaxRecords);
    ReadValue(key, L"MaxNames", &options->MaxNames);
    ReadValue(key, L"DebugFlags", &debugFlags);
    ReadValue(key, L"AttachMode", &options->AttachMode);
    ReadValue(key, L"LogNewVolumes", &options->LogNewVolumes);
    ReadValue(key, L"CaptureStacks", &options->CaptureStacks);
    options->DebugFlags |= debugFlags;
    options->MaxRecords = VantBoundMaxRecords(options->MaxRecords);
    options->MaxNames = VantBoundMaxNames(options->MaxNames);
    ZwClose(key);
}

ULONG VantBoundMaxRecords(ULONG requested)
{
    return requested < VANT_MAX_RECORDS_LIMIT ? requested : VANT_MAX_RECORDS_LIMIT;
}

ULONG VantBoundMaxNames(ULONG requested)
{
    return requested < VANT_MAX_NAMES_LIMIT ? requested : VANT_MAX_NAMES_LIMIT;
}
