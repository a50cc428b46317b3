// The texts of log-list rows as copy, save and find use them: the visible cells (the
// columns whose bit is in the mask, in column order).
#pragma once
#include <windows.h>
#include <cstdint>

// The row's visible cells joined by TABs, whole (no length limit), as a new heap text;
// an empty cell keeps its TAB. Null when out of memory.
wchar_t* GetRowText(HWND list, int row, uint32_t mask);
// The row's visible cells (each read up to 511 characters) joined by single spaces, as
// a new heap text; null when no column is visible or out of memory.
wchar_t* GetRowSearchText(HWND list, int row, uint32_t mask);
// The visible columns' titles, each followed by a TAB, as a new heap text.
wchar_t* GetHeaderText(uint32_t mask);
// Whether `searched` (not empty) occurs in `text`. Without case sensitivity every
// character is compared after the system's upper-case conversion.
bool ContainsText(const wchar_t* text, const wchar_t* searched, bool caseSensitive);
