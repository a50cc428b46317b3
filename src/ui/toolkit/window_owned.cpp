#include "ui/toolkit/window_owned.h"

#include <commctrl.h>

namespace {

// One subclass per object, its id the object's handle; the procedure says how it goes.
LRESULT CALLBACK GdiObjectOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR)
{
    if (message != WM_NCDESTROY)
        return DefSubclassProc(window, message, wParam, lParam);
    RemoveWindowSubclass(window, GdiObjectOwnerProc, id);
    LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    DeleteObject(reinterpret_cast<HGDIOBJ>(id));
    return result;
}

LRESULT CALLBACK IconOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR)
{
    if (message != WM_NCDESTROY)
        return DefSubclassProc(window, message, wParam, lParam);
    RemoveWindowSubclass(window, IconOwnerProc, id);
    LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    DestroyIcon(reinterpret_cast<HICON>(id));
    return result;
}

}  // namespace

bool DeleteWithWindow(HWND window, HGDIOBJ font)
{
    return window && font && SetWindowSubclass(window, GdiObjectOwnerProc, reinterpret_cast<UINT_PTR>(font), 0);
}

bool DestroyIconWithWindow(HWND window, HICON icon)
{
    return window && icon && SetWindowSubclass(window, IconOwnerProc, reinterpret_cast<UINT_PTR>(icon), 0);
}

void SetOwnedFont(HWND window, HFONT font, bool redraw)
{
    // The window may have gone while the font was chosen (a close during the dialog).
    if (!IsWindow(window)) {
        DeleteObject(font);
        return;
    }
    auto previous = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
    if (previous != font) {
        DeleteWithWindow(window, font);
        FreeWindowOwned(window, previous);
    }
}

void FreeWindowOwned(HWND window, HANDLE object)
{
    if (!window || !object)
        return;
    // Removing the subclass succeeds only for an object the window owns.
    auto id = reinterpret_cast<UINT_PTR>(object);
    if (RemoveWindowSubclass(window, GdiObjectOwnerProc, id))
        DeleteObject(static_cast<HGDIOBJ>(object));
    else if (RemoveWindowSubclass(window, IconOwnerProc, id))
        DestroyIcon(static_cast<HICON>(object));
}
