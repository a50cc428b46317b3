/* What is under way in the driver, and stopping it. A legacy filter stays loaded until
 * the system restarts: the product registers no unload routine. The test build is
 * stopped between tests, and then waits until nothing is in flight. (A driver that
 * unloads would set its completion routines with IoSetCompletionRoutineEx, which keeps
 * the image loaded until the routine has returned; Wine's is a stub that ends the
 * driver host, so the test build leaves the few instructions after a completion
 * routine's last count uncovered.) */
#include "vant.h"

_IRQL_requires_max_(PASSIVE_LEVEL)
void VantInitializeInFlight(void)
{
    Vant.InFlight = 0;
    Vant.Stopping = FALSE;
    KeInitializeEvent(&Vant.Drained, NotificationEvent, FALSE);
}

_IRQL_requires_max_(DISPATCH_LEVEL)
void VantEnterOperation(void)
{
    InterlockedIncrement(&Vant.InFlight);
}

_IRQL_requires_max_(DISPATCH_LEVEL)
void VantLeaveOperation(void)
{
    if (InterlockedDecrement(&Vant.InFlight) == 0 && Vant.Stopping)
        KeSetEvent(&Vant.Drained, IO_NO_INCREMENT, FALSE);
}

#ifdef VANT_WINE_SEAMS

/* Waits until nothing is in flight; the count may rise again while requests already
 * past the detached devices come back. */
_IRQL_requires_(PASSIVE_LEVEL)
static void WaitUntilDrained(void)
{
    InterlockedExchange(&Vant.Stopping, TRUE);
    while (Vant.InFlight != 0) {
        LARGE_INTEGER interval;
        interval.QuadPart = -10 * 10000LL; /* 10 ms: a check when a wake-up was missed */
        KeWaitForSingleObject(&Vant.Drained, Executive, KernelMode, FALSE, &interval);
        KeClearEvent(&Vant.Drained);
    }
}

static DRIVER_UNLOAD DriverUnload;

_Function_class_(DRIVER_UNLOAD)
_IRQL_requires_(PASSIVE_LEVEL)
static VOID DriverUnload(_In_ PDRIVER_OBJECT driver)
{
    UNREFERENCED_PARAMETER(driver);
    /* Nothing new is called: no notification, no request on a detached device; the
     * control device's link goes first. */
    VantStopTransactions();
    VantStopFollowingFileSystems();
    VantStopProcessNotifications();
    VantDetachAll();
    VantDeleteControlDevice();
    WaitUntilDrained();
    VantDeleteDetached();
    VantDeleteNames();
    VantDeleteRecords();
}

_IRQL_requires_max_(PASSIVE_LEVEL)
void VantRegisterUnload(_In_ PDRIVER_OBJECT driver)
{
    driver->DriverUnload = DriverUnload;
}

#else

_IRQL_requires_max_(PASSIVE_LEVEL)
void VantRegisterUnload(_In_ PDRIVER_OBJECT driver)
{
    UNREFERENCED_PARAMETER(driver);
}

#endif
