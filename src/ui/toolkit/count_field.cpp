#include "ui/toolkit/count_field.h"

#include <commctrl.h>

#include "res/resource.h"
#include "ui/toolkit/message_box.h"

void SetCountField(HWND dialog, int editId, int spinId, uint32_t value, uint32_t maximum)
{
    SendDlgItemMessageW(dialog, spinId, UDM_SETRANGE32, 0, static_cast<LPARAM>(maximum));
    SendDlgItemMessageW(dialog, spinId, UDM_SETPOS32, 0, static_cast<LPARAM>(value));
    // The edit shows the stored value even where the up-down's range would clamp it.
    SetDlgItemInt(dialog, editId, value, FALSE);
}

bool ParseCount(const wchar_t* text, uint32_t* value)
{
    while (*text == L' ')
        ++text;
    uint64_t number = 0;
    int digits = 0;
    for (; *text >= L'0' && *text <= L'9'; ++text) {
        number = number * 10 + static_cast<uint64_t>(*text - L'0');
        if (number > 0xFFFFFFFFull)
            return false;
        ++digits;
    }
    while (*text == L' ')
        ++text;
    if (digits == 0 || *text != L'\0' || number == 0)
        return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

bool ReadCountField(HWND dialog, int editId, uint32_t maximum, uint32_t* value)
{
    wchar_t text[32] = L"";
    HWND edit = GetDlgItem(dialog, editId);
    uint32_t count = 0;
    // A longer text is no count of the allowed range anyway.
    bool parsed = GetWindowTextLengthW(edit) < 32 && GetWindowTextW(edit, text, 32) >= 0 && ParseCount(text, &count);
    if (parsed && count <= maximum) {
        *value = count;
        return true;
    }
    if (parsed)
        ShowMessageBox(dialog, BoxError, IDS_COUNT_ABOVE_LIMIT, static_cast<unsigned>(maximum),
                       static_cast<unsigned>(maximum));
    else
        MessageBeep(MB_ICONWARNING);
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
    return false;
}
