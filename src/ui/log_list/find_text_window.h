// The modeless "Find text" window and the search through the log list's rows.
#pragma once
#include <windows.h>
#include <cstdint>

// Creates the window hidden; it lives until the main window is destroyed. Its "&Find"
// posts the Find next command to `mainWindow`.
HWND CreateFindWindow(HWND mainWindow);
// The first search after start-up and every Find command show the window instead of
// searching.
void ShowFindWindow(HWND findWindow, HWND list, uint32_t mask);
void FindNext(HWND findWindow, HWND list, uint32_t mask);

// The first row after the focused one (row 0 when none has the focus) whose visible
// text contains `text` (or, with notContaining, does not); -1 when none, and
// FindCancelled when Escape ended a long search. No wrap.
constexpr int FindCancelled = -2;
int FindNextRow(HWND list, uint32_t mask, const wchar_t* text, bool caseSensitive, bool notContaining);
