#include "ui/toolkit/hyperlinks.h"

#include <shellapi.h>
#include <cwchar>

#include "base/ascii_text.h"
#include "base/text_format.h"
#include "ui/toolkit/window_owned.h"

namespace {

int LinkCursorId = 0;
int BusyCursorId = 0;
HCURSOR LinkCursor = nullptr;
WNDPROC PreviousButtonProc = nullptr;


LRESULT CALLBACK LinkButtonProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETCURSOR && LinkCursor) {
        SetCursor(LinkCursor);
        return TRUE;
    }
    return CallWindowProcW(PreviousButtonProc, control, message, wParam, lParam);
}

HCURSOR LoadLinkCursor()
{
    if (!LinkCursor)
        LinkCursor = LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(LinkCursorId));
    return LinkCursor;
}

// The dialog's font with underline (and, when large, bold at height 18).
HFONT CreateLinkFont(HWND dialog, bool large)
{
    LOGFONTW font{};
    HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    if (!dialogFont || !GetObjectW(dialogFont, sizeof(font), &font))
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
    font.lfUnderline = TRUE;
    if (large) {
        font.lfHeight = 18;
        font.lfWeight = FW_BOLD;
    }
    return CreateFontIndirectW(&font);
}

// The link font and the link cursor: 0, or the error that stopped either.
DWORD PrepareLinks(HWND dialog, bool large, HFONT* font)
{
    *font = CreateLinkFont(dialog, large);
    if (!*font)
        return GetLastError();
    if (!LoadLinkCursor()) {
        DWORD error = GetLastError();
        DeleteObject(*font);
        *font = nullptr;
        return error ? error : ERROR_RESOURCE_NAME_NOT_FOUND;
    }
    return 0;
}

void MakeLink(HWND control, HFONT font)
{
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    WNDPROC previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LinkButtonProc)));
    if (previous != LinkButtonProc)
        PreviousButtonProc = previous;
}

}  // namespace

void SetHyperlinkCursors(int linkCursorId, int busyCursorId)
{
    LinkCursorId = linkCursorId;
    BusyCursorId = busyCursorId;
    LinkCursor = nullptr;
}

bool QualifiesAsHyperlink(HWND control)
{
    wchar_t className[16];
    if (!GetClassNameW(control, className, 16) || lstrcmpiW(className, L"Button") != 0)
        return false;
    LONG style = GetWindowLongW(control, GWL_STYLE);
    return (style & 7) != 7 && (style & BS_OWNERDRAW) == BS_OWNERDRAW;
}

DWORD MakeHyperlink(HWND dialog, int controlId, bool large)
{
    HWND control = GetDlgItem(dialog, controlId);
    if (!control)
        return ERROR_FILE_NOT_FOUND;
    HFONT font = nullptr;
    if (DWORD error = PrepareLinks(dialog, large, &font))
        return error;
    // The dialog owns the font; its links use it until they go with the dialog.
    if (!QualifiesAsHyperlink(control) || !DeleteWithWindow(dialog, font)) {
        DeleteObject(font);
        return 0;
    }
    MakeLink(control, font);
    return 0;
}

DWORD MakeAllHyperlinks(HWND dialog)
{
    HFONT font = nullptr;
    if (DWORD error = PrepareLinks(dialog, false, &font))
        return error;
    bool used = false;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        used = QualifiesAsHyperlink(child) || used;
    // The dialog owns the font; its links use it until they go with the dialog.
    if (!used || !DeleteWithWindow(dialog, font)) {
        DeleteObject(font);
        return 0;
    }
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (QualifiesAsHyperlink(child))
            MakeLink(child, font);
    return 0;
}

BOOL DrawHyperlink(const DRAWITEMSTRUCT* item, bool centred)
{
    if (item->CtlType != ODT_BUTTON)
        return TRUE;
    wchar_t text[240];
    int length = GetWindowTextW(item->hwndItem, text, 240);
    SetTextColor(item->hDC, (item->itemState & ODS_SELECTED) ? RGB(255, 0, 0) : RGB(0, 0, 255));
    SetBkMode(item->hDC, TRANSPARENT);
    int x = item->rcItem.left;
    int y = item->rcItem.top;
    if (centred) {
        SIZE extent{};
        GetTextExtentPoint32W(item->hDC, text, length, &extent);
        x = (item->rcItem.right - extent.cx) / 2;
        y = (item->rcItem.bottom - extent.cy) / 2;
    }
    TextOutW(item->hDC, x, y, text, length);
    return TRUE;
}

void HyperlinkTarget(const wchar_t* text, wchar_t* target, size_t capacity)
{
    target[0] = L'\0';
    if (wcschr(text, L'@'))
        FormatText(target, capacity, L"mailto:%s", text);
    if (StartsWithAscii(text, L"http://"))
        FormatText(target, capacity, L"%s", text);
    if (StartsWithAscii(text, L"www."))
        FormatText(target, capacity, L"http://%s", text);
}

BOOL OpenHyperlink(HWND control)
{
    wchar_t text[128];
    GetWindowTextW(control, text, 128);
    wchar_t target[160];
    HyperlinkTarget(text, target, 160);
    if (target[0] == L'\0')
        return TRUE;
    HCURSOR busy = LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(BusyCursorId));
    HCURSOR previous = SetCursor(busy);
    ShellExecuteW(nullptr, L"open", target, nullptr, nullptr, SW_SHOWNORMAL);
    SetCursor(previous);
    return TRUE;
}
