// The log order (dialog 122): rows by request call or by request completion.
#pragma once
#include <windows.h>

// Modal; stores "SortOrder" (0 call, 1 completion) on OK. IDOK or IDCANCEL.
INT_PTR LogOrderDialog(HWND owner);
