/*
 * Formats through _vsnwprintf and then places the terminator itself; the variadic form only hands
 * its arguments on to the va_list form.
 */
#include "base/text_format.h"

#include <cstdio>

int FormatTextV(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args)
{
    if (capacity == 0)
        return -1;
    int written = _vsnwprintf(buffer, capacity, format, args);
    // A text that exactly fills the buffer counts as cut too: with capacity 4, "abcd" gives 4 and
    // ends as "abc".
    if (written < 0 || static_cast<size_t>(written) >= capacity) {
        buffer[capacity - 1] = L'\0';
        return -1;
    }
    buffer[written] = L'\0';
    return written;
}

int FormatText(wchar_t* buffer, size_t capacity, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    int written = FormatTextV(buffer, capacity, format, args);
    va_end(args);
    return written;
}
