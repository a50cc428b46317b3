// The save of an unattended capture ("/saveas:FILE"), made when the main window closes.
#pragma once

#include "ui/main_window/main_window_data.h"

// Moves what is still waiting into the list, then writes the log to the "/saveas" file:
// as the program's own log file for ".vlog", CSV for ".csv", else as the text the Save
// command writes. The
// result goes to Unattended.SaveResult; a failure is reported (in the error file when
// nobody is at the screen). Nothing happens without "/saveas".
void SaveUnattendedLog(TMainWindowData* data);
