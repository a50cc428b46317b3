#include "ui/log_list/stack_page.h"

#include <new>

#include "base/file_version_info.h"
#include "base/heap.h"
#include "base/text_format.h"
#include "log/module_table.h"
#include "log/stack_table.h"
#include "res/resource.h"
#include "ui/log_list/stack_lines.h"
#include "ui/toolkit/clipboard_text.h"

namespace {

struct TStackPage {
    TStackLine Lines[MaxStackLines];
    size_t Count;
    bool Opened;  // the row came from a log file
    bool Shown;   // a row is shown (its stack or the note that it has none)
};

TStackPage* StateOf(HWND page)
{
    return reinterpret_cast<TStackPage*>(GetWindowLongPtrW(page, DWLP_USER));
}

void AppendVersion(const wchar_t* file, TTextBuffer& text)
{
    void* block = ReadFileVersionInfo(file);
    void* value = nullptr;
    UINT bytes = 0;
    if (block && QueryFileVersionValue(block, L"\\", &value, &bytes) && bytes >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        wchar_t number[80];
        FormatText(number, 80, L"Version\t%u.%u.%u.%u\r\n", HIWORD(fixed->dwFileVersionMS),
                   LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
        text.Append(number);
    } else {
        text.Append(L"Version\t(the file has no version information, or it cannot be read)\r\n");
    }
    HeapRelease(block);
}

// What the selected frame's module is.
void ShowModule(HWND page, TStackPage* state)
{
    LRESULT selection = SendDlgItemMessageW(page, IDC_STACK_FRAMES, LB_GETCURSEL, 0, 0);
    TTextBuffer text;
    if (selection >= 0 && static_cast<size_t>(selection) < state->Count) {
        const TStackLine& line = state->Lines[selection];
        wchar_t part[MAX_PATH + 160];
        FormatText(part, MAX_PATH + 160, L"Address\t0x%016I64X\r\n", line.Address);
        text.Append(part);
        if (!line.HasModule) {
            text.Append(L"Module\t(no module known at this address)\r\n");
        } else {
            text.Append(L"Path\t");
            text.Append(line.Module.Path);
            text.Append(L"\r\n");
            FormatText(part, MAX_PATH + 160, L"Base\t0x%016I64X, size 0x%I64X, time stamp 0x%08X\r\n",
                       line.Module.Base, line.Module.Size, line.Module.TimeDateStamp);
            text.Append(part);
            wchar_t file[MAX_PATH + 64];
            if (state->Opened)
                text.Append(L"Version\t(not read: the row was opened from a log file)\r\n");
            else if (!ModuleFileOf(line.Module.Path, file, MAX_PATH + 64))
                text.Append(L"Version\t(no file on this computer is known for the path)\r\n");
            else
                AppendVersion(file, text);
        }
    }
    SetDlgItemTextW(page, IDC_STACK_MODULE, text.Get());
}

void CopyLines(HWND page)
{
    TTextBuffer text;
    AppendStackPageText(page, text);
    if (text.OutOfMemory() || text.Size() == 0)
        return;
    CopyTextOrSayWhy(GetAncestor(page, GA_ROOT), text.Get(), text.Size(), false);
}

}  // namespace

INT_PTR CALLBACK StackPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    TStackPage* state = StateOf(page);
    switch (message) {
    case WM_INITDIALOG: {
        void* block = HeapAllocZero(sizeof(TStackPage));
        if (block)
            SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(new (block) TStackPage{}));
        int stops[1] = {50};
        SendDlgItemMessageW(page, IDC_STACK_MODULE, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(stops));
        return TRUE;
    }
    case WM_COMMAND:
        if (!state)
            return FALSE;
        if (LOWORD(wParam) == IDC_STACK_FRAMES && HIWORD(wParam) == LBN_SELCHANGE) {
            ShowModule(page, state);
            return TRUE;
        }
        if (LOWORD(wParam) == IDC_STACK_COPY && HIWORD(wParam) == BN_CLICKED) {
            CopyLines(page);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        if (state) {
            SetWindowLongPtrW(page, DWLP_USER, 0);
            state->~TStackPage();
            HeapRelease(state);
        }
        return FALSE;
    }
    return FALSE;
}

void ShowStackPage(HWND page, const TLogEntry* entry)
{
    TStackPage* state = StateOf(page);
    if (!state)
        return;
    HWND list = GetDlgItem(page, IDC_STACK_FRAMES);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    state->Count = entry ? DescribeStack(*entry, StackTable, ModuleTable, TSymbolLookup::DebugHelp, state->Lines) : 0;
    state->Opened = entry && entry->Backend != 0;
    state->Shown = entry != nullptr;
    int widest = 0;
    HDC dc = GetDC(list);
    HGDIOBJ font = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
    for (size_t i = 0; i < state->Count; ++i) {
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(state->Lines[i].Text));
        SIZE size = {};
        GetTextExtentPoint32W(dc, state->Lines[i].Text, static_cast<int>(wcslen(state->Lines[i].Text)), &size);
        if (size.cx > widest)
            widest = size.cx;
    }
    SelectObject(dc, font);
    ReleaseDC(list, dc);
    if (entry && state->Count == 0)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"(no stack was captured for this request)"));
    SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 8), 0);
    if (state->Count)
        SendMessageW(list, LB_SETCURSEL, 0, 0);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    EnableWindow(GetDlgItem(page, IDC_STACK_COPY), state->Count != 0);
    ShowModule(page, state);
}

void FitStackPage(HWND page, int width, int height)
{
    RECT units = {0, 0, 4, 8};
    MapDialogRect(page, &units);
    int line = units.bottom;  // one text line
    int gap = units.right;
    int button = line * 7 / 4;
    int moduleHeight = line * 5;
    int listHeight = height - moduleHeight - button - 3 * gap;
    if (listHeight < line * 3)
        listHeight = line * 3;
    MoveWindow(GetDlgItem(page, IDC_STACK_FRAMES), 0, 0, width, listHeight, TRUE);
    MoveWindow(GetDlgItem(page, IDC_STACK_MODULE), 0, listHeight + gap, width, moduleHeight, TRUE);
    int buttonWidth = units.right * 14;
    MoveWindow(GetDlgItem(page, IDC_STACK_COPY), width - buttonWidth, listHeight + moduleHeight + 2 * gap, buttonWidth,
               button, TRUE);
}

void AppendStackPageText(HWND page, TTextBuffer& text)
{
    TStackPage* state = StateOf(page);
    if (state)
        AppendStackLines(state->Lines, state->Count, text);
}
