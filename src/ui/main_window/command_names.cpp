#include "ui/main_window/command_names.h"

#include <climits>
#include <cwchar>

#include "base/heap.h"
#include "base/text_format.h"

namespace {

constexpr int MenuTextUnits = 128;

// "&Open ...\tCtrl+O" gives "Open"; "&&" stands for one ampersand.
bool CleanMenuText(const wchar_t* raw, wchar_t* text, size_t capacity)
{
    if (capacity == 0)
        return false;
    size_t length = 0;
    for (const wchar_t* at = raw; *at && *at != L'\t' && length + 1 < capacity; ++at) {
        if (*at == L'&') {
            if (at[1] != L'&')
                continue;
            ++at;
        }
        text[length++] = *at;
    }
    while (length && (text[length - 1] == L'.' || text[length - 1] == L' '))
        --length;
    text[length] = L'\0';
    return length > 0;
}

bool FindInMenu(HMENU menu, UINT command, bool holder, wchar_t* text, size_t capacity, int depth)
{
    int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        HMENU popup = GetSubMenu(menu, position);
        bool found = false;
        if (popup) {
            if (holder && GetMenuState(popup, command, MF_BYCOMMAND) != static_cast<UINT>(-1)) {
                // The pop-up that holds it directly, not one of its own pop-ups.
                for (int inner = GetMenuItemCount(popup) - 1; inner >= 0 && !found; --inner)
                    found = GetMenuItemID(popup, inner) == command;
            }
            if (!found && depth < 4 && FindInMenu(popup, command, holder, text, capacity, depth + 1))
                return true;
        }
        else
            found = !holder && GetMenuItemID(menu, position) == command;
        if (found) {
            wchar_t raw[MenuTextUnits];
            if (GetMenuStringW(menu, static_cast<UINT>(position), raw, MenuTextUnits, MF_BYPOSITION) <= 0)
                return false;
            return CleanMenuText(raw, text, capacity);
        }
    }
    return false;
}

// A virtual key as the menus' key column writes it.
void KeyText(WORD key, wchar_t* text, size_t capacity)
{
    struct TNamedKey {
        WORD Key;
        const wchar_t* Name;
    };
    static const TNamedKey Names[] = {
        {VK_DELETE, L"Del"},   {VK_INSERT, L"Ins"},   {VK_RETURN, L"Enter"}, {VK_ESCAPE, L"Esc"},
        {VK_TAB, L"Tab"},      {VK_BACK, L"Backspace"}, {VK_SPACE, L"Space"}, {VK_HOME, L"Home"},
        {VK_END, L"End"},      {VK_PRIOR, L"PgUp"},   {VK_NEXT, L"PgDn"},    {VK_LEFT, L"Left"},
        {VK_RIGHT, L"Right"},  {VK_UP, L"Up"},        {VK_DOWN, L"Down"},
    };
    if ((key >= L'A' && key <= L'Z') || (key >= L'0' && key <= L'9')) {
        FormatText(text, capacity, L"%c", static_cast<wchar_t>(key));
        return;
    }
    if (key >= VK_F1 && key <= VK_F24) {
        FormatText(text, capacity, L"F%u", static_cast<unsigned>(key - VK_F1 + 1));
        return;
    }
    for (const TNamedKey& named : Names)
        if (named.Key == key) {
            FormatText(text, capacity, L"%s", named.Name);
            return;
        }
    // Any other key by the keyboard layout's name for it.
    LONG scanCode = static_cast<LONG>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    if (capacity > INT_MAX || GetKeyNameTextW(scanCode, text, static_cast<int>(capacity)) <= 0)
        FormatText(text, capacity, L"#%u", static_cast<unsigned>(key));
}

}  // namespace

bool CommandMenuName(HMENU menu, UINT command, bool holder, wchar_t* text, size_t capacity)
{
    if (capacity)
        text[0] = L'\0';
    return menu && capacity && FindInMenu(menu, command, holder, text, capacity, 0);
}

bool CommandKeyName(HACCEL table, UINT command, wchar_t* text, size_t capacity)
{
    if (capacity)
        text[0] = L'\0';
    if (!table || !capacity)
        return false;
    int count = CopyAcceleratorTableW(table, nullptr, 0);
    if (count <= 0)
        return false;
    auto* keys = static_cast<ACCEL*>(HeapAllocZero(sizeof(ACCEL) * static_cast<size_t>(count)));
    if (!keys)
        return false;
    count = CopyAcceleratorTableW(table, keys, count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        if (keys[i].cmd != command)
            continue;
        found = true;
        wchar_t key[48];
        if (keys[i].fVirt & FVIRTKEY)
            KeyText(keys[i].key, key, 48);
        else
            FormatText(key, 48, L"%c", static_cast<wchar_t>(keys[i].key));
        FormatText(text, capacity, L"%s%s%s%s", (keys[i].fVirt & FCONTROL) ? L"Ctrl+" : L"",
                   (keys[i].fVirt & FSHIFT) ? L"Shift+" : L"", (keys[i].fVirt & FALT) ? L"Alt+" : L"", key);
    }
    HeapRelease(keys);
    return found;
}
