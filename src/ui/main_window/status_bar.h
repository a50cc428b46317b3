// The main window's status bar: capture on or off, rows held and shown, the active
// filters (their full list as the part's tooltip), records lost by the driver or
// dropped by the program, the driver in use, a paused auto scroll, and the name of an
// opened log file. Updated at every drain tick; a part's text is set only when it
// changed, so a tick costs a few comparisons. Shown or hidden by "StatusBar".
#pragma once
#include "ui/main_window/main_window_data.h"

// The status bar's parts, in order.
enum TStatusPart : int {
    StatusCapture, StatusRows, StatusFilters, StatusLost, StatusDriver, StatusAutoScroll, StatusFile,
    StatusPartCount
};

void CreateStatusBar(TMainWindowData* data);
void UpdateStatusBar(TMainWindowData* data);
// The height the status bar takes off the client area (0 when hidden).
int StatusBarHeight(const TMainWindowData* data);
// WM_SIZE: the bar along the bottom, its parts and its tooltip's place.
void PlaceStatusBar(TMainWindowData* data);
// The Status bar command: shows or hides it, saved in "StatusBar".
void ToggleStatusBar(TMainWindowData* data);
