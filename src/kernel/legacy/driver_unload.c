/* Stopping the driver. */
#include "vant.h"

static DRIVER_UNLOAD DriverUnload;

_Function_class_(DRIVER_UNLOAD)
_IRQL_requires_(PASSIVE_LEVEL)
static VOID DriverUnload(_In_ PDRIVER_OBJECT driver)
{
    UNREFERENCED_PARAMETER(driver);
    VantDetachAll();
    VantDeleteControlDevice();
    VantDeleteRecords();
}

_IRQL_requires_max_(PASSIVE_LEVEL)
void VantRegisterUnload(_In_ PDRIVER_OBJECT driver)
{
    driver->DriverUnload = DriverUnload;
}
