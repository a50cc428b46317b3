// Running the program's modal dialogs on the test's thread while another thread works
// them as a user would: through the dialogs' own windows and messages.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <thread>

#include "support/dialog_finder.h"

// Opens a modal dialog with `show` on this thread; `drive` gets the dialog (null when
// it did not appear) and must end it. When it could not, the dialog is cancelled.
inline INT_PTR RunModal(const std::function<INT_PTR()>& show, const wchar_t* caption,
                        const std::function<void(HWND)>& drive)
{
    DWORD thread = GetCurrentThreadId();
    std::thread driver([&] {
        HWND dialog = WaitForThreadDialog(thread, caption, 10000);
        drive(dialog);
        if (dialog && IsWindow(dialog))
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    INT_PTR result = show();
    driver.join();
    return result;
}

// A click handled before the call returns (the button belongs to another thread, so
// the message is sent and handled there).
inline void Click(HWND dialog, int id)
{
    SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

inline bool Checked(HWND dialog, int id)
{
    return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// A visible dialog of the thread other than `except`: a message box over it.
inline HWND WaitForOtherDialog(DWORD threadId, HWND except, DWORD timeoutMs)
{
    struct TSearch {
        HWND Except;
        HWND Found;
    } search{except, nullptr};
    DWORD start = GetTickCount();
    do {
        // Asked again until the box is there: it appears when the other thread gets to it.
        EnumThreadWindows(
            threadId,
            [](HWND window, LPARAM parameter) -> BOOL {
                auto* s = reinterpret_cast<TSearch*>(parameter);
                wchar_t className[16];
                if (window != s->Except && IsWindowVisible(window) && GetClassNameW(window, className, 16) &&
                    lstrcmpW(className, L"#32770") == 0) {
                    s->Found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.Found)
            return search.Found;
        Sleep(20);
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
}

// The state image of a list row: 1 unchecked, 2 checked.
inline bool RowChecked(HWND list, int row)
{
    return ((SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) >> 12) == 2;
}

inline void SetRowChecked(HWND list, int row, bool checked)
{
    LVITEMW item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

inline std::wstring ListText(HWND list, int row, int column)
{
    wchar_t text[512] = L"";
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

// Clicks the middle of a tab or a header item, as the mouse would.
inline void ClickAt(HWND control, const RECT& rect)
{
    LPARAM point = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, point);
    SendMessageW(control, WM_LBUTTONUP, 0, point);
}
