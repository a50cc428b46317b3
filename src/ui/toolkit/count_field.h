// The record and name counts of the driver option dialogs: an edit field with its
// up-down control, holding a decimal count from 1 to 10,000,000.
#pragma once
#include <windows.h>
#include <cstdint>

constexpr uint32_t CountFieldMaximum = 10000000;

// Gives the up-down its range 0 to CountFieldMaximum and the edit `value`.
void SetCountField(HWND dialog, int editId, int spinId, uint32_t value);

// The edit's count. A text that is not a decimal number, 0 (no record or name could be
// kept: the driver would log nothing) or more than the up-down allows beeps, moves the
// focus to the edit and gives false.
bool ReadCountField(HWND dialog, int editId, uint32_t* value);

// Pure part of ReadCountField: blanks around the digits are allowed.
bool ParseCount(const wchar_t* text, uint32_t* value);
