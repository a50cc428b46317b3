// Token privileges the program needs (loading drivers, debugging, shutting down).
#pragma once
#include <windows.h>

// Enables the privilege in the process token: 0, 1300 (ERROR_NOT_ALL_ASSIGNED) when
// the account lacks it, or the error that stopped it.
DWORD EnablePrivilege(const wchar_t* name);
