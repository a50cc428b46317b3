// The row commands of a menu greyed while they would have no row to act on: Copy and
// Delete without a selected row, the process, path and highlight commands without a
// focused row. (A greyed item's accelerator sends nothing either.)
#pragma once
#include <windows.h>

void GreyRowCommands(HMENU menu, HWND list);
// Whether `command` has a row to act on in `list` now; true for a command that needs no
// row. What the menus' items and the toolbar's buttons show.
bool RowCommandAvailable(UINT command, HWND list);
