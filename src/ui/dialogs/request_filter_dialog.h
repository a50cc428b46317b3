// The request filter (dialog 128): which request codes and kinds are logged.
#pragma once
#include <windows.h>

// Modal. The pages shown follow "FilterType"; each page that was shown stores its
// mask on OK, and the include switches are stored too. IDOK or IDCANCEL.
INT_PTR RequestFilterDialog(HWND owner);
