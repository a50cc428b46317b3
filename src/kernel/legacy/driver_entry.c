/* Driver entry of the legacy filter driver. */
#include "vant.h"

#include "kernel_seam.h"
#include "trace.h"

VANT_GLOBALS Vant;

DRIVER_INITIALIZE DriverEntry;

#define CONTROL_DEVICE_NAME L"\\FileSystem\\Filters\\Vantrel"
#define CONTROL_DEVICE_FALLBACK_NAME L"\\FileSystem\\VantrelCDO"
#define CONTROL_LINK_NAME L"\\DosDevices\\Vantrel"

/* A failed entry has run no request through a filter device: they go at once. */
_IRQL_requires_(PASSIVE_LEVEL)
static void DetachAll(void)
{
    VANT_FILTER_EXTENSION* extension;
    while ((extension = VantDetachNext()) != NULL)
        VantDeleteFilter(extension->Self);
}

_IRQL_requires_max_(PASSIVE_LEVEL)
static void DeleteControlDevice(void)
{
    UNICODE_STRING link = RTL_CONSTANT_STRING(CONTROL_LINK_NAME);
    if (Vant.LinkCreated)
        IoDeleteSymbolicLink(&link);
    Vant.LinkCreated = FALSE;
    if (Vant.ControlDevice)
        IoDeleteDevice(Vant.ControlDevice);
    Vant.ControlDevice = NULL;
}

/* The control device, named but not yet openable (still initialising) and closed to
 * everyone but the system and the administrators. */
_IRQL_requires_max_(PASSIVE_LEVEL)
static NTSTATUS CreateControlDevice(_In_ PDRIVER_OBJECT driver, _Out_ UNICODE_STRING* name)
{
    NTSTATUS status;
    RtlInitUnicodeString(name, CONTROL_DEVICE_NAME);
    status = IoCreateDevice(driver, 0, name, FILE_DEVICE_DISK_FILE_SYSTEM, FILE_DEVICE_SECURE_OPEN, FALSE,
                            &Vant.ControlDevice);
    if (status == STATUS_OBJECT_PATH_NOT_FOUND) {
        /* Systems before XP have no filters directory. */
        RtlInitUnicodeString(name, CONTROL_DEVICE_FALLBACK_NAME);
        status = IoCreateDevice(driver, 0, name, FILE_DEVICE_DISK_FILE_SYSTEM, FILE_DEVICE_SECURE_OPEN, FALSE,
                                &Vant.ControlDevice);
    }
    if (!NT_SUCCESS(status)) {
        VantTraceFailure("IoCreateDevice", status);
        Vant.ControlDevice = NULL;
        goto Exit;
    }
    status = VantRestrictDeviceAccess(Vant.ControlDevice);
Exit:
    return status;
}

_IRQL_requires_max_(PASSIVE_LEVEL)
static NTSTATUS CreateControlLink(_In_ UNICODE_STRING* name)
{
    UNICODE_STRING link = RTL_CONSTANT_STRING(CONTROL_LINK_NAME);
    NTSTATUS status = IoCreateSymbolicLink(&link, name);
    if (!NT_SUCCESS(status)) {
        /* A link left behind by an earlier instance. */
        IoDeleteSymbolicLink(&link);
        status = IoCreateSymbolicLink(&link, name);
    }
    if (NT_SUCCESS(status))
        Vant.LinkCreated = TRUE;
    else
        VantTraceFailure("IoCreateSymbolicLink", status);
    return status;
}

