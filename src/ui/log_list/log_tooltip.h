// The log list's cell tooltip: shown after the cursor has rested over a cell for a
// tick of the list's 1000 ms timer, with a detailed text where the main window has one.
#pragma once
#include <windows.h>
#include <commctrl.h>

void CreateLogToolTip(HWND list);
void StartLogToolTipTimer(HWND list);
void DestroyLogToolTip(HWND list);
void OnLogToolTipTimer(HWND list);
void OnLogListMouseMove(HWND list);
void OnLogListWheel(HWND list);
void HideLogToolTip();
// The list's handling of the tip's question for its text (TTN_GETDISPINFOW, which
// comes to the list, the tool's window); false for any other notification.
bool OnLogToolTipNotify(HWND list, NMHDR* header);

// The main window's answer to WMU_GET_CELL_TIP: replaces the text of `cell` (row,
// column, buffer and capacity, the row's entry as item data) by a detailed one.
// False when the cell has no detailed text.
bool GetCellToolTipText(LVITEMW* cell);
