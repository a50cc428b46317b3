// The program's one printf-style formatter for UTF-16 text.
//
// mingw's C++ mode replaces the printf family by its own, where a wide "%s" prints
// a single character; _vsnwprintf keeps the Windows C runtime's meaning (wide "%s",
// upper-case "%p") but leaves no terminator when it truncates. FormatText always
// terminates and never writes past `capacity` units.
#pragma once
#include <cstdarg>
#include <cstddef>

// Returns the number of units written (without the terminator); on truncation the
// text is cut at capacity - 1 units and -1 is returned. A capacity of 0 writes nothing.
int FormatText(wchar_t* buffer, size_t capacity, const wchar_t* format, ...);
int FormatTextV(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args);
