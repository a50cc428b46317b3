#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "base/heap.h"
#include "log/wildcard.h"
#include "res/resource.h"
#include "ui/log_list/log_row_commands.h"
#include "ui/toolkit/path_helpers.h"
#include "config/log_columns.h"
#include "config/settings.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_entry.h"
#include "log/log_list.h"
#include "log/module_table.h"
#include "log/process_list.h"
#include "log/stack_table.h"
#include "res/resource.h"
#include "support/dialog_finder.h"
#include "support/file_bytes.h"
#include "support/wait.h"
#include "ui/log_list/find_text_window.h"
#include "ui/log_list/log_clipboard.h"
#include "ui/log_list/log_list_view.h"
#include "ui/log_list/log_row_commands.h"
#include "ui/log_list/log_view_filter.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/process_tree_window.h"
#include "ui/log_list/properties_window.h"
#include "ui/toolkit/tab_pages.h"
#include "res/resource.h"
#include "ui/log_list/row_text.h"
#include "ui/log_list/save_file_types.h"
#include "ui/log_list/save_log.h"

namespace {

constexpr uint32_t AllColumns = 0x7FFFF;

// An owner-data report list with the log's nineteen columns over log rows, as the
// main window makes it. Row n has the display number n + 1, an unknown process
// (shown as "ID: 67108848") and, unless a test says otherwise, the path "C:\\row<n>".
class LogRowsTest : public testing::Test {
protected:
    // The Process cell asks the process table, which lives as long as the program.
    static void SetUpTestSuite() { ProcessList.Create(); }
    static void TearDownTestSuite() { ProcessList.Destroy(); }
    void SetUp() override
    {
        Window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
        List = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDATA, 0, 0,
                               800, 600, Window, nullptr, nullptr, nullptr);
        ASSERT_NE(List, nullptr);
        ASSERT_TRUE(AttachLogRows(List));
        for (uint32_t i = 0; i < LogColumnCount; ++i) {
            LVCOLUMNW column{};
            column.mask = LVCF_WIDTH | LVCF_SUBITEM;
            column.cx = 40;
            column.iSubItem = static_cast<int>(i);
            SendMessageW(List, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
        }
    }
    void TearDown() override
    {
        DetachLogRows(List);
        DestroyWindow(Window);
    }

    void AddRows(int count, std::vector<std::wstring> paths = {})
    {
        TLogRows* rows = LogRowsOf(List);
        for (int i = 0; i < count; ++i) {
            int row = static_cast<int>(rows->Count());
            std::wstring path = static_cast<size_t>(i) < paths.size() ? paths[i] : L"C:\\row" + std::to_wstring(row);
            TLogEntry* entry = CreateLogEntry(nullptr, 0, path.c_str(), path.size());
            entry->Number = static_cast<uint32_t>(row + 1);
            entry->ProcessId = 0x3FFFFF0;
            entry->DeviceObject = LogMarker64;
            entry->Status = 0;
            rows->Place(entry, false);
        }
        SyncRowCount(List, true);
    }
    TLogEntry* Entry(int row) { return GetRowEntry(List, row); }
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
    std::vector<int> Selected()
    {
        std::vector<int> rows;
        for (int row = -1; (row = static_cast<int>(SendMessageW(List, LVM_GETNEXTITEM, row, LVNI_SELECTED))) >= 0;)
            rows.push_back(row);
        return rows;
    }
    static std::wstring TempPath(const wchar_t* name)
    {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        return std::wstring(folder) + name;
    }

