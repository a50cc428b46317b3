// The driver-signing check of start-up and its dialog "Unsigned drivers are not allowed".
#pragma once
#include <windows.h>

// Decides whether start-up goes on: true on systems before Vista and when the current
// boot allows test-signed drivers; otherwise the user chooses in dialog 134 (which may
// set "FilterType" to FileTrace). False ends the program.
bool CheckDriverSigning();

// Dialog 134 itself: IDOK to go on, 0 to end the program.
INT_PTR ShowUnsignedDriversDialog();
