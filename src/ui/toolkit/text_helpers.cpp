#include "ui/toolkit/text_helpers.h"

#include <cstdarg>
#include <cwchar>

#include "base/heap.h"
#include "base/resource_string.h"
#include "base/text_format.h"

namespace {

constexpr size_t FormatCapacity = 256;
constexpr size_t WindowTextCapacity = 16384;

bool LoadFormat(uint32_t id, wchar_t* format)
{
    return CopyResourceText(id, format, FormatCapacity);
}

int FilledLength(int result, size_t capacity)
{
    return result < 0 ? static_cast<int>(capacity - 1) : result;
}

}  // namespace

int FormatGuid(const GUID& guid, wchar_t* out)
{
    return FormatText(out, 39, L"{%08lX-%04lX-%04lX-%02lX%02lX-%02lX%02lX%02lX%02lX%02lX%02lX}",
                      static_cast<unsigned long>(guid.Data1), static_cast<unsigned long>(guid.Data2),
                      static_cast<unsigned long>(guid.Data3), static_cast<unsigned long>(guid.Data4[0]),
                      static_cast<unsigned long>(guid.Data4[1]), static_cast<unsigned long>(guid.Data4[2]),
                      static_cast<unsigned long>(guid.Data4[3]), static_cast<unsigned long>(guid.Data4[4]),
                      static_cast<unsigned long>(guid.Data4[5]), static_cast<unsigned long>(guid.Data4[6]),
                      static_cast<unsigned long>(guid.Data4[7]));
}

int LoadAndFormat(wchar_t* out, size_t capacity, uint32_t id, ...)
{
    if (capacity == 0)
        return 0;
    out[0] = L'\0';
    wchar_t format[FormatCapacity];
    if (!LoadFormat(id, format))
        return 0;
    va_list args;
    va_start(args, id);
    int result = FormatTextV(out, capacity, format, args);
    va_end(args);
    return FilledLength(result, capacity);
}

int SetWindowTextRc(HWND window, uint32_t id, ...)
{
    wchar_t format[FormatCapacity] = L"";
    if (id != 0)
        LoadFormat(id, format);
    else
        GetWindowTextW(window, format, FormatCapacity);
    wchar_t* text = static_cast<wchar_t*>(HeapAllocZero(WindowTextCapacity * sizeof(wchar_t)));
    if (!text)
        return 0;
    va_list args;
    va_start(args, id);
    int length = FilledLength(FormatTextV(text, WindowTextCapacity, format, args), WindowTextCapacity);
    va_end(args);
    SetWindowTextW(window, text);
    HeapRelease(text);
    return length;
}

wchar_t* JoinStrings(wchar_t* text, const wchar_t* addition, const wchar_t* separator)
{
    size_t oldLength = text ? wcslen(text) : 0;
    size_t separatorLength = (oldLength && separator) ? wcslen(separator) : 0;
    size_t additionLength = addition ? wcslen(addition) : 0;
    size_t total = oldLength + separatorLength + additionLength + 1;
    wchar_t* joined = static_cast<wchar_t*>(HeapAllocZero(total * sizeof(wchar_t)));
    if (!joined)
        return nullptr;
    wmemcpy(joined, text ? text : L"", oldLength);
    wmemcpy(joined + oldLength, separator ? separator : L"", separatorLength);
    wmemcpy(joined + oldLength + separatorLength, addition ? addition : L"", additionLength);
    HeapRelease(text);
    return joined;
}
