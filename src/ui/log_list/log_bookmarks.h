// Bookmarks on log rows: a mark the user puts on rows to come back to them. The mark
// lives in the row's entry, so it stays through filtering and goes into the log file.
#pragma once
#include <windows.h>

// Ctrl+B: bookmarks every selected row, or, when every selected row has one already,
// takes them off. False when no row is selected.
bool ToggleBookmarks(HWND list);
// F2 / Shift+F2: selects and focuses the next (previous) bookmarked row in view after
// (before) the focused row. False when there is none.
bool GoToBookmark(HWND list, bool forward);
