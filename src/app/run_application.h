// Everything after the service decision: checks, settings and the start-up loop.
#pragma once
#include <windows.h>

// Runs the program on the calling thread, which will own the main window. Returns
// the process's exit code.
DWORD RunApplication(HINSTANCE instance);

// Name of the mutex that marks a running instance in every session and desktop.
constexpr const wchar_t* InstanceMutexName = L"Global\\VantrelGUIInstance";
// Who owns that mutex and may open it: administrators and the system, nobody else. A
// mutex of that name with another owner was made by somebody else.
constexpr const wchar_t* InstanceMutexAccess = L"O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)";
