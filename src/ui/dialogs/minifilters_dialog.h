// Dialog 130, "Minifilters": the filter manager's volumes and the minifilter instances
// attached to the one the user selects, through FltLib.
#pragma once
#include <windows.h>

// Runs the dialog. Without the filter manager (no minifilter back-end on this system)
// an error box says so and no dialog opens.
void ShowMinifilters(HWND owner);
