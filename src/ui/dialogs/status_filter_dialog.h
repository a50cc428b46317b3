// The status filter (dialog 135): which completion statuses are logged.
#pragma once
#include <windows.h>

// Modal; stores "StatusFilter" on OK. IDOK or IDCANCEL.
INT_PTR StatusFilterDialog(HWND owner);
