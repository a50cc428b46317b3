/*
 * Cuts a device-list entry at its first comma to get either the name for the menu or the name for
 * the driver.
 */
#include "capture/vant_device_names.h"

#include <cwchar>

#include "base/text_format.h"

namespace {

bool StartsWithDrive(const wchar_t* text)
{
    // An empty text fails on its first character, so text[1] is not read past the end.
    return ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z')) && text[1] == L':';
}

}  // namespace

void VantMenuName(const wchar_t* entry, wchar_t* name, size_t capacity)
{
    const wchar_t* comma = wcschr(entry, L',');
    if (StartsWithDrive(entry) || !comma) {
        FormatText(name, capacity, L"%s", entry);
        return;
    }
    // For "\Device\Foo, D:" the blank is skipped and "D:" is the result.
    const wchar_t* after = comma + 1;
    while (*after == L' ')
        ++after;
    if (StartsWithDrive(after))
        FormatText(name, capacity, L"%s", after);
    else
        FormatText(name, capacity, L"%.*s", static_cast<int>(comma - entry), entry);
}

void VantDeviceName(const wchar_t* entry, wchar_t* name, size_t capacity)
{
    const wchar_t* comma = wcschr(entry, L',');
    size_t length = comma ? static_cast<size_t>(comma - entry) : wcslen(entry);
    FormatText(name, capacity, L"%.*s", static_cast<int>(length), entry);
}