_Function_class_(DRIVER_INITIALIZE)
_IRQL_requires_(PASSIVE_LEVEL)
NTSTATUS DriverEntry(_In_ PDRIVER_OBJECT driver, _In_ PUNICODE_STRING registryPath)
{
    RTL_OSVERSIONINFOW version = {.dwOSVersionInfoSize = sizeof(version)};
    UNICODE_STRING controlName;
    BOOLEAN recordsReady = FALSE;
    NTSTATUS status;

    RtlZeroMemory(&Vant, sizeof(Vant));
    Vant.DriverObject = driver;
    if (NT_SUCCESS(RtlGetVersion(&version)))
        Vant.OsVersion = (version.dwMajorVersion << 8) | version.dwMinorVersion;
    if (Vant.OsVersion >= VANT_OS_WINDOWS_8) {
        Vant.NonPagedPoolType = NonPagedPoolNx;
        Vant.LookasideFlags = POOL_NX_ALLOCATION;
        Vant.MappingPriority = HighPagePriority | MdlMappingNoExecute;
    } else {
        Vant.NonPagedPoolType = NonPagedPool;
        Vant.LookasideFlags = 0;
        Vant.MappingPriority = HighPagePriority;
    }
    VantReadOptions(registryPath, &Vant.Options);
    VantDebugFlags = Vant.Options.DebugFlags;
    /* Without a kernel debugger a breakpoint would stop the system. */
    if ((VantDebugFlags & VANT_DEBUG_BREAK_AT_ENTRY) && KD_DEBUGGER_ENABLED && !KD_DEBUGGER_NOT_PRESENT)
        DbgBreakPoint();
    Vant.NewVolumesSwitch = (LONG)Vant.Options.LogNewVolumes;
    Vant.ControlDevicesSwitch = VANT_SWITCH_OFF;
    Vant.CaptureStacks = Vant.Options.CaptureStacks ? VANT_SWITCH_ON : VANT_SWITCH_OFF;

    /* Everything a request may touch exists before the first request can come. */
    VantInitializeInFlight();
    VantInitializeSeams();
    VantInitializeRecords();
    VantInitializeNames();
    recordsReady = TRUE;
    VantInitializeDeviceList();
    for (ULONG major = 0; major <= IRP_MJ_MAXIMUM_FUNCTION; ++major)
        driver->MajorFunction[major] = VantDispatch;
    driver->FastIoDispatch = &VantFastIoDispatch;

    status = CreateControlDevice(driver, &controlName);
    if (!NT_SUCCESS(status))
        goto Exit;
    status = VantRegisterFilterCallbacks(driver);
    if (!NT_SUCCESS(status)) {
        VantTraceFailure("FsRtlRegisterFileSystemFilterCallbacks", status);
        goto Exit;
    }
    VantRegisterUnload(driver);
    if (Vant.OsVersion >= VANT_OS_WINDOWS_VISTA) {
        status = VantStartTransactions();
        if (!NT_SUCCESS(status))
            goto Exit;
    }
    status = CreateControlLink(&controlName);
    if (!NT_SUCCESS(status))
        goto Exit;
    VantStartProcessNotifications();
    VantStartModuleNotifications();
    /* Last of all, once nothing else can fail: from the first attachment on, requests
     * pass through our devices with our completion routines, and the entry must not
     * fail and delete them. The registration itself fails before it attaches anything. */
    if (Vant.Options.AttachMode == VANT_ATTACH_AUTOMATIC) {
        status = VantStartFollowingFileSystems();
        if (!NT_SUCCESS(status))
            goto Exit;
    }
    /* Exposed last: the device may be opened. */
    Vant.ControlDevice->Flags &= ~DO_DEVICE_INITIALIZING;
Exit:
    if (!NT_SUCCESS(status)) {
        /* Nothing may call into the image once the entry has failed. */
        driver->DriverUnload = NULL;
        VantStopTransactions();
        VantStopFollowingFileSystems();
        VantStopProcessNotifications();
        VantStopModuleNotifications();
        DetachAll();
        DeleteControlDevice();
        if (recordsReady) {
            VantDeleteNames();
            VantDeleteRecords();
        }
    }
    return status;
}

/* The test build is stopped between tests; the product stays loaded until restart. */
_IRQL_requires_max_(PASSIVE_LEVEL)
void VantDeleteControlDevice(void)
{
    DeleteControlDevice();
}