    HWND Window = nullptr;
    HWND List = nullptr;
};

// Several lists may carry rows at once; any other window has none, and a list has
// none after it let them go.
TEST(LogViewRows, EachListHasItsOwnRows)
{
    HWND first = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_POPUP | LVS_REPORT | LVS_OWNERDATA, 0, 0, 100, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    HWND second = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_POPUP | LVS_REPORT | LVS_OWNERDATA, 0, 0, 100, 100,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(LogRowsOf(first), nullptr);
    ASSERT_TRUE(AttachLogRows(first));
    EXPECT_FALSE(AttachLogRows(first));  // once only
    ASSERT_TRUE(AttachLogRows(second));
    ASSERT_NE(LogRowsOf(first), nullptr);
    EXPECT_NE(LogRowsOf(first), LogRowsOf(second));
    LogRowsOf(second)->Place(CreateLogEntry(nullptr, 0, L"C:\\second", 9), false);
    EXPECT_EQ(LogRowsOf(first)->Count(), 0u);
    EXPECT_STREQ(GetRowEntry(second, 0)->Path, L"C:\\second");
    EXPECT_EQ(GetRowEntry(first, 0), nullptr);
    EXPECT_EQ(LogRowsOf(GetDesktopWindow()), nullptr);
    EXPECT_EQ(LogRowsOf(nullptr), nullptr);
    DetachLogRows(second);
    EXPECT_EQ(LogRowsOf(second), nullptr);
    EXPECT_NE(LogRowsOf(first), nullptr);
    DetachLogRows(first);
    DestroyWindow(first);
    DestroyWindow(second);
}

TEST_F(LogRowsTest, RowTextJoinsVisibleCellsWhole)
{
    AddRows(1, {L"C:\\a"});
    // "#", "Process" and "Path": bits 0x1, 0x8 and 0x10000.
    EXPECT_EQ(RowText(0, 0x10009), L"1\tID: 67108848\tC:\\a");
    Entry(0)->Path[0] = L'\0';
    Entry(0)->PathUnits = 0;
    EXPECT_EQ(RowText(0, 0x10009), L"1\tID: 67108848\t");  // an empty cell keeps its TAB
    // "DeviceObject" holds its marker, "Type" has kind 0: two empty cells.
    EXPECT_EQ(RowText(0, 0x60), L"\t");
    EXPECT_EQ(RowText(0, 0), L"");
    EXPECT_EQ(RowText(1, 0x1), L"<null>");  // no such row
    std::wstring longPath = L"C:\\" + std::wstring(2000, L'p');
    AddRows(1, {longPath});
    EXPECT_EQ(RowText(1, 0x10000), longPath);  // not cut at 511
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
    AddRows(6, {L"C:\\row0", L"C:\\row1", L"C:\\Data\\Report.doc", L"C:\\row3", L"C:\\Hidden needle",
                L"C:\\row5"});
    wchar_t* search = GetRowSearchText(List, 2, 0x30000);
    EXPECT_STREQ(search, L"C:\\Data\\Report.doc STATUS_SUCCESS");
    HeapRelease(search);
    EXPECT_EQ(GetRowSearchText(List, 2, 0), nullptr);

    // Forward from the focused row; a text spanning two cells; no wrap.
    EXPECT_EQ(FindNextRow(List, AllColumns, L"report.doc status_success", false, false), 2);
    EXPECT_EQ(FindNextRow(List, AllColumns, L"report.doc status_success", true, false), -1);
    EXPECT_EQ(FindNextRow(List, AllColumns, L"Report.doc STATUS_SUCCESS", true, false), 2);
    Select(2, true);
    EXPECT_EQ(FindNextRow(List, AllColumns, L"report.doc", false, false), -1);
    EXPECT_EQ(FindNextRow(List, AllColumns, L"needle", false, false), 4);
    EXPECT_EQ(FindNextRow(List, AllColumns, L"SUCCESS", false, false), 3);  // at the very end of a row
    // Hidden columns are not searched; with none visible nothing is found.
    EXPECT_EQ(FindNextRow(List, AllColumns & ~0x10000u, L"needle", false, false), -1);
    EXPECT_EQ(FindNextRow(List, 0, L"row", false, true), -1);
    // NOT containing: the first later row without the text.
    EXPECT_EQ(FindNextRow(List, AllColumns, L"ROW", false, true), 4);
    Select(5, true);
    EXPECT_EQ(FindNextRow(List, AllColumns, L"zzz", false, true), -1);  // last row focused
}

// Find leaves the found row the only one selected, however many were selected before
// (a few are deselected one by one, many dropped at once) and keeps the rows.
TEST_F(LogRowsTest, FindSelectsOnlyTheFoundRow)
{
    std::vector<std::wstring> paths(200);
    for (int i = 0; i < 200; ++i)
        paths[i] = i == 150 ? L"C:\\the needle" : L"C:\\row" + std::to_wstring(i);
    AddRows(200, paths);
    HWND find = CreateFindWindow(Window);
    ASSERT_NE(find, nullptr);
    SetDlgItemTextW(find, IDC_FIND_TEXT, L"NEEDLE");
    FindNext(find, List, AllColumns);  // the first one shows the window
    for (int selected : {3, 120}) {
        ClearSelection();
        for (int row = 0; row < selected; ++row)
            Select(row, row == 0);
        ASSERT_EQ(static_cast<int>(Selected().size()), selected);
        FindNext(find, List, AllColumns);
        EXPECT_EQ(Selected(), (std::vector<int>{150})) << selected;
        EXPECT_EQ(Focused(), 150) << selected;
        EXPECT_EQ(Count(), 200) << selected;
        EXPECT_EQ(RowText(150, 0x10000), L"C:\\the needle");
    }
    DestroyWindow(find);
}

TEST_F(LogRowsTest, CopyPutsUnicodeAndAnsiText)
{
    AddRows(3, {L"C:\\row0", L"C:\\\u0416\u0443\u043A\\\u6587\u4EF6.txt"});
    struct TCase {
        std::vector<int> Rows;
        std::wstring Expected;
    };
    const TCase cases[] = {
        {{1}, L"2\tC:\\\u0416\u0443\u043A\\\u6587\u4EF6.txt\r\n"},
        {{0, 2}, L"1\tC:\\row0\r\n3\tC:\\row2\r\n"},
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

// A TAB or a line break inside a cell does not split its row: the saved text and the
// copied rows have one line a row and as many fields in each row as in the header.
TEST_F(LogRowsTest, CellsWithTabsAndLineBreaksKeepTheirRowWhole)
{
    AddRows(3, {L"C:\\a\tb.txt", L"C:\\line\r\nbreak", L"C:\\x64\\\tplain"});
    std::wstring path = TempPath(L"vantrel_escape_test.txt");
    ASSERT_EQ(WriteLogFile(List, 0x10001, path.c_str()), 0u);
    EXPECT_EQ(ReadFileBytes(path), "#\tPath\r\n1\tC:\\a\\x09b.txt\r\n2\tC:\\line\\x0D\\x0Abreak\r\n"
                                   "3\tC:\\\\x64\\\\\\x09plain\r\n");
    DeleteFileW(path.c_str());
    for (int row = 0; row < 3; ++row)
        Select(row);
    CopySelectedRows(Window, List, 0x10001);
    ASSERT_TRUE(OpenClipboard(Window));
    HANDLE unicode = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(unicode, nullptr);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(unicode))),
              L"1\tC:\\a\\x09b.txt\r\n2\tC:\\line\\x0D\\x0Abreak\r\n3\tC:\\\\x64\\\\\\x09plain\r\n");
    GlobalUnlock(unicode);
    CloseClipboard();
}

