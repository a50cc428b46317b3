#include "ui/log_list/log_clipboard.h"

#include <commctrl.h>
#include <cwchar>

#include "base/heap.h"
#include "base/text_buffer.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/row_text.h"
#include "ui/toolkit/message_box.h"

namespace {

constexpr uint32_t StringNothingSelected = 55;

// A movable global block holding `bytes` bytes of `data`.
HGLOBAL GlobalCopy(const void* data, size_t bytes)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block)
        return nullptr;
    void* target = GlobalLock(block);
    memcpy(target, data, bytes);
    GlobalUnlock(block);
    return block;
}

// The selected rows' texts, each followed by CR LF, streamed into one buffer.
bool SelectedRowsText(HWND list, uint32_t mask, TTextBuffer& text)
{
    static TEntryDescription walk;
    walk = {};
    for (int row = -1;;) {
        row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, row, LVNI_SELECTED));
        if (row < 0)
            return !text.OutOfMemory();
        TLogEntry* entry = GetRowEntry(list, row);
        if (!entry)
            return false;
        AppendTextRow(*entry, mask, text, walk);
        text.Append(L"\r\n", 2);
        if (text.OutOfMemory())
            return false;
    }
}

}  // namespace

void CopySelectedRows(HWND owner, HWND list, uint32_t mask)
{
    if (SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) == 0) {
        ShowMessageBox(owner, BoxError, StringNothingSelected);
        return;
    }
    TTextBuffer buffer;
    if (!SelectedRowsText(list, mask, buffer))
        return;
    const wchar_t* text = buffer.Get();
    size_t units = buffer.Size() + 1;
    int ansiBytes = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
    char* ansi = ansiBytes > 0 ? static_cast<char*>(HeapAllocZero(ansiBytes)) : nullptr;
    if (ansi)
        WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(units), ansi, ansiBytes, nullptr, nullptr);

    // Unicode text keeps every character of a path; the ANSI copy is for programs
    // that read only that.
    HGLOBAL unicodeBlock = GlobalCopy(text, units * sizeof(wchar_t));
    HGLOBAL ansiBlock = ansi ? GlobalCopy(ansi, static_cast<size_t>(ansiBytes)) : nullptr;
    HeapRelease(ansi);
    if (unicodeBlock && OpenClipboard(owner)) {
        EmptyClipboard();
        if (SetClipboardData(CF_UNICODETEXT, unicodeBlock))
            unicodeBlock = nullptr;
        if (ansiBlock && SetClipboardData(CF_TEXT, ansiBlock))
            ansiBlock = nullptr;
        CloseClipboard();
    }
    if (unicodeBlock)
        GlobalFree(unicodeBlock);
    if (ansiBlock)
        GlobalFree(ansiBlock);
}
