// Linked into a test variant of the program only: the installation worker enables the
// driver-loading privilege just before it installs, and there it waits at a gate that
// a test holds closed, so that the test can act while the installation box is up.
#include <windows.h>

#include "app/install_gate.h"

extern "C" DWORD __real__Z15EnablePrivilegePKw(const wchar_t* name);

extern "C" DWORD __wrap__Z15EnablePrivilegePKw(const wchar_t* name)
{
    if (lstrcmpW(name, SE_LOAD_DRIVER_NAME) == 0) {
        HANDLE reached = OpenEventW(EVENT_MODIFY_STATE, FALSE, InstallReachedEventName);
        HANDLE gate = OpenEventW(SYNCHRONIZE, FALSE, InstallGateEventName);
        if (reached) {
            SetEvent(reached);
            CloseHandle(reached);
        }
        if (gate) {
            WaitForSingleObject(gate, 120000);
            CloseHandle(gate);
        }
    }
    return __real__Z15EnablePrivilegePKw(name);
}