// A path may hold a NUL: the list, the saved text, the copied rows and the CSV file
// keep what follows it, the texts in their escape.
TEST_F(LogRowsTest, APathHoldingANulIsShownSavedAndCopiedWhole)
{
    using namespace std::string_literals;
    AddRows(1, {L"C:\\a\0b.txt"s});
    wchar_t shown[64] = {};
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iSubItem = ColumnPath;
    item.pszText = shown;
    item.cchTextMax = 64;
    GetLogCellText(List, &item);  // the list's question for the cell's text
    EXPECT_STREQ(shown, L"C:\\a\\x00b.txt");

    std::wstring path = TempPath(L"vantrel_nul_test.txt");
    ASSERT_EQ(WriteLogFile(List, 0x10001, path.c_str()), 0u);
    EXPECT_EQ(ReadFileBytes(path), "#\tPath\r\n1\tC:\\a\\x00b.txt\r\n");
    ASSERT_EQ(WriteLogCsvFile(List, 0x10001, path.c_str()), 0u);
    EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBF#,Path\r\n1,\"C:\\a\0b.txt\"\r\n"s);
    DeleteFileW(path.c_str());

    Select(0);
    CopySelectedRows(Window, List, 0x10001);
    ASSERT_TRUE(OpenClipboard(Window));
    HANDLE unicode = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(unicode, nullptr);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(unicode))), L"1\tC:\\a\\x00b.txt\r\n");
    GlobalUnlock(unicode);
    CloseClipboard();
}

TEST_F(LogRowsTest, SaveChoosesTheEncodingThatKeepsEveryCharacter)
{
    AddRows(2);
    std::wstring path = TempPath(L"vantrel_save_test.txt");
    ASSERT_EQ(WriteLogFile(List, 0x20001, path.c_str()), 0u);
    EXPECT_EQ(ReadFileBytes(path), "#\tStatus\r\n1\tSTATUS_SUCCESS\r\n2\tSTATUS_SUCCESS\r\n");

    wcscpy(Entry(1)->Path, L"\u00E9t\u00E9");  // in the ANSI code page: still ANSI
    Entry(1)->PathUnits = 3;
    ASSERT_EQ(WriteLogFile(List, 0x10000, path.c_str()), 0u);
    EXPECT_EQ(ReadFileBytes(path), "Path\r\nC:\\row0\r\n\xE9t\xE9\r\n");

    wcscpy(Entry(1)->Path, L"\u6587");  // not in it: UTF-8 with a byte-order mark
    Entry(1)->PathUnits = 1;
    ASSERT_EQ(WriteLogFile(List, 0x10000, path.c_str()), 0u);
    EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBFPath\r\nC:\\row0\r\n\xE6\x96\x87\r\n");

    // A path of 2,000 characters is saved whole.
    std::wstring longPath = L"C:\\" + std::wstring(2000, L'x');
    AddRows(1, {longPath});
    ASSERT_EQ(WriteLogFile(List, 0x10000, path.c_str()), 0u);
    EXPECT_NE(ReadFileBytes(path).find(std::string(2000, 'x') + "\r\n"), std::string::npos);

    // Enough rows that the text goes out in several pieces, the last row with a
    // character the code page lacks: the whole file starts again as UTF-8.
    AddRows(20000);
    wcscpy(Entry(20002)->Path, L"\u6587");
    Entry(20002)->PathUnits = 1;
    ASSERT_EQ(WriteLogFile(List, 0x10001, path.c_str()), 0u);
    std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes.substr(0, 15), "\xEF\xBB\xBF#\tPath\r\n1\tC:");
    EXPECT_EQ(bytes.substr(bytes.size() - 11), "20003\t\xE6\x96\x87\r\n");
    EXPECT_NE(bytes.find("\r\n10000\tC:\\row9999\r\n"), std::string::npos);
    DeleteFileW(path.c_str());

    // A folder cannot be written as a file: the error comes back.
    EXPECT_NE(WriteLogFile(List, 0x20000, TempPath(L"").c_str()), 0u);
}

