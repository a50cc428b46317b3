// The properties window of a log row: every field of its entry (Request page) and what
// is known of the process that issued it (Process page), its call stack (Stack page),
// with the previous and next shown row a key away. One window at a time, modeless, owned by the main window; it
// follows its row through deletions and filtering and never shows a freed entry.
#pragma once
#include <windows.h>

// Shows the properties of the list's focused row (message 56 without one), opening
// the window or turning the open one to that row.
void ShowRowProperties(HWND owner, HWND list);
// The open properties window, or null.
HWND RowPropertiesWindow();
// Dialog keys (Tab, Enter, Escape) for the properties window; true when handled.
bool IsRowPropertiesMessage(MSG* message);
