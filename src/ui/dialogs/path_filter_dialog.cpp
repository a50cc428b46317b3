#include "ui/dialogs/path_filter_dialog.h"

#include <cwchar>

#include "base/heap.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "res/resource.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/message_box.h"

namespace {

bool IsLineBreak(wchar_t c)
{
    return c == L'\r' || c == L'\n';
}

// The patterns of a list, each followed by "\r\n" (a heap text; null when out of memory).
wchar_t* ListToText(const wchar_t* list)
{
    size_t units = 1;
    for (const wchar_t* pattern = list; pattern && *pattern; pattern += wcslen(pattern) + 1)
        units += wcslen(pattern) + 2;
    auto* text = static_cast<wchar_t*>(HeapAllocZero(units * sizeof(wchar_t)));
    if (!text)
        return nullptr;
    wchar_t* at = text;
    for (const wchar_t* pattern = list; pattern && *pattern; pattern += wcslen(pattern) + 1) {
        size_t length = wcslen(pattern);
        wmemcpy(at, pattern, length);
        at += length;
        *at++ = L'\r';
        *at++ = L'\n';
    }
    return text;
}

// A box's text as a multi-string: a line break ends a pattern, and the breaks right
// after it are skipped, so blank lines vanish; everything else stays as typed. A text
// that starts with a break gives an empty first pattern, that is an empty list.
wchar_t* TextToList(const wchar_t* text)
{
    size_t length = wcslen(text);
    auto* list = static_cast<wchar_t*>(HeapAllocZero((length + 2) * sizeof(wchar_t)));
    if (!list)
        return nullptr;
    wchar_t* at = list;
    bool inPattern = false;
    for (size_t i = 0; i < length;) {
        if (IsLineBreak(text[i])) {
            *at++ = L'\0';
            inPattern = false;
            while (i < length && IsLineBreak(text[i]))
                ++i;
            continue;
        }
        *at++ = text[i++];
        inPattern = true;
    }
    if (inPattern)
        *at++ = L'\0';
    *at = L'\0';
    return list;
}

wchar_t* ReadBox(HWND dialog, int id)
{
    HWND box = GetDlgItem(dialog, id);
    int length = GetWindowTextLengthW(box);
    auto* text = static_cast<wchar_t*>(HeapAllocZero((static_cast<size_t>(length) + 1) * sizeof(wchar_t)));
    if (!text)
        return nullptr;
    GetWindowTextW(box, text, length + 1);
    wchar_t* list = TextToList(text);
    HeapRelease(text);
    return list;
}

void ShowList(HWND dialog, int id, const wchar_t* list)
{
    if (wchar_t* text = ListToText(list)) {
        SetDlgItemTextW(dialog, id, text);
        HeapRelease(text);
    }
}

void OnInitDialog(HWND dialog)
{
    SetDialogIcon(dialog, IDI_VANTREL);
    // The lists are read under the lock that guards their replacement.
    DeviceNameMap.Lock();
    ShowList(dialog, IDC_INCLUDE_PATHS, FilterSettings.IncludePaths);
    ShowList(dialog, IDC_EXCLUDE_PATHS, FilterSettings.ExcludePaths);
    DeviceNameMap.Unlock();
}

void OnOk(HWND dialog)
{
    wchar_t* include = ReadBox(dialog, IDC_INCLUDE_PATHS);
    wchar_t* exclude = ReadBox(dialog, IDC_EXCLUDE_PATHS);
    if (include && exclude) {
        bool emptyInclude = include[0] == L'\0';
        if (!emptyInclude || ShowMessageBox(dialog, BoxQuestion, IDS_EMPTY_INCLUDE_LIST) == IDYES)
            SetPathLists(include, exclude);
    }
    HeapRelease(include);
    HeapRelease(exclude);
}

INT_PTR CALLBACK PathFilterProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        if (LOWORD(wParam) == IDOK) {
            OnOk(dialog);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

}  // namespace

INT_PTR PathFilterDialog(HWND owner)
{
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PATH_FILTER), owner, PathFilterProc, 0);
}
