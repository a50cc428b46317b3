// Dialog pages shown inside a tab control, each created when its tab is first chosen.
#pragma once
#include <windows.h>
#include <prsht.h>

void TabPagesCreate(HWND tab, const PROPSHEETHEADERW* header);
void TabPagesSelect(HWND tab, int index);
// The dialog passes every message here first; true means handled.
bool TabPagesOnMessage(HWND tab, UINT message, WPARAM wParam, LPARAM lParam);
// A key of the dialog that holds `tab`, seen before the dialog handles it: Ctrl+Tab
// shows the next page and Ctrl+Shift+Tab the one before, round the ends. True when
// the key was used.
bool TabPagesOnKey(HWND tab, const MSG& message, bool control, bool shift);
// While a modal dialog that holds `tab` runs (between the two calls, on its thread),
// its Ctrl+Tab keys switch the pages.
void BeginTabPageKeys(HWND tab);
void EndTabPageKeys();
// The page window of a tab, null until the page was first shown.
HWND TabPageWindow(HWND tab, int index);
