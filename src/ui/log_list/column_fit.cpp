#include "ui/log_list/column_fit.h"

#include <commctrl.h>

#include "config/log_columns.h"
#include "config/settings.h"
#include "ui/log_list/column_scale.h"
#include "ui/log_list/log_cells.h"

namespace {

// What a cell adds to its text: the list's margins left and right.
constexpr int CellMargin = 14;

int TextWidth(HWND list, const wchar_t* text)
{
    return static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text)));
}

int Width(HWND list, int column)
{
    return static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
}

void SetWidth(HWND list, int column, int width)
{
    SendMessageW(list, LVM_SETCOLUMNWIDTH, column, MAKELPARAM(width, 0));
    LogColumns[column].Width = ColumnStoredWidth(width);
}

bool Visible(uint32_t column)
{
    return (static_cast<uint32_t>(Settings.Columns) & LogColumns[column].Bit) != 0;
}

}  // namespace

void FitColumnsToUsualContent(HWND list)
{
    // Texts as long as the common ones of each column.
    static const struct {
        uint32_t Column;
        const wchar_t* Text;
    } usual[] = {
        {ColumnTimeSent, L"88:88:88.888"},
        {ColumnProcess, L"SearchProtocolHost.exe"},
        {ColumnRequest, L"IRP_MJ_DIRECTORY_CONTROL/IRP_MN_QUERY_DIRECTORY"},
        {ColumnStatus, L"STATUS_OBJECT_NAME_NOT_FOUND"},
        {ColumnPath, L"C:\\Windows\\System32\\config\\systemprofile\\AppData"},
    };
    int pathWidth = 0;
    for (const auto& column : usual) {
        if (!Visible(column.Column))
            continue;
        int width = TextWidth(list, column.Text) + CellMargin;
        SetWidth(list, static_cast<int>(column.Column), width);
        if (column.Column == ColumnPath)
            pathWidth = width;
    }
    // The rest of the window goes to Path and More info, half each, Path keeping at
    // least its usual width.
    if (!Visible(ColumnPath) || !Visible(ColumnMoreInfo))
        return;
    RECT client;
    GetClientRect(list, &client);
    int available = client.right - client.left - GetSystemMetrics(SM_CXVSCROLL);
    int others = 0;
    for (uint32_t column = 0; column < LogColumnCount; ++column)
        if (column != ColumnPath && column != ColumnMoreInfo)
            others += Width(list, static_cast<int>(column));
    int rest = available - others;
    int moreInfo = Width(list, ColumnMoreInfo);
    if (rest < pathWidth) {
        // Not even Path's usual width is left: Path gives way so that Status, after
        // it, stays on the screen, down to half its usual width.
        int path = rest > pathWidth / 2 ? rest : pathWidth / 2;
        SetWidth(list, ColumnPath, path);
        return;
    }
    if (rest <= pathWidth + moreInfo)
        return;
    int path = rest / 2 > pathWidth ? rest / 2 : pathWidth;
    SetWidth(list, ColumnPath, path);
    SetWidth(list, ColumnMoreInfo, rest - path);
}

void FitColumnToVisibleCells(HWND list, int column)
{
    if (column < 0 || static_cast<uint32_t>(column) >= LogColumnCount)
        return;
    wchar_t text[1024];
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    HDITEMW item{};
    item.mask = HDI_TEXT;
    item.pszText = text;
    item.cchTextMax = 1024;
    text[0] = L'\0';
    int widest = 0;
    if (header && SendMessageW(header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item)))
        widest = TextWidth(list, text);
    int top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    int page = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0)) + 1;
    int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = top; row >= 0 && row < count && row < top + page; ++row) {
        LVITEMW cell{};
        cell.iSubItem = column;
        cell.pszText = text;
        cell.cchTextMax = 1024;
        text[0] = L'\0';
        SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&cell));
        int width = TextWidth(list, text);
        if (width > widest)
            widest = width;
    }
    SetWidth(list, column, widest + CellMargin);
}
