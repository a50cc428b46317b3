// Commands on the rows of the log list: delete, clear, Explorer jump, include or
// exclude a row's process, exclude its path, the list's font.
#pragma once
#include <windows.h>
#include <cstdint>

// Deletes every selected row in one pass over the rows, freeing their entries; then
// selects and focuses the row now at the first deleted position (or the last row).
// No row deleted: message 55.
void DeleteSelectedRows(HWND owner, HWND list);
// Frees every row's entry and the entries still waiting in the log store; numbering
// starts again at 1.
void ClearDisplay(HWND list, uint32_t* nextNumber);
// Opens the folder of the focused row's path (the path itself when it is a folder).
// No focused row: message 56 when `report`.
void ExplorerJump(HWND owner, HWND list, bool report);
// Asks the processes window to switch the focused row's process's logging.
void SetProcessLoggingFromRow(HWND owner, HWND list, HWND processesWindow, bool include);
// Adds the focused row's path as an exclude pattern (see PathPatternOf); a path that
// holds a line break is refused with a message.
void ExcludePathFromRow(HWND owner, HWND list);
void ChooseListFont(HWND owner, HWND list);

// The log list's Path column.
constexpr int PathColumn = 16;
