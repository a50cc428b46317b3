/*
 * Matches the active back-end by its service name, ignoring case, and gives it out only while its
 * handle is usable.
 */
#include "capture/active_driver.h"

#include <cwchar>

TXSpyInterface* ConnectedDriver(const wchar_t* serviceName)
{
    TXSpyInterface* capture = CaptureInterface;
    if (!capture || !capture->ServiceName || _wcsicmp(capture->ServiceName, serviceName) != 0)
        return nullptr;
    if (!capture->Handle || capture->Handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return capture;
}
