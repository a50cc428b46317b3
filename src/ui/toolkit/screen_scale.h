// Sizes given in pixels at 96 DPI (column widths of the tables, saved widths), turned
// into the pixels of the screen a window is on, and back.
#pragma once
#include <windows.h>

// The window's DPI: GetDpiForWindow where the system has it, else the screen's
// LOGPIXELSX; 96 when neither answers.
int WindowDpi(HWND window);
// The average width of a character of `font` (null: the system font), in pixels.
int AverageCharWidth(HWND window, HFONT font);

// `width` at 96 DPI and the reference font, at `dpi` with a font whose characters are
// `average` wide where the reference font's are `referenceAverage` (the list's own font
// against the default one). Negative and zero widths stay as they are.
int ScaleWidth(int width, int dpi, int average, int referenceAverage);
// The inverse: screen pixels back to 96-DPI units of the reference font.
int UnscaleWidth(int pixels, int dpi, int average, int referenceAverage);
