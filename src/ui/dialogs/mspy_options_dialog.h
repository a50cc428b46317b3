// Dialog 129, "MSpy driver options": the minifilter's record allowance and the way it
// asks for file names, kept in its service key.
#pragma once
#include <windows.h>
#include <cstdint>

// Runs the dialog; IDOK once the options were stored (and sent to the running
// minifilter), IDCANCEL otherwise.
INT_PTR ShowMSpyOptions(HWND owner);

// The string that describes a name query method (0x100 to 0x400), 108 (a blank) for
// any other value.
uint32_t NameQueryDescription(uint32_t method);