TEST_F(LogRowsTest, FailedSaveLeavesTheEarlierFileAsItWas)
{
    AddRows(3);
    std::wstring path = TempPath(L"vantrel_kept.txt");
    HANDLE earlier = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(earlier, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(earlier, "earlier log", 11, &written, nullptr);
    CloseHandle(earlier);
    // Another program holds the file open for reading and writing but not for
    // replacing: the save fails, and the file keeps what it had.
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_NE(WriteLogFile(List, 0x10001, path.c_str()), 0u);
    CloseHandle(holder);
    EXPECT_EQ(ReadFileBytes(path), "earlier log");
    // Nothing is left beside it.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(TempPath(L"vtl*.tmp").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    DeleteFileW(path.c_str());
}

TEST_F(LogRowsTest, DeleteFollowsTheSelectionRules)
{
    AddRows(10);
    for (int row = 3; row <= 5; ++row)
        Select(row);
    DeleteSelectedRows(Window, List);
    EXPECT_EQ(Count(), 7);
    EXPECT_EQ(Focused(), 3);
    EXPECT_EQ(RowText(3, 0x1), L"7");
    EXPECT_EQ(Selected(), (std::vector<int>{3}));

    ClearSelection();
    Select(5);
    Select(6);
    DeleteSelectedRows(Window, List);
    EXPECT_EQ(Count(), 5);
    EXPECT_EQ(Focused(), 4);  // the new last row
    EXPECT_EQ(Selected(), (std::vector<int>{4}));

    // Nothing selected: message 55, nothing deleted.
    ClearSelection();
    DWORD thread = GetCurrentThreadId();
    std::wstring message;
    std::thread answer([&] {
        HWND box = WaitForThreadDialog(thread, L"Error", WaitLimitMs);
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

TEST_F(LogRowsTest, DeleteOfScatteredSelections)
{
    struct TCase {
        const char* Name;
        std::vector<int> Selected;
        std::vector<std::wstring> Left;  // display numbers
        int Focus;                       // selected and focused afterwards
    };
    const TCase cases[] = {
        {"first rows", {0, 1, 2}, {L"4", L"5", L"6", L"7", L"8"}, 0},
        {"last rows", {6, 7}, {L"1", L"2", L"3", L"4", L"5", L"6"}, 5},
        {"every other row", {0, 2, 4, 6}, {L"2", L"4", L"6", L"8"}, 0},
        {"every other from the second", {1, 3, 5, 7}, {L"1", L"3", L"5", L"7"}, 1},
        {"all", {0, 1, 2, 3, 4, 5, 6, 7}, {}, -1},
    };
    for (const TCase& c : cases) {
        LogRowsOf(List)->Clear();
        SyncRowCount(List, false);
        AddRows(8);
        ClearSelection();
        for (int row : c.Selected)
            Select(row);
        DeleteSelectedRows(Window, List);
        std::vector<std::wstring> left;
        for (int row = 0; row < Count(); ++row)
            left.push_back(RowText(row, 0x1));
        EXPECT_EQ(left, c.Left) << c.Name;
        EXPECT_EQ(static_cast<int>(LogRowsOf(List)->Count()), Count()) << c.Name;
        EXPECT_EQ(Focused(), c.Focus) << c.Name;
        EXPECT_EQ(Selected(), c.Focus < 0 ? std::vector<int>{} : std::vector<int>{c.Focus}) << c.Name;
    }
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

// The save dialog's file types: text first (the default), CSV second, then the rest
// of the text types.
TEST_F(LogRowsTest, SaveOffersCsvAsTheSecondFileType)
{
    wchar_t filter[512];
    ASSERT_TRUE(BuildSaveFilter(filter, 512));
    std::vector<std::wstring> parts;
    for (const wchar_t* at = filter; *at; at += wcslen(at) + 1)
        parts.push_back(at);
    const std::vector<std::wstring> expected = {
        L"Text Files (*.txt)", L"*.txt", L"CSV Files, comma-separated values (*.csv)", L"*.csv",
        L"Vantrel log files, every field (*.vlog)", L"*.vlog",
        L"Log Files (*.log)",  L"*.log", L"All Files (*.*)",                           L"*.*"};
    EXPECT_EQ(parts, expected);
    wchar_t tooSmall[20];
    EXPECT_FALSE(BuildSaveFilter(tooSmall, 20));

    struct TCase {
        DWORD Index;
        const wchar_t* Name;
        TSaveFormat Format;
        const wchar_t* Extension;  // proposed for a name typed without one
    } cases[] = {
        {1, L"C:\\logs\\a.txt", TSaveFormat::Text, L"txt"},
        {1, L"C:\\logs\\a.CSV", TSaveFormat::Csv, L"txt"},  // a typed ".csv" still gives CSV
        {2, L"C:\\logs\\a.txt", TSaveFormat::Csv, L"csv"},  // the chosen type wins
        {3, L"C:\\logs\\a.txt", TSaveFormat::LogFile, L"vlog"},
        {1, L"C:\\logs\\a.Vlog", TSaveFormat::LogFile, L"txt"},
        {4, L"C:\\logs\\a.log", TSaveFormat::Text, L"log"},
        {5, L"C:\\logs\\a.csv", TSaveFormat::Csv, L"txt"},
        {5, L"C:\\logs\\a.vlog", TSaveFormat::LogFile, L"txt"},
        {5, L"C:\\x.csv\\a", TSaveFormat::Text, L"txt"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(SaveFormatOfChoice(c.Index, c.Name), c.Format) << c.Index << " " << c.Name;
        wchar_t extension[16];
        SaveTypeExtension(filter, c.Index, extension, 16);
        EXPECT_STREQ(extension, c.Extension) << c.Index;
    }

    // Through the dialog, as a user picks the type and types a name without extension.
    AddRows(2, {L"C:\\a,b.txt", L"C:\\say \"hi\""});
    std::wstring folder = TempPath(L"");
    std::wstring typed = folder + L"vantrel_typed";
    std::wstring written = typed + L".csv";
    DeleteFileW(written.c_str());
    wchar_t savedFolder[MAX_PATH];
    wcscpy(savedFolder, Settings.SaveInitialDir);
    DWORD thread = GetCurrentThreadId();
    std::vector<std::wstring> offered;
    std::thread answer([&] {
        HWND dialog = WaitForThreadDialog(thread, L"Save log to file", 10000);
        if (!dialog)
            return;
        HWND types = GetDlgItem(dialog, 0x470);
        int count = static_cast<int>(SendMessageW(types, CB_GETCOUNT, 0, 0));
        for (int item = 0; item < count; ++item) {
            wchar_t text[128] = L"";
            SendMessageW(types, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text));
            offered.push_back(text);
        }
        SendMessageW(types, CB_SETCURSEL, 1, 0);
        // What the box tells its dialog when a user picks an item.
        for (WORD code : {CBN_SELCHANGE, CBN_SELENDOK})
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(0x470, code), reinterpret_cast<LPARAM>(types));
        for (int id : {0x480, 0x47C})
            if (HWND field = GetDlgItem(dialog, id))
                SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    SaveLogToFile(Window, List, 0x10001);
    answer.join();
    wcscpy(Settings.SaveInitialDir, savedFolder);
    ASSERT_GE(offered.size(), 3u);
    EXPECT_EQ(offered[0], L"Text Files (*.txt)");
    EXPECT_EQ(offered[1], L"CSV Files, comma-separated values (*.csv)");
    EXPECT_EQ(offered[2], L"Vantrel log files, every field (*.vlog)");
    EXPECT_EQ(ReadFileBytes(written), "\xEF\xBB\xBF#,Path\r\n1,\"C:\\a,b.txt\"\r\n2,\"C:\\say \"\"hi\"\"\"\r\n");
    DeleteFileW(written.c_str());
}

bool NoDriveLinks(wchar_t, wchar_t*, uint32_t, uint32_t*)
{
    return false;
}

// The filters applied to the rows shown: the view keeps the user's selection and
// focus where it can; copy, delete and the count act on the rows shown; showing all
// brings the hidden rows back in their order.
TEST_F(LogRowsTest, ApplyingFiltersToTheLogKeepsThePlaceAndActsOnTheRowsShown)
{
    DeviceNameMap.Create(NoDriveLinks);
    SetDefaultFilters();
    // Rows 0-9 in C:\keep, C:\drop, C:\keep, ... : the odd rows' folder will be excluded.
    std::vector<std::wstring> paths;
    for (int row = 0; row < 10; ++row)
        paths.push_back(std::wstring(row % 2 ? L"C:\\drop\\" : L"C:\\keep\\") + std::to_wstring(row));
    AddRows(10, paths);
    for (int row = 0; row < 10; ++row)
        Entry(row)->Kind = 1;
    Select(2);
    Select(3);
    Select(5, true);  // focused, and about to be hidden
    SetPathLists(L"*\0", L"C:\\drop\\*\0");
    ApplyFiltersToLog(Window, List, false);
    EXPECT_EQ(Count(), 5);
    EXPECT_EQ(LogRowsOf(List)->TotalCount(), 10u);
    EXPECT_EQ(RowText(4, 0x10001), L"9\tC:\\keep\\8");
    // Row 2 (now 1) stays selected; the focus goes to the next row shown behind 5 (6, now 3).
    EXPECT_EQ(Selected(), (std::vector<int>{1}));
    EXPECT_EQ(Focused(), 3);

    // Copy takes the rows selected in view.
    Select(3);
    CopySelectedRows(Window, List, 0x10001);
    ASSERT_TRUE(OpenClipboard(Window));
    HANDLE unicode = GetClipboardData(CF_UNICODETEXT);
    std::wstring copied = unicode ? static_cast<const wchar_t*>(GlobalLock(unicode)) : L"<none>";
    if (unicode)
        GlobalUnlock(unicode);
    CloseClipboard();
    EXPECT_EQ(copied, L"3\tC:\\keep\\2\r\n7\tC:\\keep\\6\r\n");

    // A row arriving meanwhile is shown; the hidden rows stay hidden.
    AddRows(1, {L"C:\\drop\\late"});
    EXPECT_EQ(Count(), 6);
    EXPECT_EQ(RowText(5, 0x10000), L"C:\\drop\\late");

    // Delete takes the selected rows of the view (keep\2 and keep\6) and nothing hidden.
    DeleteSelectedRows(Window, List);
    EXPECT_EQ(Count(), 4);
    EXPECT_EQ(LogRowsOf(List)->TotalCount(), 9u);
    EXPECT_EQ(Focused(), 1);

    // Show all: every row left, in its order; the focused row keeps the focus.
    TLogEntry* focused = Entry(Focused());
    ShowAllLogRows(List);
    EXPECT_FALSE(LogRowsOf(List)->IsFiltered());
    std::vector<std::wstring> all;
    for (int row = 0; row < Count(); ++row)
        all.push_back(RowText(row, 0x10000));
    EXPECT_EQ(all, (std::vector<std::wstring>{L"C:\\keep\\0", L"C:\\drop\\1", L"C:\\drop\\3", L"C:\\keep\\4",
                                              L"C:\\drop\\5", L"C:\\drop\\7", L"C:\\keep\\8", L"C:\\drop\\9",
                                              L"C:\\drop\\late"}));
    ASSERT_GE(Focused(), 0);
    EXPECT_EQ(Entry(Focused()), focused);
    EXPECT_EQ(Selected(), (std::vector<int>{Focused()}));

    // Only hidden rows selected, the focus on one of them: the next row shown behind it
    // takes the focus and the selection.
    ClearSelection();
    Select(7);          // C:\drop\9
    Select(4, true);    // C:\drop\5
    ApplyFiltersToLog(Window, List, false);
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(Focused(), 2);  // C:\keep\8
    EXPECT_EQ(Selected(), (std::vector<int>{2}));
    EXPECT_EQ(RowText(2, 0x10000), L"C:\\keep\\8");

    SetDefaultFilters();
    SetPathLists(nullptr, nullptr);
    DeviceNameMap.Destroy();
}

// "Exclude path" turns a row's literal path into a pattern: one that stands for that
// path and not for others, and that the settings file keeps on its one line.
TEST(ExcludePattern, ALiteralPathStandsForItselfOnly)
{
    struct TCase {
        const wchar_t* Path;
        const wchar_t* Pattern;
        const wchar_t* Other;  // a path the pattern must not stand for
    };
    const TCase cases[] = {
        {L"C:\\Temp\\a.txt", L"C:\\Temp\\a.txt", L"C:\\Temp\\b.txt"},
        {L"C:\\x*y", L"C:\\x?y", L"C:\\xanything else y"},
        {L"C:\\a|*\\b", L"C:\\a??\\b", L"C:\\a\\c\\b"},
        {L"C:\\what?.txt", L"C:\\what?.txt", L"C:\\whatever.txt"},
    };
    for (const TCase& c : cases) {
        wchar_t path[MAX_PATH];
        wcscpy(path, c.Path);
        ASSERT_EQ(PathPatternOf(path), 0u) << c.Path;
        EXPECT_STREQ(path, c.Pattern);
        EXPECT_TRUE(MatchWildcard(c.Path, path)) << c.Path;
        EXPECT_FALSE(MatchWildcard(c.Other, path)) << c.Path;
    }
    // What no pattern can stand for is refused, and the path stays as it was.
    struct TRefusal {
        const wchar_t* Path;
        uint32_t Message;
    };
    const TRefusal refusals[] = {
        {L"*", IDS_PATH_WILDCARD_AT_END},
        {L"C:\\a|", IDS_PATH_WILDCARD_AT_END},
        {L"C:\\a\r\n[Options]\r\nFilterType=2", IDS_PATH_LINE_BREAK},
        {L"C:\\a\nb", IDS_PATH_LINE_BREAK},
    };
    for (const TRefusal& r : refusals) {
        wchar_t path[MAX_PATH];
        wcscpy(path, r.Path);
        EXPECT_EQ(PathPatternOf(path), r.Message) << r.Path;
        EXPECT_STREQ(path, r.Path);
    }
}

}  // namespace

namespace {


// Runs the thread's messages (the window's follow timer) until `title` shows.
bool WaitForTitle(HWND window, const std::wstring& title)
{
    return WaitUntil([&] {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return WindowText(window) == title;
    });
}

// The text of the properties window's Request page.
HWND RequestText(HWND properties)
{
    return GetDlgItem(TabPageWindow(GetDlgItem(properties, IDC_PROPERTIES_TAB), 0), IDC_PROPERTIES_TEXT);
}

bool KeepAllBut4And5(const TLogEntry& entry, void*)
{
    return entry.Number != 4 && entry.Number != 5;
}

}  // namespace

// The properties window steps through the rows shown, and when its row is hidden or
// deleted it moves on to the next row shown, never reading a freed entry.
TEST_F(LogRowsTest, PropertiesWindowStepsOverHiddenAndDeletedRows)
{
    AddRows(10);
    Select(2, true);
    ShowRowProperties(Window, List);
    HWND properties = RowPropertiesWindow();
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(WindowText(properties), L"Properties of row 3");
    auto page = [&] {
        wchar_t text[64] = L"";
        GetWindowTextW(RequestText(properties), text, 64);
        return std::wstring(text).substr(0, std::wstring(text).find(L"\r\n"));
    };
    EXPECT_EQ(page(), L"Number\t3");

    SendMessageW(properties, WM_COMMAND, IDC_PROPERTIES_NEXT, 0);
    EXPECT_EQ(WindowText(properties), L"Properties of row 4");
    EXPECT_EQ(Focused(), 3);  // the list goes along

    // Its row hidden (with the one behind it): the next row shown.
    ASSERT_TRUE(LogRowsOf(List)->HideMore(KeepAllBut4And5, nullptr));
    SyncRowCount(List, false);
    EXPECT_TRUE(WaitForTitle(properties, L"Properties of row 6"));
    EXPECT_EQ(page(), L"Number\t6");
    SendMessageW(properties, WM_COMMAND, IDC_PROPERTIES_PREVIOUS, 0);
    EXPECT_EQ(WindowText(properties), L"Properties of row 3");
    // Down in the text steps as Next does.
    SendMessageW(RequestText(properties), WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(WindowText(properties), L"Properties of row 6");

    // Its row deleted with the row behind it: the next survivor.
    ClearSelection();
    Select(3);  // number 6
    Select(4);  // number 7
    DeleteSelectedRows(Window, List);
    EXPECT_TRUE(WaitForTitle(properties, L"Properties of row 8"));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(properties, IDC_PROPERTIES_NEXT)));

    // Every row gone: nothing shown, nothing to step to.
    LogRowsOf(List)->Clear();
    SyncRowCount(List, false);
    EXPECT_TRUE(WaitForTitle(properties, L"Properties (no row left)"));
    EXPECT_EQ(page(), L"");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(properties, IDC_PROPERTIES_NEXT)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(properties, IDC_PROPERTIES_COPY)));
    SendMessageW(properties, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(RowPropertiesWindow(), nullptr);
}

// The Stack page lists the row's frames by module; a line's selection shows the module's
// path, and Copy gives the lines; a row without frames says so.
TEST_F(LogRowsTest, TheStackPageListsTheFramesOfTheRow)
{
    StackTable.Clear();
    ModuleTable.Clear();
    AddRows(2);
    TModule driver = {KernelModulesId, 0xFFFFF80000100000, 0x80000, 0x4A000000, 0, 0, nullptr};
    const wchar_t* driverPath = L"\\SystemRoot\\System32\\drivers\\testfs.sys";
    ModuleTable.Add(driver, driverPath, wcslen(driverPath));
    TModule app = {0x3FFFFF0, 0x00007FF700000000, 0x20000, 0, 0, 0, nullptr};
    ModuleTable.Add(app, L"C:\\app\\app.exe", 14);
    const uint64_t frames[] = {0xFFFFF80000101A2C, 0x00007FF700001234, 0x00007FF800000000};
    SetEntryStack(*Entry(0), StackTable.Intern(frames, 1, 2));
    Select(0, true);
    ShowRowProperties(Window, List);
    HWND properties = RowPropertiesWindow();
    ASSERT_NE(properties, nullptr);
    HWND page = TabPageWindow(GetDlgItem(properties, IDC_PROPERTIES_TAB), 2);
    ASSERT_NE(page, nullptr);
    HWND lines = GetDlgItem(page, IDC_STACK_FRAMES);
    auto texts = [&] {
        std::vector<std::wstring> all;
        int count = static_cast<int>(SendMessageW(lines, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            wchar_t text[400] = L"";
            SendMessageW(lines, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            all.push_back(text);
        }
        return all;
    };
    std::vector<std::wstring> expected = {L"K  testfs.sys+0x1A2C", L"U  app.exe+0x1234", L"U  0x00007FF800000000"};
    EXPECT_EQ(texts(), expected);
    SendMessageW(lines, LB_SETCURSEL, 1, 0);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_STACK_FRAMES, LBN_SELCHANGE), reinterpret_cast<LPARAM>(lines));
    EXPECT_NE(WindowText(GetDlgItem(page, IDC_STACK_MODULE)).find(L"Path\tC:\\app\\app.exe\r\n"), std::wstring::npos);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_STACK_COPY, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, IDC_STACK_COPY)));
    ASSERT_TRUE(OpenClipboard(Window));
    HANDLE unicode = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(unicode, nullptr);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(unicode))),
              L"K  testfs.sys+0x1A2C\r\nU  app.exe+0x1234\r\nU  0x00007FF800000000\r\n");
    GlobalUnlock(unicode);
    CloseClipboard();

    SendMessageW(properties, WM_COMMAND, IDC_PROPERTIES_NEXT, 0);
    EXPECT_EQ(texts(), std::vector<std::wstring>{L"(no stack was captured for this request)"});
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_STACK_COPY)));
    SendMessageW(properties, WM_COMMAND, IDCANCEL, 0);
    StackTable.Clear();
    ModuleTable.Clear();
}

