// The record and name counts of the driver option dialogs: an edit field with its
// up-down control, holding a decimal count from 1 to the largest the driver accepts.
#pragma once
#include <windows.h>
#include <cstdint>

// Gives the up-down its range 0 to `maximum` and the edit `value`.
void SetCountField(HWND dialog, int editId, int spinId, uint32_t value, uint32_t maximum);

// The edit's count. A text that is not a decimal number, or 0 (no record or name could
// be kept: the driver would log nothing), beeps, moves the focus to the edit and gives
// false. A count above `maximum` (what the driver accepts) is refused the same way,
// with a message that names `maximum`: it is never stored as another number.
bool ReadCountField(HWND dialog, int editId, uint32_t maximum, uint32_t* value);

// Pure part of ReadCountField: blanks around the digits are allowed; any count that
// fits in 32 bits, 0 excepted.
bool ParseCount(const wchar_t* text, uint32_t* value);
