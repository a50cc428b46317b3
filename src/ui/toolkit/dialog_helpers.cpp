#include "ui/toolkit/dialog_helpers.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "ui/toolkit/window_owned.h"

void SetDialogIcon(HWND window, int iconId)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HICON large = LoadIconW(instance, MAKEINTRESOURCEW(iconId));
    HICON small = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(iconId), IMAGE_ICON, 16, 16,
                                                LR_DEFAULTCOLOR));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    // The small icon is the dialog's own copy (the large one is shared).
    DestroyIconWithWindow(window, small);
}

DWORD SetBoldFont(HWND dialog, int controlId, int height)
{
    HWND control = GetDlgItem(dialog, controlId);
    if (!control)
        return ERROR_FILE_NOT_FOUND;
    LOGFONTW font{};
    HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    if (!dialogFont || !GetObjectW(dialogFont, sizeof(font), &font))
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
    font.lfWeight = FW_BOLD;
    if (height != 0)
        font.lfHeight = height;
    // The dialog owns the font: dialogs come and go.
    HFONT bold = CreateFontIndirectW(&font);
    if (!bold)
        return GetLastError();
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(bold), FALSE);
    DeleteWithWindow(dialog, bold);
    return 0;
}

void CenterWindow(HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    int x = (GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top)) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT GetFrameSizes(HWND window)
{
    RECT windowRect, client;
    GetWindowRect(window, &windowRect);
    GetClientRect(window, &client);
    ClientToScreenRect(window, client);
    return RECT{client.left - windowRect.left, client.top - windowRect.top, windowRect.right - client.right,
                windowRect.bottom - client.bottom};
}

void ScreenToClientRect(HWND window, RECT& rect)
{
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
}

void ClientToScreenRect(HWND window, RECT& rect)
{
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
}

bool DecodeCommand(UINT message, WPARAM wParam, UINT* notification, UINT* controlId)
{
    if (message != WM_COMMAND)
        return false;
    *notification = HIWORD(wParam);
    *controlId = LOWORD(wParam);
    return true;
}

namespace {

bool IsAutoRadio(HWND control)
{
    wchar_t className[16];
    if (!GetClassNameW(control, className, 16) || lstrcmpiW(className, L"Button") != 0)
        return false;
    return (GetWindowLongW(control, GWL_STYLE) & 0xF) == BS_AUTORADIOBUTTON;
}

// Calls `visit` for each window of the group with its index; stops when it returns true.
template <typename TVisit>
void WalkRadioGroup(HWND dialog, int firstId, TVisit visit)
{
    HWND control = GetDlgItem(dialog, firstId);
    for (int index = 0; control; ++index) {
        if (visit(control, index))
            return;
        control = GetWindow(control, GW_HWNDNEXT);
        if (control && (GetWindowLongW(control, GWL_STYLE) & WS_GROUP))
            return;
    }
}

}  // namespace

int GetCheckedRadio(HWND dialog, int firstId)
{
    int checked = -1;
    WalkRadioGroup(dialog, firstId, [&](HWND control, int index) {
        if (IsAutoRadio(control) && SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED) {
            checked = index;
            return true;
        }
        return false;
    });
    return checked;
}

void CheckRadio(HWND dialog, int firstId, int index)
{
    WalkRadioGroup(dialog, firstId, [&](HWND control, int position) {
        if (IsAutoRadio(control))
            SendMessageW(control, BM_SETCHECK, position == index ? BST_CHECKED : BST_UNCHECKED, 0);
        return false;
    });
}

int EnableDlgItems(HWND dialog, BOOL enable, ...)
{
    va_list args;
    va_start(args, enable);
    int count = 0;
    for (int id = va_arg(args, int); id != 0; id = va_arg(args, int)) {
        EnableWindow(GetDlgItem(dialog, id), enable);
        ++count;
    }
    va_end(args);
    return count;
}

void FillFromDlgInit(HWND dialog, const wchar_t* name)
{
    HINSTANCE module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
    HRSRC found = FindResourceW(module, name, MAKEINTRESOURCEW(240));
    if (!found)
        return;
    HGLOBAL loaded = LoadResource(module, found);
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(loaded));
    DWORD size = SizeofResource(module, found);
    if (!data)
        return;
    // Records: control (16), message (16), length (32), then the text's bytes.
    for (DWORD at = 0; size - at >= 8;) {
        uint16_t control, message;
        uint32_t length;
        memcpy(&control, data + at, 2);
        memcpy(&message, data + at + 2, 2);
        memcpy(&length, data + at + 4, 4);
        at += 8;
        if (control == 0 || length > size - at)
            return;
        const char* text = reinterpret_cast<const char*>(data + at);
        // The text must end inside its record before it is handed to a control.
        bool terminated = length > 0 && memchr(text, 0, length) != nullptr;
        if (terminated) {
            if (message == CB_ADDSTRING || message == 0x403)
                SendDlgItemMessageA(dialog, control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
            else if (message == LB_ADDSTRING || message == 0x401)
                SendDlgItemMessageA(dialog, control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
        at += length;
    }
}
