// The log list's column widths on screen and as kept: LogColumns and the settings hold
// widths in pixels at 96 DPI for the list's default font, so that a settings file
// moves between screens; the list shows them scaled by its window's DPI and by its
// font's character width against the default font's.
#pragma once
#include <windows.h>

// At the list's creation, with its default font.
void BeginColumnScale(HWND list);
// After the list's font changed.
void FollowListFont(HWND list);
int ColumnPixels(int storedWidth);
int ColumnStoredWidth(int pixels);
