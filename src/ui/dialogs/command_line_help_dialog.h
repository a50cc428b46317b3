// Dialog 131 "Vantrel command line switches": the built-in help text of the switches.
#pragma once
#include <windows.h>

// Shows the help modally over `owner` (the main window or the service dialog).
void ShowCommandLineHelpDialog(HWND owner);
