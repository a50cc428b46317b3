// "Activity over time": a chart of the requests of the rows in view per time slice,
// stacked by kind (reads, writes, creates, other, failures), the slice chosen to fit
// the window. Hovering shows a slice's counts, a click selects its first row in the
// log, dragging across slices shows only that time in the log.
#pragma once
#include <windows.h>

#include "log/activity_slices.h"
#include "ui/dialogs/summary_source.h"

constexpr UINT_PTR ActivityTimerId = 0x4802;
// The narrowest slice drawn, in pixels at 96 DPI.
constexpr int MinSlicePixels = 4;

HWND CreateActivityWindow(const TSummarySource& source);
// Counts what the rows gained since the last tick at once (the timer's work).
void RefreshActivityWindow(HWND window);
void SaveActivityWindowPlace(HWND window);

// For tests: the slices behind a window, and the slice under a point of the chart's
// client area (SIZE_MAX for none).
const TActivitySlices* SlicesOfWindow(HWND window);
size_t ActivitySliceAt(HWND window, POINT chartPoint);
// The chart's point at the middle of a slice's bottom.
POINT ActivitySlicePoint(HWND window, size_t slice);
