// Column widths made to fit what the columns hold.
#pragma once
#include <windows.h>

// A first start (no saved widths): Time sent, Process, Request, Status and Path as wide
// as their usual texts, and what the window has left over shared by Path and More info.
void FitColumnsToUsualContent(HWND list);
// A double click on a header divider: the column as wide as its widest cell on
// screen (or its title).
void FitColumnToVisibleCells(HWND list, int column);
