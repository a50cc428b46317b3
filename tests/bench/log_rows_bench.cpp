// Cost of the log-row commands on a large list: copy and save of 100,000 rows, and
// deleting 50,000 selected rows of 100,000. Needs a display (run under xvfb-run).
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "base/heap.h"
#include "ui/log_clipboard.h"
#include "config/log_columns.h"
#include "ui/log_row_commands.h"
#include "ui/save_log.h"

namespace {

constexpr int Rows = 100000;
// Ten bits are set: 0 to 3, 8, 9, 12 and 16 to 18. Copy and save get the same mask, so their times
// cover the same choice of columns.
constexpr uint32_t DefaultColumns = 0x7130F;

// Reads the counter itself, so the span ends at the call. As a printf argument it is worked out
// before anything is printed.
double Seconds(LARGE_INTEGER start)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

// Inserting the item creates the row with its first cell; the other cells can only be set once
// that row exists.
void Fill(HWND list)
{
    wchar_t text[300];
    for (int row = 0; row < Rows; ++row) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        _snwprintf(text, 300, L"%d", row + 1);
        item.pszText = text;
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        for (uint32_t column = 1; column < LogColumnCount; ++column) {
            LVITEMW cell{};
            cell.iSubItem = static_cast<int>(column);
            // Column 16 gets a path of realistic length: row 100 gives Project 3 and
            // file00100.cpp. The rest get eight hex digits: row 2, column 5 gives 67, shown as
            // 00000043.
            if (column == 16)
                _snwprintf(text, 300, L"C:\\Users\\demo\\Documents\\Project %d\\source\\file%05d.cpp", row % 97, row);
            else
                _snwprintf(text, 300, L"%08X", row * 31 + column);
            // _snwprintf leaves out the terminator when the text fills the buffer, so the last
            // element is always set.
            text[299] = L'\0';
            cell.pszText = text;
            SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&cell));
        }
    }
}

}  // namespace

int main()
{
    // Neither window has WS_VISIBLE or is shown later, so the times hold no painting.
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0, 800, 600, window,
                                nullptr, nullptr, nullptr);
    for (uint32_t i = 0; i < LogColumnCount; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH | LVCF_SUBITEM;
        column.cx = 60;
        column.iSubItem = static_cast<int>(i);
        SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    LARGE_INTEGER start = Now();
    Fill(list);
    std::printf("fill %d rows x 19 cells: %.2f s (setup, not a command)\n", Rows, Seconds(start));

    LVITEMW select{};
    select.state = LVIS_SELECTED;
    select.stateMask = LVIS_SELECTED;
    // Index -1 applies the state to every row in one message.
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&select));
    start = Now();
    CopySelectedRows(window, list, DefaultColumns);
    std::printf("copy %d selected rows: %.2f s\n", Rows, Seconds(start));

    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"vantrel_rows_bench.txt";
    start = Now();
    DWORD saved = WriteLogFile(list, DefaultColumns, path.c_str());
    std::printf("save %d rows: %.2f s (result %lu)\n", Rows, Seconds(start), saved);
    DeleteFileW(path.c_str());

    LVITEMW clear{};
    clear.stateMask = LVIS_SELECTED;
    // All rows are still selected from the copy; without this the delete would take all 100,000.
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
    // Rows 0, 2, up to 99,998 make 50,000, with no two selected rows adjacent.
    for (int row = 0; row < Rows; row += 2)
        SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&select));
    // Restarted here so that the 50,000 selection messages are not counted as deletion.
    start = Now();
    DeleteSelectedRows(window, list);
    std::printf("delete %d selected rows (every other row) of %d: %.2f s, %d rows left\n", Rows / 2, Rows,
                Seconds(start), static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)));
    DestroyWindow(window);
    return 0;
}
