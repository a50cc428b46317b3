// Auto scroll that waits for the user: while the user has scrolled away from the end,
// or has moved the focus (by a click, a key or the Find window) to a row that is not
// the last one, new rows do not pull the view down. Returning to the last row (End,
// Ctrl+End, a click on it, or scrolling to the end without a selection) resumes it.
#pragma once
#include "ui/main_window/main_window_data.h"

// At each drain tick, before rows are added: works out data->AutoScrollPaused from what
// the user did since the last tick.
void UpdateAutoScrollPause(TMainWindowData* data);
// Auto scroll follows new rows now (it is on and not paused).
bool AutoScrollFollows(const TMainWindowData* data);
// Auto scroll was switched on: it follows from the last row at once.
void ResumeAutoScroll(TMainWindowData* data);
