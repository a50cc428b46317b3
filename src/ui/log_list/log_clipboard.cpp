#include "ui/log_list/log_clipboard.h"

#include <commctrl.h>
#include <cwchar>

#include "base/text_buffer.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/row_text.h"
#include "ui/toolkit/clipboard_text.h"
#include "ui/toolkit/message_box.h"

namespace {

constexpr uint32_t StringNothingSelected = 55;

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
    // Unicode text keeps every character of a path; the ANSI copy is for programs
    // that read only that.
    CopyTextOrSayWhy(owner, buffer.Get(), buffer.Size(), true);
}
