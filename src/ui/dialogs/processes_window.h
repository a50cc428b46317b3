// The processes window (dialog 113): modeless, lives as long as the main window, and
// switches the logging of single processes at once.
#pragma once
#include <windows.h>
#include <cstdint>

// Creates the window hidden, owned by `mainWindow`; its Close button and Escape post
// the process filter command there. Null when it cannot be created.
HWND CreateProcessesWindow(HWND mainWindow);

// Refills the list from the process table as it stands (no new look at the system).
void RefreshProcessesWindow(HWND window);
// Checks or unchecks the row of process `pid`, which switches its logging; nothing
// happens for a process the window does not list.
void SetProcessLoggingInWindow(HWND window, uint64_t pid, bool logged);

// The window's own steps: fill the list (after a new look at the system when
// `reenumerate`), and sort it by column 0 (id) or 1 (image path) after a header click.
void FillProcessList(HWND window, bool reenumerate);
void SortProcessList(HWND window, int column);
