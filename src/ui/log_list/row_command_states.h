// The row commands of a menu greyed while they would have no row to act on: Copy and
// Delete without a selected row, the process, path and highlight commands without a
// focused row. (A greyed item's accelerator sends nothing either.)
#pragma once
#include <windows.h>

void GreyRowCommands(HMENU menu, HWND list);
