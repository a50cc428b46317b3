/*
 * Copies plain, string-table and formatted text into a bounded buffer through two cores, the
 * counted AppendText and AppendFormatV. Callers keep `end` fixed and pass each returned position
 * to the next call. Trimming comes last and takes the start of the finished text, not a position
 * in it.
 */
#include "format/text_append.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>

#include "base/resource_string.h"
#include "base/text_format.h"

wchar_t* AppendText(wchar_t* position, wchar_t* end, const wchar_t* text, size_t length)
{
    if (position >= end)
        return position;
    // One unit is held back for the terminator: with 7 of 10 units used, room is 2, so a 5-unit
    // text is cut to 2 and the terminator lands in the last unit.
    size_t room = static_cast<size_t>(end - position) - 1;
    if (length > room)
        length = room;
    wmemcpy(position, text, length);
    position[length] = L'\0';
    return position + length;
}

wchar_t* AppendText(wchar_t* position, wchar_t* end, const wchar_t* text)
{
    return AppendText(position, end, text, wcslen(text));
}

wchar_t* AppendLabel(wchar_t* position, wchar_t* end, uint32_t label)
{
    if (label == 0)
        return position;
    TResourceText text = LoadResourceText(label);
    return AppendText(position, end, text.Text, text.Length);
}

namespace {

wchar_t* AppendFormatV(wchar_t* position, wchar_t* end, const wchar_t* format, va_list args)
{
    if (position >= end)
        return position;
    FormatTextV(position, static_cast<size_t>(end - position), format, args);
    // The new end is measured, so FormatTextV has to leave the text terminated even when it cuts.
    return position + wcslen(position);
}

}  // namespace

wchar_t* AppendFormat(wchar_t* position, wchar_t* end, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    position = AppendFormatV(position, end, format, args);
    va_end(args);
    return position;
}

wchar_t* AppendStringFormat(wchar_t* position, wchar_t* end, uint32_t id, ...)
{
    // String-table texts are not terminated in place: take a terminated copy.
    wchar_t format[256];
    TResourceText text = LoadResourceText(id);
    size_t length = text.Length < 255 ? text.Length : 255;
    wmemcpy(format, text.Text, length);
    format[length] = L'\0';
    va_list args;
    va_start(args, id);
    position = AppendFormatV(position, end, format, args);
    va_end(args);
    return position;
}

void TrimTrailingBlanks(wchar_t* text)
{
    size_t length = wcslen(text);
    // The length test stops the loop when the text is all blanks, which leaves it empty.
    while (length > 0 && text[length - 1] <= L' ')
        --length;
    text[length] = L'\0';
}
