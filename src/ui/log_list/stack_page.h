// The Stack page of a row's properties window: the request's frames, one a line, and
// the module of the selected frame with its path and version; Copy puts the lines on
// the clipboard.
#pragma once
#include <windows.h>

#include "base/text_buffer.h"
#include "log/log_entry.h"

INT_PTR CALLBACK StackPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// Shows the frames of `entry` (none for null).
void ShowStackPage(HWND page, const TLogEntry* entry);
// Lays the page's controls out over `width` × `height` pixels.
void FitStackPage(HWND page, int width, int height);
// The page's lines as text, as Copy gives them.
void AppendStackPageText(HWND page, TTextBuffer& text);
