// Choosing and creating the active capture interface.
#pragma once
#include <cstdint>

#include "capture/capture_interface.h"

// Driver choices ("FilterType") and availability bits.
constexpr uint32_t DriverLegacy = 1;
constexpr uint32_t DriverMinifilter = 2;
constexpr uint32_t DriverFileTrace = 3;
constexpr uint32_t AvailableLegacy = 0x1;

// The driver a "FilterType" value runs: any value but 2 and 3 runs the legacy filter,
// and is shown and compared as that choice (the stored value stays as it is).
constexpr uint32_t DriverOfFilterType(int32_t filterType)
{
    return filterType == static_cast<int32_t>(DriverMinifilter) || filterType == static_cast<int32_t>(DriverFileTrace)
               ? static_cast<uint32_t>(filterType)
               : DriverLegacy;
}
constexpr uint32_t AvailableMinifilter = 0x2;
constexpr uint32_t AvailableFileTrace = 0x4;

// Which drivers this system can run: the legacy filter always; the minifilter when
// the filter manager runs and FltLib's FilterLoad exists; FileTrace when its service
// exists and FilterLoad exists. Needs LoadOptionalFunctions first.
uint32_t DetermineAvailableDrivers();

// Shows a string-table text to the user. The user interface installs its message
// box; the default is a plain warning box.
using TStringNotice = void (*)(uint32_t stringId);
extern TStringNotice ShowCaptureNotice;

// Creates the back-end for *choice (1 legacy, 2 minifilter, 3 FileTrace; anything
// else counts as 1 and is left as it is) on the process heap. A choice that
// AvailableDrivers does not offer is explained and becomes 1 in *choice. Null when
// out of memory.
TXSpyInterface* CreateCaptureInterface(uint32_t* choice);
void DestroyCaptureInterface(TXSpyInterface* capture);
