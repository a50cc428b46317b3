// The main window's toolbar under the menu: the commands used most as buttons. Capture
// events and Auto scroll stay pressed while they are on, Highlight (a drop-down of the
// Highlight items) is greyed while it has nothing to act on, and each button's tooltip
// names its command and key as the menu and the accelerator table give them. Its images
// come in 16 and 24 pixels; the window's DPI picks one. Shown or hidden by "Toolbar".
#pragma once
#include "ui/main_window/main_window_data.h"

void CreateToolbar(TMainWindowData* data);
// WM_DESTROY: the image lists, which the toolbar does not own.
void DestroyToolbarImages(TMainWindowData* data);
// The buttons' pressed and greyed looks from the commands' states; a button is touched
// only when its look changes.
void UpdateToolbar(TMainWindowData* data);
// The height the toolbar takes off the top of the client area (0 when hidden).
int ToolbarHeight(const TMainWindowData* data);
// WM_SIZE: the toolbar along the top.
void PlaceToolbar(TMainWindowData* data);
// The Toolbar command: shows or hides it, saved in "Toolbar".
void ToggleToolbar(TMainWindowData* data);
// WM_NOTIFY from the toolbar or its tooltip (the tip texts, the Highlight drop-down):
// true when it was one of theirs, with the result in `result`.
bool OnToolbarNotify(TMainWindowData* data, NMHDR* header, LRESULT* result);
// The images' size in pixels for a window at `dpi`.
int ToolbarImageSize(int dpi);
