// "Count by value": for a chosen log column, each distinct value of the rows in view
// with its count and share, most frequent first.
#pragma once
#include <windows.h>

#include "ui/dialogs/summary_source.h"

HWND CreateCountByValueWindow(const TSummarySource& source);
