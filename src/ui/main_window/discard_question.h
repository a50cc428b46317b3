// The question before rows that were never saved are thrown away: closing, clearing
// the display, restarting with another driver and opening a log file ask it.
#pragma once
#include <windows.h>
#include <cstdint>

#include "ui/main_window/main_window_data.h"

// The rows a discard would lose: every row held and every entry still waiting, when
// any of them arrived after the log was last saved whole; 0 otherwise.
uint64_t UnsavedRowCount(TMainWindowData* data);

// Moves every entry waiting in the log store into the rows (as many ticks of the
// refresh timer would), unless the log is full. The reader may go on adding; the
// entries that waited when the call began are placed.
void DrainWaitingEntries(TMainWindowData* data);

// Asks "Save the N rows of the log first?" when rows would be lost and the question is
// wanted ("AskBeforeDiscarding" on, not an unattended run, not a service). Yes drains
// the waiting entries, shows the rows a view filter hid, and saves through the usual
// "Save as" (a cancelled or failed save counts as Cancel); No agrees to lose them; Cancel refuses. True when the caller
// may discard. The box's loop may close the window: false then too.
bool MayDiscardRows(HWND window);

// The log as it stands was saved whole (every row, none hidden by a view filter).
void NoteLogSaved(TMainWindowData* data);