namespace {

// The texts of a tree's items below `parent` (the roots for null), in order.
std::vector<std::wstring> TreeItems(HWND tree, HTREEITEM parent)
{
    std::vector<std::wstring> texts;
    auto item = reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, parent ? TVGN_CHILD : TVGN_ROOT, reinterpret_cast<LPARAM>(parent)));
    for (; item; item = reinterpret_cast<HTREEITEM>(
                     SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
        wchar_t text[300] = L"";
        TVITEMW data{};
        data.mask = TVIF_TEXT;
        data.hItem = item;
        data.pszText = text;
        data.cchTextMax = 300;
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data));
        texts.push_back(text);
    }
    return texts;
}

}  // namespace

// The tree shows the rows' processes by parent; "... and its descendants" narrows the
// rows to the parent and its children, the orphan's rows hidden.
// The tree's icons come from the image files the instances name, read only from a
// program file on a local drive: this test program (which carries the program's icons)
// shows its own; the same file named by a device path, and a missing file, get the
// generic one.
TEST_F(LogRowsTest, ProcessTreeReadsIconsOnlyFromLocalProgramFiles)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    constexpr uint64_t own = 0x3E00100, shared = 0x3E00110, missing = 0x3E00120;
    ASSERT_TRUE(ProcessList.Put(own, self, static_cast<uint32_t>(wcsrchr(self, L'\\') + 1 - self), ProcessLogged));
    // The same file through a device path: readable, yet not a local drive's path.
    std::wstring device = std::wstring(L"\\\\?\\") + self;
    ASSERT_TRUE(ProcessList.Put(shared, device.c_str(), 0, ProcessLogged));
    ASSERT_TRUE(ProcessList.Put(missing, L"C:\\Lab\\missing.exe", 7, ProcessLogged));
    AddRows(3);
    const uint64_t pids[] = {own, shared, missing};
    for (int row = 0; row < 3; ++row)
        Entry(row)->ProcessId = pids[row];

    DWORD thread = GetCurrentThreadId();
    std::vector<int> images;
    std::thread user([&] {
        HWND dialog = WaitForThreadDialog(thread, L"Process tree", WaitLimitMs);
        if (!dialog)
            return;
        HWND tree = GetDlgItem(dialog, IDC_TREE);
        for (auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); item;
             item = reinterpret_cast<HTREEITEM>(
                 SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
            TVITEMW data{};
            data.mask = TVIF_IMAGE;
            data.hItem = item;
            SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data));
            images.push_back(data.iImage);
        }
        ClickButton(dialog, IDCANCEL);
    });
    ShowProcessTree(Window, List);
    user.join();
    ASSERT_EQ(images.size(), 3u);
    EXPECT_GT(images[0], 0);  // its own icon, beside the generic one at 0
    EXPECT_EQ(images[1], 0);
    EXPECT_EQ(images[2], 0);
}

