/* Driver entry and unload of the legacy filter driver. */
#include "vant.h"

VANT_GLOBALS Vant;

DRIVER_INITIALIZE DriverEntry;

static void DeleteControlDevice(void)
{
    UNICODE_STRING link = RTL_CONSTANT_STRING(L"\\DosDevices\\Vantrel");
    if (Vant.LinkCreated)
        IoDeleteSymbolicLink(&link);
    Vant.LinkCreated = FALSE;
    if (Vant.ControlDevice)
        IoDeleteDevice(Vant.ControlDevice);
    Vant.ControlDevice = NULL;
}

static NTSTATUS CreateControlDevice(PDRIVER_OBJECT driver)
{
    UNICODE_STRING name = RTL_CONSTANT_STRING(L"\\FileSystem\\Filters\\Vantrel");
    UNICODE_STRING fallback = RTL_CONSTANT_STRING(L"\\FileSystem\\VantrelCDO");
    UNICODE_STRING link = RTL_CONSTANT_STRING(L"\\DosDevices\\Vantrel");
    NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_DISK_FILE_SYSTEM, FILE_DEVICE_SECURE_OPEN, FALSE,
                                     &Vant.ControlDevice);
    if (status == STATUS_OBJECT_PATH_NOT_FOUND) {
        /* Systems before XP have no filters directory. */
        status = IoCreateDevice(driver, 0, &fallback, FILE_DEVICE_DISK_FILE_SYSTEM, FILE_DEVICE_SECURE_OPEN, FALSE,
                                &Vant.ControlDevice);
        name = fallback;
    }
    if (!NT_SUCCESS(status))
        return status;
    status = IoCreateSymbolicLink(&link, &name);
    if (!NT_SUCCESS(status)) {
        IoDeleteSymbolicLink(&link);
        status = IoCreateSymbolicLink(&link, &name);
    }
    if (!NT_SUCCESS(status)) {
        DeleteControlDevice();
        return status;
    }
    Vant.LinkCreated = TRUE;
    Vant.ControlDevice->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

static VOID DriverUnload(PDRIVER_OBJECT driver)
{
    UNREFERENCED_PARAMETER(driver);
    VantDetachAll();
    DeleteControlDevice();
    VantDeleteRecords();
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    RTL_OSVERSIONINFOW version = {.dwOSVersionInfoSize = sizeof(version)};
    NTSTATUS status;

    RtlZeroMemory(&Vant, sizeof(Vant));
    Vant.DriverObject = driver;
    if (NT_SUCCESS(RtlGetVersion(&version)))
        Vant.OsVersion = (version.dwMajorVersion << 8) | version.dwMinorVersion;
    VantReadOptions(registryPath, &Vant.Options);
    Vant.NewVolumesSwitch = (LONG)Vant.Options.LogNewVolumes;
    Vant.ControlDevicesSwitch = VANT_SWITCH_OFF;

    status = CreateControlDevice(driver);
    if (!NT_SUCCESS(status))
        return status;

    for (ULONG major = 0; major <= IRP_MJ_MAXIMUM_FUNCTION; ++major)
        driver->MajorFunction[major] = VantDispatch;
    driver->FastIoDispatch = &VantFastIoDispatch;

    status = VantRegisterFilterCallbacks(driver);
    if (!NT_SUCCESS(status)) {
        DeleteControlDevice();
        return status;
    }
    VantInitializeRecords();
    VantInitializeDeviceList();
    driver->DriverUnload = DriverUnload;
    return STATUS_SUCCESS;
}
