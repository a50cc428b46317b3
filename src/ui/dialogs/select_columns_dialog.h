// The column selection (dialog 112): which log columns are shown.
#pragma once
#include <windows.h>
#include <cstdint>

// The column set of a first start: #, Time sent, Dur., Process, Request, FsContext,
// Path, Status and More info.
constexpr uint32_t DefaultVisibleColumns = 0x7130F;

// Modal; stores "Columns" on OK, which the caller then applies to the log list.
// IDOK or IDCANCEL.
INT_PTR SelectColumnsDialog(HWND owner);