TEST_F(LogRowsTest, ProcessTreeNarrowsTheRowsToAProcessAndItsDescendants)
{
    constexpr uint64_t parent = 0x3E00000, childA = 0x3E00010, childB = 0x3E00020, orphan = 0x3E00030;
    const struct {
        uint64_t Pid;
        const wchar_t* Path;
        uint64_t Parent;
    } processes[] = {{parent, L"C:\\Lab\\shell.exe", 4}, {childA, L"C:\\Lab\\childA.exe", parent},
                     {childB, L"C:\\Lab\\childB.exe", parent}, {orphan, L"C:\\Lab\\orphan.exe", 0x3E00040}};
    for (const auto& process : processes) {
        ASSERT_TRUE(ProcessList.Put(process.Pid, process.Path, 7, ProcessLogged));
        TProcessEntry* entry = ProcessList.Get(process.Pid);
        entry->ParentKnown = true;
        entry->ParentPid = process.Parent;
    }
    AddRows(6);
    const uint64_t pids[] = {orphan, parent, childA, orphan, childB, childA};
    for (int row = 0; row < 6; ++row)
        Entry(row)->ProcessId = pids[row];

    DWORD thread = GetCurrentThreadId();
    std::vector<std::wstring> roots, children;
    int countAfter = -1;
    std::thread user([&] {
        HWND dialog = WaitForThreadDialog(thread, L"Process tree", WaitLimitMs);
        if (!dialog)
            return;
        HWND tree = GetDlgItem(dialog, IDC_TREE);
        roots = TreeItems(tree, nullptr);
        auto first = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        first = reinterpret_cast<HTREEITEM>(
            SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(first)));  // shell.exe
        children = TreeItems(tree, first);
        SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(first));
        ClickButton(dialog, IDC_TREE_SHOW_DESCENDANTS);
        WaitUntil([&] { return SendMessageW(List, LVM_GETITEMCOUNT, 0, 0) == 4; });
        countAfter = static_cast<int>(SendMessageW(List, LVM_GETITEMCOUNT, 0, 0));
        ClickButton(dialog, IDCANCEL);
    });
    ShowProcessTree(Window, List);
    user.join();
    EXPECT_EQ(roots, (std::vector<std::wstring>{L"orphan.exe (65011760) - 2 rows", L"shell.exe (65011712) - 1 rows"}));
    EXPECT_EQ(children,
              (std::vector<std::wstring>{L"childA.exe (65011728) - 2 rows", L"childB.exe (65011744) - 1 rows"}));
    EXPECT_EQ(countAfter, 4);
    ASSERT_EQ(Count(), 4);
    EXPECT_EQ(Entry(0)->ProcessId, parent);
    EXPECT_EQ(Entry(3)->ProcessId, childA);
}
