// Dialog 131 "Vantrel command line switches": the built-in help text of the switches.
#pragma once
#include <windows.h>
#include <cstdint>

// Shows the help modally over `owner` (the main window or the service dialog).
void ShowCommandLineHelpDialog(HWND owner);
// The same window with another text of type "RT_HELP_TEXT" (in `codePage`) and the
// caption string `captionId`: the user guide.
void ShowHelpTextDialog(HWND owner, uint32_t textId, UINT codePage, uint32_t captionId);
