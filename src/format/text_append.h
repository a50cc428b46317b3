// Bounded appending into a caller's UTF-16 buffer. Every operation writes only
// below `end` (one past the buffer's last unit), cuts what does not fit, keeps the
// text terminated, and returns the position of the terminator it wrote so that
// calls chain. A position at or past `end` is returned unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

wchar_t* AppendText(wchar_t* position, wchar_t* end, const wchar_t* text, size_t length);
wchar_t* AppendText(wchar_t* position, wchar_t* end, const wchar_t* text);
// A string-table text; 0 appends nothing.
wchar_t* AppendLabel(wchar_t* position, wchar_t* end, uint32_t label);
wchar_t* AppendFormat(wchar_t* position, wchar_t* end, const wchar_t* format, ...);
// A string-table text used as the format.
wchar_t* AppendStringFormat(wchar_t* position, wchar_t* end, uint32_t id, ...);

// Removes trailing characters of code 32 or less.
void TrimTrailingBlanks(wchar_t* text);
