// Dialog 119, "Driver statistics": a modeless tool window that shows the active
// driver's counters once a second.
#pragma once
#include <windows.h>
#include <cstddef>

#include "capture/capture_interface.h"

constexpr UINT_PTR StatisticsTimerId = 5379;

// Creates the window hidden, owned by `mainWindow`, which it asks to hide it (command
// 40028) when the user closes it. It lives until the main window is destroyed.
HWND CreateStatisticsWindow(HWND mainWindow);

// The hit ratio's text: hits / lookups × 100 as "%8.2f%%", 0 without lookups.
void FormatHitRatio(uint32_t lookups, uint32_t hits, wchar_t* text, size_t capacity);
