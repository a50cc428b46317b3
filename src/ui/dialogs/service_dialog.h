// Dialog 132, "Configure Vantrel as service": creates, changes and deletes the
// program's own service (OwnServiceName).
#pragma once
#include <windows.h>

// Modal. IDOK when the service was set or deleted, IDCANCEL otherwise.
INT_PTR ShowServiceDialog(HWND owner);

// The command line of a service's binary path: what follows the executable (after
// the closing quote when the path begins with one, otherwise after the first blank),
// leading blanks skipped; empty when nothing follows.
const wchar_t* ServiceCommandLine(const wchar_t* binaryPath);
