// The active back-end, asked for by the driver it speaks to.
#pragma once
#include "capture/capture_interface.h"

// The active capture interface when its driver's service is `serviceName` ("Vant",
// "MSpy") and it is connected; null otherwise. The option dialogs send a driver's
// options only to that driver: another driver's counts mean other things.
TXSpyInterface* ConnectedDriver(const wchar_t* serviceName);
