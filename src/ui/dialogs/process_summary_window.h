// "Process summary": one line per process id of the rows in view, with its requests
// by kind, bytes moved, failures, total duration and times.
#pragma once
#include <windows.h>

#include "ui/dialogs/summary_source.h"

HWND CreateProcessSummaryWindow(const TSummarySource& source);
