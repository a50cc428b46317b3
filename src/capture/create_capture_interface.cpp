/*
 * Finds out which drivers the system offers and builds the chosen back-end by placement new on
 * zeroed process-heap memory. CreateCaptureInterface reads AvailableDrivers without computing it,
 * so that value must be filled in beforehand. Objects made here have to end in
 * DestroyCaptureInterface, which undoes both steps.
 */
#include "capture/create_capture_interface.h"

#include <cwchar>
#include <new>

#include "config/startup_state.h"
#include "base/heap.h"
#include "base/resource_string.h"
#include "capture/ftrace_interface.h"
#include "capture/mspy_interface.h"
#include "capture/optional_functions.h"
#include "capture/vant_interface.h"
#include "drivers/driver_service.h"

namespace {

constexpr uint32_t StringNoFilterManager = 99;
constexpr uint32_t StringNoFileTrace = 134;

void DefaultNotice(uint32_t stringId)
{
    wchar_t message[1024];
    CopyResourceText(stringId, message, 1024);
    MessageBoxW(nullptr, message, L"Vantrel", MB_OK | MB_ICONWARNING);
}

}  // namespace

TStringNotice ShowCaptureNotice = DefaultNotice;

uint32_t DetermineAvailableDrivers()
{
    uint32_t available = AvailableLegacy;
    if (!Optional.FilterLoad)
        return available;
    if (IsServiceRunning(L"Fltmgr"))
        available |= AvailableMinifilter;
    if (ServiceExists(L"FileTrace"))
        available |= AvailableFileTrace;
    return available;
}

TXSpyInterface* CreateCaptureInterface(uint32_t* choice)
{
    // Any other value means the legacy driver but stays as the user left it: only a
    // fallback from a driver this system cannot run changes the choice.
    if (*choice == DriverMinifilter && !(AvailableDrivers & AvailableMinifilter)) {
        // With *choice at 2 and AvailableDrivers at 0x5, string 99 is shown, *choice becomes 1 and
        // the tests below fall through to TVantInterface.
        ShowCaptureNotice(StringNoFilterManager);
        *choice = DriverLegacy;
    } else if (*choice == DriverFileTrace && !(AvailableDrivers & AvailableFileTrace)) {
        ShowCaptureNotice(StringNoFileTrace);
        *choice = DriverLegacy;
    }
    if (*choice == DriverMinifilter) {
        void* block = HeapAllocZero(sizeof(TMSpyInterface));
        // Placement new does not check its address, so a failed allocation must be caught before
        // the constructor runs.
        return block ? new (block) TMSpyInterface : nullptr;
    }
    if (*choice == DriverFileTrace) {
        void* block = HeapAllocZero(sizeof(TFTraceInterface));
        return block ? new (block) TFTraceInterface : nullptr;
    }
    void* block = HeapAllocZero(sizeof(TVantInterface));
    return block ? new (block) TVantInterface : nullptr;
}

void DestroyCaptureInterface(TXSpyInterface* capture)
{
    if (!capture)
        return;
    // The destructor is virtual, so this reaches the derived class; delete would not fit a block
    // that came from HeapAllocZero.
    capture->~TXSpyInterface();
    HeapRelease(capture);
}
