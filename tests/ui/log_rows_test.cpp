#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <thread>
#include <vector>

#include "base/heap.h"
#include "log/log_entry.h"
#include "log/log_list.h"
#include "support/dialog_finder.h"
#include "ui/find_text_window.h"
#include "ui/log_clipboard.h"
#include "config/log_columns.h"
#include "ui/log_row_commands.h"
#include "ui/row_text.h"
#include "ui/save_log.h"

namespace {

constexpr uint32_t AllColumns = 0x7FFFF;

// A report list with the log's nineteen columns; cell (row, column) holds "r<row>c<column>"
// unless a test sets it.
class LogRowsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
        List = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0, 800, 600,
                               Window, nullptr, nullptr, nullptr);
        ASSERT_NE(List, nullptr);
        for (uint32_t i = 0; i < LogColumnCount; ++i) {
            LVCOLUMNW column{};
            column.mask = LVCF_WIDTH | LVCF_SUBITEM;
            column.cx = 40;
            column.iSubItem = static_cast<int>(i);
            SendMessageW(List, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
        }
    }
    void TearDown() override { DestroyWindow(Window); }

    void AddRows(int count)
    {
        int first = static_cast<int>(SendMessageW(List, LVM_GETITEMCOUNT, 0, 0));
        for (int row = first; row < first + count; ++row) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = row;
            std::wstring text = Cell(row, 0);
            item.pszText = text.data();
            SendMessageW(List, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            for (uint32_t column = 1; column < LogColumnCount; ++column)
                SetCell(row, static_cast<int>(column), Cell(row, static_cast<int>(column)));
        }
    }
    static std::wstring Cell(int row, int column)
    {
        return L"r" + std::to_wstring(row) + L"c" + std::to_wstring(column);
    }
    void SetCell(int row, int column, const std::wstring& text)
    {
        LVITEMW item{};
        item.iSubItem = column;
        std::wstring copy = text;
        item.pszText = copy.data();
        SendMessageW(List, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    }
    void Select(int row, bool focus = false)
    {
        LVITEMW item{};
        item.state = LVIS_SELECTED | (focus ? LVIS_FOCUSED : 0);
        item.stateMask = item.state;
        SendMessageW(List, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    }
    void ClearSelection()
    {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED;
        SendMessageW(List, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    }
    std::wstring RowText(int row, uint32_t mask)
    {
        wchar_t* text = GetRowText(List, row, mask);
        std::wstring value = text ? text : L"<null>";
        HeapRelease(text);
        return value;
    }
    int Count() { return static_cast<int>(SendMessageW(List, LVM_GETITEMCOUNT, 0, 0)); }
    int Focused() { return static_cast<int>(SendMessageW(List, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED)); }
    static std::wstring TempPath(const wchar_t* name)
    {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        return std::wstring(folder) + name;
    }
    static std::string ReadFileBytes(const std::wstring& path)
    {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return "<missing>";
        std::string bytes(1 << 20, '\0');
        DWORD read = 0;
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
        CloseHandle(file);
        bytes.resize(read);
        return bytes;
    }

    HWND Window = nullptr;
    HWND List = nullptr;
};

TEST_F(LogRowsTest, RowTextJoinsVisibleCellsWhole)
{
    AddRows(1);
    // "#", "Process" and "Path": bits 0x1, 0x8 and 0x10000.
    EXPECT_EQ(RowText(0, 0x10009), L"r0c0\tr0c3\tr0c16");
    SetCell(0, 3, L"");
    EXPECT_EQ(RowText(0, 0x10009), L"r0c0\t\tr0c16");  // an empty cell keeps its TAB
    SetCell(0, 0, L"");
    EXPECT_EQ(RowText(0, 0x9), L"\t");
    EXPECT_EQ(RowText(0, 0), L"");
    std::wstring longPath = L"C:\\" + std::wstring(2000, L'p');
    SetCell(0, 16, longPath);
    EXPECT_EQ(RowText(0, 0x10000), longPath);  // not cut at 511
}

TEST(RowText, ContainsText)
{
    struct TCase {
        const wchar_t* Text;
        const wchar_t* Searched;
        bool CaseSensitive;
        bool Expected;
    };
    const TCase cases[] = {
        {L"C:\\Temp\\File.TXT", L"file.txt", false, true},
        {L"C:\\Temp\\File.TXT", L"file.txt", true, false},
        {L"C:\\Temp\\File.TXT", L"File.TXT", true, true},
        {L"\u00C4RGER \u00DCBER", L"\u00E4rger \u00FCber", false, true},  // not only A to Z
        {L"\u0416\u0443\u043A", L"\u0436\u0423\u043A", false, true},
        {L"\u00C4rger", L"\u00E4rger", true, false},
        {L"abc", L"c", false, true},     // at the very end
        {L"abc", L"abcd", false, false}, // longer than the text
        {L"a b", L"a b", false, true},
        {L"", L"x", false, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ContainsText(c.Text, c.Searched, c.CaseSensitive), c.Expected) << c.Text << L" / " << c.Searched;
}

TEST_F(LogRowsTest, SearchTextAndFindNext)
{
    AddRows(6);
    SetCell(2, 16, L"C:\\Data\\Report.doc");
    SetCell(2, 17, L"SUCCESS");
    SetCell(4, 18, L"Hidden needle");
    wchar_t* search = GetRowSearchText(List, 2, 0x30000);
    EXPECT_STREQ(search, L"C:\\Data\\Report.doc SUCCESS");
    HeapRelease(search);
    EXPECT_EQ(GetRowSearchText(List, 2, 0), nullptr);

    // Forward from the focused row; a text spanning two cells; no wrap.
    EXPECT_EQ(FindNextRow(List, AllColumns, L"report.doc success", false, false), 2);
    Select(2, true);
    EXPECT_EQ(FindNextRow(List, AllColumns, L"report.doc", false, false), -1);
    EXPECT_EQ(FindNextRow(List, AllColumns, L"needle", false, false), 4);
    // Hidden columns are not searched.
    EXPECT_EQ(FindNextRow(List, AllColumns & ~0x40000u, L"needle", false, false), -1);
    // NOT containing: the first later row without the text.
    EXPECT_EQ(FindNextRow(List, AllColumns, L"r3c", false, true), 4);
    Select(5, true);
    EXPECT_EQ(FindNextRow(List, AllColumns, L"zzz", false, true), -1);  // last row focused
}

TEST_F(LogRowsTest, CopyPutsUnicodeAndAnsiText)
{
    AddRows(3);
    SetCell(1, 16, L"C:\\\u0416\u0443\u043A\\\u6587\u4EF6.txt");
    struct TCase {
        std::vector<int> Rows;
        std::wstring Expected;
    };
    const TCase cases[] = {
        {{1}, L"r1c0\tC:\\\u0416\u0443\u043A\\\u6587\u4EF6.txt\r\n"},
        {{0, 2}, L"r0c0\tr0c16\r\nr2c0\tr2c16\r\n"},
    };
    for (const TCase& c : cases) {
        ClearSelection();
        for (int row : c.Rows)
            Select(row);
        CopySelectedRows(Window, List, 0x10001);
        ASSERT_TRUE(OpenClipboard(Window));
        HANDLE unicode = GetClipboardData(CF_UNICODETEXT);
        ASSERT_NE(unicode, nullptr);
        EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(unicode))), c.Expected);
        GlobalUnlock(unicode);
        HANDLE ansi = GetClipboardData(CF_TEXT);
        ASSERT_NE(ansi, nullptr);
        std::string ansiText = static_cast<const char*>(GlobalLock(ansi));
        GlobalUnlock(ansi);
        CloseClipboard();
        EXPECT_EQ(ansiText.size(), c.Expected.size());  // one byte a character in this code page
        EXPECT_EQ(ansiText.substr(0, 5), std::string(c.Expected.begin(), c.Expected.begin() + 5));
    }
}

