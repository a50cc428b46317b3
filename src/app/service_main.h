// Running as the program's own Windows service: the dispatcher, its main function and
// control handler, and the move to the Winlogon desktop.
#pragma once
#include <windows.h>

// Hands the calling thread to the service control dispatcher. 0 when the dispatcher
// returned normally, else the system's error (for example when the process was not
// started by the service manager).
DWORD RunServiceDispatcher();

// Moves the process to "Winsta0" and the thread to its "Winlogon" desktop; failures
// leave both where they are.
void SwitchToWinlogonDesktop();
