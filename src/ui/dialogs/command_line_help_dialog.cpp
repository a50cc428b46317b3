#include "ui/dialogs/command_line_help_dialog.h"

#include <cstring>

#include "base/heap.h"
#include "res/resource.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/text_helpers.h"

namespace {

struct THelpText {
    uint32_t TextId;
    UINT CodePage;
    uint32_t CaptionId;  // 0: the template's
};

// The text carries no terminator of its own: it is converted with its length. A
// missing resource leaves the edit empty.
void ShowHelpText(HWND dialog, const THelpText& help)
{
    HMODULE module = reinterpret_cast<HMODULE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(help.TextId), L"RT_HELP_TEXT");
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!bytes)
        return;
    int size = static_cast<int>(SizeofResource(module, found));
    int units = MultiByteToWideChar(help.CodePage, 0, bytes, size, nullptr, 0);
    // Room for a CR before every LF: an edit control breaks lines only at CR LF.
    auto* text = static_cast<wchar_t*>(HeapAllocZero((static_cast<size_t>(units) * 2 + 1) * sizeof(wchar_t)));
    if (!text)
        return;
    wchar_t* converted = text + units;
    MultiByteToWideChar(help.CodePage, 0, bytes, size, converted, units);
    // Written in place ahead of the reading, which never falls behind it.
    size_t length = 0;
    wchar_t previous = 0;
    for (int i = 0; i < units; ++i) {
        wchar_t c = converted[i];
        if (c == L'\n' && previous != L'\r')
            text[length++] = L'\r';
        text[length++] = c;
        previous = c;
    }
    text[length] = L'\0';
    // A guide longer than an edit's default limit is shown whole.
    SendDlgItemMessageW(dialog, IDC_HELP_TEXT, EM_SETLIMITTEXT, 0, 0);
    SetDlgItemTextW(dialog, IDC_HELP_TEXT, text);
    HeapRelease(text);
}

INT_PTR CALLBACK CommandLineHelpProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    UINT notification, id;
    if (message == WM_INITDIALOG) {
        const auto& help = *reinterpret_cast<const THelpText*>(lParam);
        SetDialogIcon(dialog, IDI_VANTREL);
        if (help.CaptionId)
            SetWindowTextRc(dialog, help.CaptionId);
        ShowHelpText(dialog, help);
        // The focus in the text, read from its top: the dialog's own choice of focus
        // would select all of it, and the caret at its end scrolls it there.
        HWND text = GetDlgItem(dialog, IDC_HELP_TEXT);
        SetFocus(text);
        SendMessageW(text, EM_SETSEL, 0, 0);
        SendMessageW(text, EM_SCROLLCARET, 0, 0);
        return FALSE;
    }
    if (DecodeCommand(message, wParam, &notification, &id) && notification == 0 && (id == IDOK || id == IDCANCEL)) {
        EndDialog(dialog, id);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void ShowHelpTextDialog(HWND owner, uint32_t textId, UINT codePage, uint32_t captionId)
{
    THelpText help{textId, codePage, captionId};
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_COMMAND_LINE_HELP), owner, CommandLineHelpProc,
                    reinterpret_cast<LPARAM>(&help));
}

void ShowCommandLineHelpDialog(HWND owner)
{
    ShowHelpTextDialog(owner, IDR_HELP_TEXT, CP_ACP, 0);
}
