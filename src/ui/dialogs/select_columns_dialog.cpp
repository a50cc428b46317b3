#include "ui/dialogs/select_columns_dialog.h"

#include "base/heap.h"
#include "config/log_columns.h"
#include "config/settings.h"
#include "res/resource.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/text_helpers.h"
#include "ui/toolkit/tool_tips.h"

namespace {

constexpr int BoxGap = 6;
constexpr int ButtonGap = 20;
constexpr int BottomMargin = 8;
constexpr int ButtonsBelowBoxes[] = {IDC_COLUMNS_DEFAULT, IDC_COLUMNS_ALL, IDOK, IDCANCEL};

struct TColumnsDialog {
    TToolTips ToolTips;
};

RECT ChildRect(HWND dialog, HWND control)
{
    RECT rect;
    GetWindowRect(control, &rect);
    ScreenToClientRect(dialog, rect);
    return rect;
}

void CheckColumns(HWND dialog, uint32_t mask)
{
    for (uint32_t row = 0; row < LogColumnCount; ++row)
        CheckDlgButton(dialog, IDC_COLUMN_FIRST + static_cast<int>(row),
                       (mask & LogColumns[row].Bit) ? BST_CHECKED : BST_UNCHECKED);
}

// One box per column, each made like the template's box 500 and stacked under it;
// the group box, the buttons and the dialog then follow the boxes' height.
void BuildColumnBoxes(HWND dialog, TColumnsDialog* state)
{
    HWND model = GetDlgItem(dialog, IDC_COLUMN_FIRST);
    RECT rect = ChildRect(dialog, model);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(model, WM_GETFONT, 0, 0));
    DWORD exStyle = static_cast<DWORD>(GetWindowLongW(model, GWL_EXSTYLE));
    // Every box a tab stop, as the template's first one: Tab reaches each of them.
    DWORD style = (static_cast<DWORD>(GetWindowLongW(model, GWL_STYLE)) & ~WS_GROUP) | WS_TABSTOP;

    int y = rect.top;
    HWND previous = model;
    for (uint32_t row = 0; row < LogColumnCount; ++row) {
        HWND box = model;
        if (row > 0) {
            y += height + BoxGap;
            box = CreateWindowExW(exStyle, L"Button", L"", style | WS_VISIBLE, rect.left, y, width, height, dialog,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_COLUMN_FIRST + row)),
                                  GetModuleHandleW(nullptr), nullptr);
            if (!box)
                continue;
            SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            // In the tab order right after the box above it, before the buttons.
            SetWindowPos(box, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            previous = box;
        }
        SetWindowTextRc(box, LogColumns[row].TitleId);
        if (LogColumns[row].DescriptionId != 0)
            state->ToolTips.AddTool(box, LogColumns[row].DescriptionId);
    }
    int bottom = y + height;

    HWND group = GetDlgItem(dialog, IDC_COLUMNS_GROUP);
    RECT groupRect = ChildRect(dialog, group);
    SetWindowPos(group, nullptr, 0, 0, groupRect.right - groupRect.left, bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    int buttonHeight = 0;
    for (int id : ButtonsBelowBoxes) {
        HWND button = GetDlgItem(dialog, id);
        RECT buttonRect = ChildRect(dialog, button);
        buttonHeight = buttonRect.bottom - buttonRect.top;
        SetWindowPos(button, nullptr, buttonRect.left, bottom + ButtonGap, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT frame = GetFrameSizes(dialog);
    RECT window;
    GetWindowRect(dialog, &window);
    int clientHeight = bottom + ButtonGap + buttonHeight + BottomMargin;
    SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left, clientHeight + frame.top + frame.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CenterWindow(dialog);
}

uint32_t CheckedColumns(HWND dialog)
{
    uint32_t mask = 0;
    for (uint32_t row = 0; row < LogColumnCount; ++row)
        if (IsDlgButtonChecked(dialog, IDC_COLUMN_FIRST + static_cast<int>(row)) == BST_CHECKED)
            mask |= LogColumns[row].Bit;
    return mask;
}

INT_PTR CALLBACK SelectColumnsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<TColumnsDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        state = reinterpret_cast<TColumnsDialog*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SetDialogIcon(dialog, IDI_VANTREL);
        state->ToolTips.Create(dialog);
        BuildColumnBoxes(dialog, state);
        CheckColumns(dialog, static_cast<uint32_t>(Settings.Columns));
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDC_COLUMNS_DEFAULT:
            CheckColumns(dialog, DefaultVisibleColumns);
            return TRUE;
        case IDC_COLUMNS_ALL:
            CheckColumns(dialog, 0xFFFFFFFF);
            return TRUE;
        case IDOK:
            Settings.Columns = static_cast<int32_t>(CheckedColumns(dialog));
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        if (state)
            state->ToolTips.Destroy();
        return FALSE;
    }
    return FALSE;
}

}  // namespace

INT_PTR SelectColumnsDialog(HWND owner)
{
    TColumnsDialog state;
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SELECT_COLUMNS), owner,
                           SelectColumnsProc, reinterpret_cast<LPARAM>(&state));
}
