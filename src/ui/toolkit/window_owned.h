// GDI objects and icons owned by a window: freed when the window is destroyed, so that
// a dialog opened again and again does not leave a font or an icon behind each time.
#pragma once
#include <windows.h>

// Gives `font` (any GDI object) to `window`: deleted at the window's WM_NCDESTROY, after
// its child controls, which may still hold it, are gone. False when it could not be
// tied (the caller keeps it).
bool DeleteWithWindow(HWND window, HGDIOBJ font);
// The same for an icon the program made (LoadImage without LR_SHARED).
bool DestroyIconWithWindow(HWND window, HICON icon);
// Gives `window` (a control) a font it then owns, and frees the font it owned before;
// the font is freed at once when the window no longer exists.
void SetOwnedFont(HWND window, HFONT font, bool redraw);
// Frees at once an object given to `window` earlier, when it was one; anything else
// (a stock font, an object of another owner) is left alone.
void FreeWindowOwned(HWND window, HANDLE object);
