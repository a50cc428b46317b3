/* Driver entry and unload of the minifilter driver, and its options. */
#include "mspy.h"

/* Starts and stops the filter around MSpy, the one global that holds the settings, the filter and
   the server port. DriverEntry clears it, sets defaults, lets the registry replace some, and turns
   on process and image notifications before it registers the filter, creates the port and starts
   filtering. If one of these last three steps fails, the exit path undoes the set-up in the same
   order as Unload: port, filter, notifications, records. */
MSPY_GLOBALS MSpy;

DRIVER_INITIALIZE DriverEntry;

static FLT_FILTER_UNLOAD_CALLBACK Unload;
static FLT_INSTANCE_QUERY_TEARDOWN_CALLBACK QueryTeardown;

/* One context type, a single ULONG per transaction; the FLT_CONTEXT_END entry marks where the
   filter manager stops reading. */
static const FLT_CONTEXT_REGISTRATION Contexts[] = {
    {FLT_TRANSACTION_CONTEXT, 0, NULL, sizeof(ULONG), MSPY_TAG_RECORD, NULL, NULL, NULL},
    {FLT_CONTEXT_END, 0, NULL, 0, 0, NULL, NULL, NULL}};

static const FLT_REGISTRATION Registration = {
    .Size = sizeof(FLT_REGISTRATION),
    .Version = FLT_REGISTRATION_VERSION_0202,
    .ContextRegistration = Contexts,
    .OperationRegistration = MSpyOperations,
    .FilterUnloadCallback = Unload,
    .InstanceQueryTeardownCallback = QueryTeardown,
    .TransactionNotificationCallback = MSpyTransactionNotification,
};

/* Leaves *value untouched when the value is missing or is not four bytes long, so the caller's
   default stands. */
static void ReadValue(HANDLE key, const WCHAR* name, volatile LONG* value)
{
    UNICODE_STRING text;
    /* Data starts at offset 12 of a 16-byte structure, so these 20 bytes can hold 8 of data: an
       8-byte value is read with success and then dropped by the length test below. */
    union {
        KEY_VALUE_PARTIAL_INFORMATION Information;
        UCHAR Bytes[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + sizeof(ULONG)];
    } buffer;
    ULONG returned = 0;
    RtlInitUnicodeString(&text, name);
    if (NT_SUCCESS(ZwQueryValueKey(key, &text, KeyValuePartialInformation, &buffer, sizeof(buffer), &returned)) &&
        buffer.Information.DataLength == sizeof(ULONG)) {
        ULONG read;
        RtlCopyMemory(&read, buffer.Information.Data, sizeof(read));
        *value = (LONG)read;
    }
}

static void ReadOptions(PUNICODE_STRING registryPath)
{
    OBJECT_ATTRIBUTES attributes;
    HANDLE key = NULL;
    LONG method = MSpy.NameQueryMethod;
    LONG maxRecords = MSpy.MaxRecords;
    LONG captureStacks = MSpy.CaptureStacks;
    InitializeObjectAttributes(&attributes, registryPath, OBJ_KERNEL_HANDLE | OBJ_CASE_INSENSITIVE, NULL, NULL);
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes)))
        return;
    ReadValue(key, L"MaxRecords", &maxRecords);
    /* Runs even when the value is missing; the default then passes through the same bound. */
    MSpy.MaxRecords = MSpyBoundMaxRecords((ULONG)maxRecords);
    ReadValue(key, L"NameQueryMethod", &method);
    /* An unknown method is ignored rather than bounded, and the default stays. */
    if (MSpyIsNameQueryMethod((ULONG)method))
        MSpy.NameQueryMethod = method;
    ReadValue(key, L"CaptureStacks", &captureStacks);
    MSpy.CaptureStacks = captureStacks ? MSPY_CAPTURE_STACKS_ON : MSPY_CAPTURE_STACKS_OFF;
    ZwClose(key);
}

static NTSTATUS QueryTeardown(PCFLT_RELATED_OBJECTS objects, FLT_INSTANCE_QUERY_TEARDOWN_FLAGS flags)
{
    UNREFERENCED_PARAMETER(objects);
    UNREFERENCED_PARAMETER(flags);
    return STATUS_SUCCESS;
}

static NTSTATUS Unload(FLT_FILTER_UNLOAD_FLAGS flags)
{
    UNREFERENCED_PARAMETER(flags);
    /* The port closes first, because unregistering the filter waits for an open server port and
       the unload would hang. */
    FltCloseCommunicationPort(MSpy.ServerPort);
    MSpy.ServerPort = NULL;
    FltUnregisterFilter(MSpy.Filter);
    MSpy.Filter = NULL;
    MSpyUnregisterProcessNotify();
    MSpyUnregisterImageNotify();
    MSpyDeleteRecords();
    return STATUS_SUCCESS;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    RTL_OSVERSIONINFOW version = {.dwOSVersionInfoSize = sizeof(version)};
    NTSTATUS status;

    RtlZeroMemory(&MSpy, sizeof(MSpy));
    if (NT_SUCCESS(RtlGetVersion(&version)))
        MSpy.OsVersion = (version.dwMajorVersion << 8) | version.dwMinorVersion;
    /* OsVersion packs major and minor, so 6.2 is 0x0602. It stays 0 if the version query fails,
       which selects the older pool type. */
    if (MSpy.OsVersion >= MSPY_OS_WINDOWS_8) {
        MSpy.NonPagedPoolType = NonPagedPoolNx;
        MSpy.LookasideFlags = POOL_NX_ALLOCATION;
        MSpy.MappingPriority = NormalPagePriority | MdlMappingNoExecute;
    } else {
        MSpy.NonPagedPoolType = NonPagedPool;
        MSpy.LookasideFlags = 0;
        MSpy.MappingPriority = NormalPagePriority;
    }
    /* The defaults must precede ReadOptions, which takes them as its starting values. */
    MSpy.MaxRecords = MSPY_DEFAULT_MAX_RECORDS;
    MSpy.NameQueryMethod = FLT_FILE_NAME_QUERY_ALWAYS_ALLOW_CACHE_LOOKUP;
    MSpy.CaptureStacks = MSPY_CAPTURE_STACKS_ON;
    MSpy.ImageStart = driver->DriverStart;
    MSpy.ImageSize = driver->DriverSize;
    MSpyInitializeRecords();
    MSpyFindTransactionRoutines();
    ReadOptions(registryPath);
    MSpyFindProcessNameOffset();
    MSpyRegisterProcessNotify();
    MSpyRegisterImageNotify();

    status = FltRegisterFilter(driver, &Registration, &MSpy.Filter);
    if (!NT_SUCCESS(status)) {
        MSPY_TRACE("FltRegisterFilter", status);
        goto Exit;
    }
    status = MSpyCreatePort();
    if (!NT_SUCCESS(status))
        goto Exit;
    status = FltStartFiltering(MSpy.Filter);
    if (!NT_SUCCESS(status))
        MSPY_TRACE("FltStartFiltering", status);
Exit:
    if (!NT_SUCCESS(status)) {
        /* A jump to Exit can come before the port exists, and a failed registration leaves no
           filter, so both are tested. */
        if (MSpy.ServerPort)
            FltCloseCommunicationPort(MSpy.ServerPort);
        MSpy.ServerPort = NULL;
        if (MSpy.Filter)
            FltUnregisterFilter(MSpy.Filter);
        MSpy.Filter = NULL;
        /* The routine lives in this image, which goes away with the failure. */
        MSpyUnregisterProcessNotify();
        MSpyUnregisterImageNotify();
        MSpyDeleteRecords();
    }
    return status;
}
