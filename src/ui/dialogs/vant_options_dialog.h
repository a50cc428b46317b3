// Dialog 120, "Vantrel driver options": the legacy driver's start type, allowances
// and attach mode, kept in its service key.
#pragma once
#include <windows.h>

// Runs the dialog; IDOK once the options were stored (and sent to the running legacy
// driver), IDCANCEL otherwise.
INT_PTR ShowVantOptions(HWND owner);
