#include "ui/dialogs/command_line_help_dialog.h"

#include <cstring>

#include "base/heap.h"
#include "res/resource.h"
#include "ui/toolkit/dialog_helpers.h"

namespace {

// The help text is ANSI and carries no terminator of its own: copy it into a buffer
// one byte longer. A missing resource leaves the edit empty.
void ShowHelpText(HWND dialog)
{
    HMODULE module = reinterpret_cast<HMODULE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(IDR_HELP_TEXT), L"RT_HELP_TEXT");
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return;
    DWORD size = SizeofResource(module, found);
    char* text = static_cast<char*>(HeapAllocZero(static_cast<size_t>(size) + 1));
    if (!text)
        return;
    memcpy(text, bytes, size);
    SetDlgItemTextA(dialog, IDC_HELP_TEXT, text);
    HeapRelease(text);
}

INT_PTR CALLBACK CommandLineHelpProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    UINT notification, id;
    if (message == WM_INITDIALOG) {
        SetDialogIcon(dialog, IDI_VANTREL);
        ShowHelpText(dialog);
        return TRUE;
    }
    if (DecodeCommand(message, wParam, &notification, &id) && notification == 0 && (id == IDOK || id == IDCANCEL)) {
        EndDialog(dialog, id);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void ShowCommandLineHelpDialog(HWND owner)
{
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_COMMAND_LINE_HELP), owner, CommandLineHelpProc, 0);
}
