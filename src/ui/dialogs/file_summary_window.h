// "File summary": one line per path (or folder) of the rows in view, with its opens,
// reads, writes, other requests, failures, bytes moved, durations and times.
#pragma once
#include <windows.h>

#include "ui/dialogs/summary_source.h"

HWND CreateFileSummaryWindow(const TSummarySource& source);
