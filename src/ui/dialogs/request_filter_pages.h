// The request filter's pages: one per kind of request code, each a set of check boxes
// that stands for the bits of one filter mask.
#pragma once
#include <windows.h>

// Dialog procedures of pages 125 (legacy IRPs), 115 (Fast I/O) and 127 (minifilter
// operations). A page checks its boxes from its mask when created and stores the mask
// when it receives the OK command.
INT_PTR CALLBACK LegacyIrpPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FastIoPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK MinifilterPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
