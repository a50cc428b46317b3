// Small helpers shared by the dialogs.
#pragma once
#include <windows.h>

void SetDialogIcon(HWND window, int iconId);
// Gives a control a bold copy of the dialog's font (of `height` when not 0): 0, 2 when
// the control does not exist, or the error of creating the font.
DWORD SetBoldFont(HWND dialog, int controlId, int height);
// Moves the window to the centre of the screen, without resizing or activating it.
void CenterWindow(HWND window);
// The frame's thickness on each side: the distances between window and client area.
RECT GetFrameSizes(HWND window);
void ScreenToClientRect(HWND window, RECT& rect);
void ClientToScreenRect(HWND window, RECT& rect);
// True for WM_COMMAND, with its notification code and control number.
bool DecodeCommand(UINT message, WPARAM wParam, UINT* notification, UINT* controlId);
// The auto radio buttons from `firstId` up to the next WS_GROUP sibling: the index of
// the first checked one, -1 when none is checked.
int GetCheckedRadio(HWND dialog, int firstId);
void CheckRadio(HWND dialog, int firstId, int index);
// EnableWindow on each listed control; the list ends with 0. Returns their number.
int EnableDlgItems(HWND dialog, BOOL enable, ...);
// Fills combo and list boxes from the dialog-initialisation resource `name`.
void FillFromDlgInit(HWND dialog, const wchar_t* name);
