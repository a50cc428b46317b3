// Dialog pages shown inside a tab control, each created when its tab is first chosen.
#pragma once
#include <windows.h>
#include <prsht.h>

void TabPagesCreate(HWND tab, const PROPSHEETHEADERW* header);
void TabPagesSelect(HWND tab, int index);
// The dialog passes every message here first; true means handled.
bool TabPagesOnMessage(HWND tab, UINT message, WPARAM wParam, LPARAM lParam);
// The page window of a tab, null until the page was first shown.
HWND TabPageWindow(HWND tab, int index);
