// Dialog 124 "Choose driver": which filter driver the next turn of start-up uses.
#pragma once
#include <windows.h>

// IDOK or IDCANCEL. OK stores the chosen driver in "FilterType" (0 when none is
// checked); when it differs from the driver before, the user is asked whether to
// restart now, and Yes sets RestartRequested. No keeps the choice for the next start.
INT_PTR ShowChooseDriverDialog(HWND owner);