TEST_F(LogRowsTest, SaveChoosesTheEncodingThatKeepsEveryCharacter)
{
    AddRows(2);
    std::wstring path = TempPath(L"vantrel_save_test.txt");
    ASSERT_EQ(WriteLogFile(List, 0x20001, path.c_str()), 0u);
    EXPECT_EQ(ReadFileBytes(path), "#\tStatus\t\r\nr0c0\tr0c17\r\nr1c0\tr1c17\r\n");

    SetCell(1, 17, L"\u00E9t\u00E9");  // in the ANSI code page: still ANSI
    ASSERT_EQ(WriteLogFile(List, 0x20000, path.c_str()), 0u);
    EXPECT_EQ(ReadFileBytes(path), "Status\t\r\nr0c17\r\n\xE9t\xE9\r\n");

    SetCell(1, 17, L"\u6587");  // not in it: UTF-8 with a byte-order mark
    ASSERT_EQ(WriteLogFile(List, 0x20000, path.c_str()), 0u);
    EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBFStatus\t\r\nr0c17\r\n\xE6\x96\x87\r\n");

    std::wstring longCell(3000, L'x');
    SetCell(0, 17, longCell);
    ASSERT_EQ(WriteLogFile(List, 0x20000, path.c_str()), 0u);
    EXPECT_NE(ReadFileBytes(path).find(std::string(3000, 'x') + "\r\n"), std::string::npos);
    DeleteFileW(path.c_str());

    // A folder cannot be written as a file: the error comes back.
    EXPECT_NE(WriteLogFile(List, 0x20000, TempPath(L"").c_str()), 0u);
}

TEST_F(LogRowsTest, DeleteFollowsTheSelectionRules)
{
    AddRows(10);
    for (int row = 3; row <= 5; ++row)
        Select(row);
    DeleteSelectedRows(Window, List);
    EXPECT_EQ(Count(), 7);
    EXPECT_EQ(Focused(), 3);
    EXPECT_EQ(RowText(3, 0x1), L"r6c0");
    EXPECT_EQ(SendMessageW(List, LVM_GETSELECTEDCOUNT, 0, 0), 1);

    ClearSelection();
    Select(5);
    Select(6);
    DeleteSelectedRows(Window, List);
    EXPECT_EQ(Count(), 5);
    EXPECT_EQ(Focused(), 4);  // the new last row

    // Nothing selected: message 55, nothing deleted.
    ClearSelection();
    DWORD thread = GetCurrentThreadId();
    std::wstring message;
    std::thread answer([&] {
        HWND box = WaitForThreadDialog(thread, L"Error", 5000);
        if (box) {
            message = MessageBoxText(box);
            ClickButton(box, IDOK);
        }
    });
    DeleteSelectedRows(Window, List);
    answer.join();
    EXPECT_EQ(message, L"No items are selected.\nSelect one or more items and repeat the action.");
    EXPECT_EQ(Count(), 5);
}

TEST_F(LogRowsTest, ClearDisplayAlsoDropsWaitingEntries)
{
    AddRows(4);
    LogList.Init();  // a capture interface does this in the program
    for (int i = 0; i < 3; ++i)
        LogList.Append(CreateLogEntry(nullptr, 0, L"C:\\waiting", 10));
    uint32_t nextNumber = 42;
    ClearDisplay(List, &nextNumber);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(nextNumber, 1u);
    EXPECT_EQ(LogList.TakeFirst(), nullptr);
    LogList.Destroy();
}

}  // namespace
