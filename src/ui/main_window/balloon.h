// The main window's balloon: a tracking tooltip at the client area's bottom-left
// corner for notices, hidden again after five seconds.
#pragma once
#include <windows.h>

#include "ui/main_window/main_window_data.h"

void CreateBalloon(TMainWindowData* data);
// `title` and `text` are string-table numbers (0x10000 or less) or text addresses.
void ShowBalloon(HWND window, UINT_PTR title, UINT_PTR text);
// Moves a shown balloon to the client area's bottom-left corner again.
void PlaceBalloon(TMainWindowData* data);
// The active-filters notice (WMU_SHOW_FILTER_NOTICE).
void ShowFilterNotice(TMainWindowData* data);

inline UINT_PTR BalloonText(const wchar_t* text)
{
    return reinterpret_cast<UINT_PTR>(text);
}
