#include "ui/toolkit/list_helpers.h"

#include <commctrl.h>
#include <cwchar>

#include "base/resource_string.h"
#include "ui/toolkit/screen_scale.h"

int ListViewInsertColumns(HWND list, const TListColumnDef* columns)
{
    RECT client;
    GetClientRect(list, &client);
    int used = 0;
    int count = 0;
    // The tables' widths are pixels at 96 DPI.
    int dpi = WindowDpi(list);
    for (; columns[count].TitleId != 0; ++count) {
        wchar_t title[256];
        CopyResourceText(columns[count].TitleId, title, 256);
        int width = ScaleWidth(columns[count].Width, dpi, 1, 1);
        if (width == -1)
            width = (client.right - client.left) - used - GetSystemMetrics(SM_CXVSCROLL);
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = width;
        column.pszText = title;
        column.iSubItem = count;
        SendMessageW(list, LVM_INSERTCOLUMNW, count, reinterpret_cast<LPARAM>(&column));
        used += width;
    }
    return count;
}

int ListViewAppendItem(HWND list, int image, const wchar_t* text, LPARAM data)
{
    LVITEMW item{};
    item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    if (image != -1) {
        item.mask |= LVIF_IMAGE;
        item.iImage = image;
    }
    if (text) {
        item.mask |= LVIF_TEXT;
        item.pszText = const_cast<wchar_t*>(text);
    }
    if (data != 0) {
        item.mask |= LVIF_PARAM;
        item.lParam = data;
    }
    return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

LPARAM ListViewGetParam(HWND list, int row)
{
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return 0;
    return item.lParam;
}
