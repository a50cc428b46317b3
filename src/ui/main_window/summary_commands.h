// The Tools menu's summary windows: made when first asked for, shown and hidden by
// their commands, their places kept at the main window's close.
#pragma once
#include <windows.h>

#include "ui/dialogs/summary_source.h"
#include "ui/main_window/main_window_data.h"

// Runs a summary command of the main window; false for any other command.
bool RunSummaryCommand(HWND window, TMainWindowData* data, UINT command);
// Opens the summary windows that were open at the last close.
void RestoreSummaryWindows(TMainWindowData* data);
// Keeps the summary windows' places in the settings.
void SaveSummaryWindows(TMainWindowData* data);
// Gives a summary window its keyboard (Tab, Enter, Escape) when the message is
// meant for one; true when it took the message.
bool IsSummaryDialogMessage(TMainWindowData* data, MSG* message);
// What the summary windows of `mainWindow` are given of its log list.
TSummarySource MakeSummarySource(HWND mainWindow);
