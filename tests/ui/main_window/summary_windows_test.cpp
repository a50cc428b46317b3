// The Tools menu's summaries over a small capture of known rows: the counts their
// lines show, sorting by a column and back, and the rows their "show only" actions
// leave in the log.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/settings.h"
#include "log/activity_slices.h"
#include "log/filter_settings.h"
#include "res/resource.h"
#include "support/dialog_finder.h"
#include "support/file_bytes.h"
#include "support/wait.h"
#include "ui/dialogs/activity_window.h"
#include "ui/dialogs/summary_table_window.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/main_window/main_window_data.h"
#include "ui/main_window_fixture.h"

namespace {

// Without Fast I/O as IRPs, without process events: a plain back-end.
constexpr uint32_t Features = 0x01;
constexpr uint64_t NoInformation = ~0ull;
constexpr uint32_t StatusNotFound = 0xC0000034;
// 2027-01-03 10:00:00 (local, as entries hold it).
constexpr uint64_t Base = 133801992000000000ull;
constexpr uint64_t Ms = TicksPerMillisecond;

struct TRow {
    const wchar_t* Path;
    uint32_t Major;
    uint64_t Length;
    uint64_t Information;
    uint32_t Status;
    uint32_t Duration;
    uint64_t Pid;
    uint64_t TimeMs;
};

const TRow Rows[] = {
    {L"C:\\data\\a.txt", 0x00, 0, 1, 0, 3, 100, 0},                             // open
    {L"C:\\data\\a.txt", 0x03, 4096, 100, 0, 7, 100, 5},                        // read 4096, got 100
    {L"C:\\DATA\\A.TXT", 0x03, 512, 9999, 0, 1, 200, 12},                       // more than its length
    {L"C:\\data\\a.txt", 0x04, 300, 300, 0, 2, 100, 30},                        // write
    {L"C:\\data\\a.txt", 0x03, 4096, 0, StatusNotFound, 20, 100, 31},           // failed read
    {L"C:\\data\\b.log", 0x00, 0, 0, StatusNotFound, 0, 200, 1500},             // failed open
    {L"C:\\data\\b.log", 0x12, 0, 0, 0, 4, 200, 1600},                          // other
    {L"C:\\data\\b.log", 0x04, 64, NoInformation, StatusMarker, 0, 200, 1700},  // no result yet
    {L"C:\\c.sys", 0x03, 8192, 8192, 0, 1, 100, 2500},                          // read
};

class SummaryWindows : public testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        Capture = new TScriptedCapture(Features);
        Run = new TMainWindowRun(Capture);
        ASSERT_NE(Run->Window(), nullptr);
        uint32_t sequence = 0;
        for (const TRow& row : Rows) {
            TLogEntry* entry = NewBareEntry(++sequence, row.Path);
            entry->Kind = 1;
            entry->MajorFunction = row.Major;
            entry->Parameters[0] = row.Length;
            entry->Information = row.Information;
            entry->Status = row.Status;
            entry->Duration = row.Duration;
            entry->ProcessId = row.Pid;
            uint64_t time = Base + row.TimeMs * Ms;
            entry->TimeSent.dwLowDateTime = static_cast<DWORD>(time);
            entry->TimeSent.dwHighDateTime = static_cast<DWORD>(time >> 32);
            InjectEntry(entry);
        }
        Run->Fill();
        ASSERT_EQ(RowCount(Run->List()), static_cast<int>(std::size(Rows)));
    }
    void TearDown() override
    {
        delete Run;
        delete Capture;
        SetDefaultFilters();
    }
    TMainWindowData* Data() { return GetMainWindowData(Run->Window()); }

    // Opens a summary through its command and counts every row at once.
    HWND Open(UINT command, HWND TMainWindowData::*handle)
    {
        PostMessageW(Run->Window(), WM_COMMAND, command, 0);
        Run->Sync();
        HWND window = Data()->*handle;
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_TRUE(GetMenuState(GetMenu(Run->Window()), command, MF_BYCOMMAND) & MF_CHECKED);
        Refresh(window);
        return window;
    }
    void Refresh(HWND window)
    {
        Run->OnUi([window] { RefreshSummaryWindow(window); });
    }
    static HWND ListOf(HWND window) { return GetDlgItem(window, IDC_SUMMARY_LIST); }
    // The lines as shown: each a row of cells.
    std::vector<std::vector<std::wstring>> Lines(HWND window, int columns)
    {
        std::vector<std::vector<std::wstring>> lines;
        HWND list = ListOf(window);
        for (int row = 0; row < RowCount(list); ++row) {
            std::vector<std::wstring> cells;
            for (int column = 0; column < columns; ++column)
                cells.push_back(CellText(list, row, column));
            lines.push_back(cells);
        }
        return lines;
    }
    std::vector<std::wstring> FirstCells(HWND window)
    {
        std::vector<std::wstring> cells;
        for (const auto& line : Lines(window, 1))
            cells.push_back(line[0]);
        return cells;
    }
    void ClickColumn(HWND window, int column)
    {
        Run->OnUi([window, column] {
            NMLISTVIEW click{};
            click.hdr = {ListOf(window), IDC_SUMMARY_LIST, LVN_COLUMNCLICK};
            click.iSubItem = column;
            SendMessageW(window, WM_NOTIFY, IDC_SUMMARY_LIST, reinterpret_cast<LPARAM>(&click));
        });
    }
    void DoubleClickRow(HWND window, int row)
    {
        Run->OnUi([window, row] {
            HWND list = ListOf(window);
            LVITEMW item{};
            item.state = item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
            SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
            NMITEMACTIVATE click{};
            click.hdr = {list, IDC_SUMMARY_LIST, NM_DBLCLK};
            click.iItem = row;
            SendMessageW(window, WM_NOTIFY, IDC_SUMMARY_LIST, reinterpret_cast<LPARAM>(&click));
        });
    }
    // Count by value: counts the log column of this title.
    void Choose(HWND window, const wchar_t* title)
    {
        Run->OnUi([window, title] {
            HWND combo = GetDlgItem(window, IDC_SUMMARY_COLUMN);
            SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(title));
            SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_SUMMARY_COLUMN, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(combo));
        });
        Refresh(window);
    }
    // The paths of the rows the log shows now.
    std::vector<std::wstring> LogPaths()
    {
        std::vector<std::wstring> paths;
        Run->OnUi([&] {
            TLogRows* rows = LogRowsOf(Run->List());
            for (size_t row = 0; row < rows->Count(); ++row)
                paths.push_back(rows->At(row)->Path);
        });
        return paths;
    }
    std::vector<uint32_t> LogSequences()
    {
        std::vector<uint32_t> sequences;
        Run->OnUi([&] {
            TLogRows* rows = LogRowsOf(Run->List());
            for (size_t row = 0; row < rows->Count(); ++row)
                sequences.push_back(rows->At(row)->Sequence);
        });
        return sequences;
    }

    TScriptedCapture* Capture = nullptr;
    TMainWindowRun* Run = nullptr;
};

TEST_F(SummaryWindows, FileSummaryCountsEachPathAndShowsOnlyItsRows)
{
    HWND window = Open(IDM_FILE_SUMMARY, &TMainWindowData::FileSummaryWnd);
    // Most requests first; a path in two spellings is one line, under its first.
    auto lines = Lines(window, 11);
    ASSERT_EQ(lines.size(), 3u);
    // Path, requests, opens, reads, writes, other, failures, bytes read, bytes written, total ms, longest ms.
    std::vector<std::vector<std::wstring>> want = {
        {L"C:\\data\\a.txt", L"5", L"1", L"3", L"1", L"0", L"1", L"612", L"300", L"33", L"20"},
        {L"C:\\data\\b.log", L"3", L"1", L"0", L"1", L"1", L"1", L"0", L"0", L"4", L"4"},
        {L"C:\\c.sys", L"1", L"0", L"1", L"0", L"0", L"0", L"8192", L"0", L"1", L"1"},
    };
    EXPECT_EQ(lines, want);
    // First and last times in the list's time format: the log's own Time cells.
    HWND list = ListOf(window);
    EXPECT_EQ(CellText(list, 0, 11), CellText(Run->List(), 0, 1));
    EXPECT_EQ(CellText(list, 0, 12), CellText(Run->List(), 4, 1));

    ClickColumn(window, 0);  // by path, A first
    EXPECT_EQ(FirstCells(window), (std::vector<std::wstring>{L"C:\\c.sys", L"C:\\data\\a.txt", L"C:\\data\\b.log"}));
    ClickColumn(window, 0);  // again: reversed
    EXPECT_EQ(FirstCells(window), (std::vector<std::wstring>{L"C:\\data\\b.log", L"C:\\data\\a.txt", L"C:\\c.sys"}));
    ClickColumn(window, 7);  // bytes read, most first
    EXPECT_EQ(FirstCells(window), (std::vector<std::wstring>{L"C:\\c.sys", L"C:\\data\\a.txt", L"C:\\data\\b.log"}));

    // The filter box narrows the lines by path text, without regard to case.
    Run->OnUi([window] { SetDlgItemTextW(window, IDC_SUMMARY_FILTER, L"DATA\\"); });
    EXPECT_EQ(FirstCells(window), (std::vector<std::wstring>{L"C:\\data\\a.txt", L"C:\\data\\b.log"}));

    // Double-click: the log shows the line's rows only, and the summary follows.
    DoubleClickRow(window, 1);
    EXPECT_EQ(LogPaths(), (std::vector<std::wstring>(3, L"C:\\data\\b.log")));
    EXPECT_EQ(RowCount(Run->List()), 3);
    Refresh(window);
    EXPECT_EQ(FirstCells(window), (std::vector<std::wstring>{L"C:\\data\\b.log"}));
}

TEST_F(SummaryWindows, RowsDeletedInTheLogAreNeverReadAndCountedAgain)
{
    HWND window = Open(IDM_FILE_SUMMARY, &TMainWindowData::FileSummaryWnd);
    // The first row goes: the a.txt line's text lies in its entry.
    Run->OnUi([this] {
        LVITEMW item{};
        item.state = item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
        SendMessageW(Run->List(), LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
        SendMessageW(Run->Window(), WM_COMMAND, IDM_DELETE, 0);
    });
    ASSERT_EQ(RowCount(Run->List()), static_cast<int>(std::size(Rows)) - 1);
    // Before the window's timer has counted again, its lines show nothing.
    EXPECT_EQ(CellText(ListOf(window), 0, 0), L"");
    Refresh(window);
    auto lines = Lines(window, 3);
    std::vector<std::vector<std::wstring>> want = {
        {L"C:\\data\\a.txt", L"4", L"0"}, {L"C:\\data\\b.log", L"3", L"1"}, {L"C:\\c.sys", L"1", L"0"}};
    EXPECT_EQ(lines, want);
}

TEST_F(SummaryWindows, ByFolderRollsUpAndShowsOnlyTheFolder)
{
    HWND window = Open(IDM_FILE_SUMMARY, &TMainWindowData::FileSummaryWnd);
    Run->OnUi([window] { SendDlgItemMessageW(window, IDC_SUMMARY_BY_FOLDER, BM_CLICK, 0, 0); });
    Refresh(window);
    auto lines = Lines(window, 9);
    std::vector<std::vector<std::wstring>> want = {
        {L"C:\\data", L"8", L"2", L"3", L"2", L"1", L"2", L"612", L"300"},
        {L"C:", L"1", L"0", L"1", L"0", L"0", L"0", L"8192", L"0"},
    };
    EXPECT_EQ(lines, want);
    DoubleClickRow(window, 0);
    EXPECT_EQ(LogSequences(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(SummaryWindows, ContextCommandsActOnTheLinesPathOrFolder)
{
    HWND window = Open(IDM_FILE_SUMMARY, &TMainWindowData::FileSummaryWnd);
    auto command = [&](int row, UINT id) {
        Run->OnUi([window, row, id] {
            LVITEMW item{};
            item.state = item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
            SendMessageW(ListOf(window), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
            SendMessageW(window, WM_COMMAND, id, 0);
        });
    };
    command(1, IDM_SUMMARY_HIGHLIGHT_PATH);  // b.log
    EXPECT_EQ(Data()->HighlightMode, static_cast<uint32_t>(IDM_HIGHLIGHT_PATH));
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(Data()->HighlightKey)), L"C:\\data\\b.log");
    command(2, IDM_SUMMARY_EXCLUDE_PATH);  // c.sys
    EXPECT_FALSE(PassesPath(L"C:\\c.sys"));
    EXPECT_TRUE(PassesPath(L"C:\\data\\b.log"));
    command(2, IDM_SUMMARY_INCLUDE_PATH);
    EXPECT_TRUE(PassesPath(L"C:\\c.sys"));
    // A folder line stands for everything inside the folder.
    Run->OnUi([window] { SendDlgItemMessageW(window, IDC_SUMMARY_BY_FOLDER, BM_CLICK, 0, 0); });
    Refresh(window);
    command(0, IDM_SUMMARY_EXCLUDE_PATH);  // C:\data
    EXPECT_FALSE(PassesPath(L"C:\\data\\new.txt"));
    EXPECT_TRUE(PassesPath(L"C:\\c.sys"));
    // The log's rows stay as they were: these commands act on what is captured next.
    EXPECT_EQ(RowCount(Run->List()), static_cast<int>(std::size(Rows)));
}

TEST_F(SummaryWindows, ProcessSummaryCountsEachProcess)
{
    HWND window = Open(IDM_PROCESS_SUMMARY, &TMainWindowData::ProcessSummaryWnd);
    auto lines = Lines(window, 11);
    ASSERT_EQ(lines.size(), 2u);
    // PID, requests, opens, reads, writes, other, failures, bytes read, bytes written, total ms.
    std::vector<std::vector<std::wstring>> want = {
        {L"100", L"5", L"1", L"3", L"1", L"0", L"1", L"8292", L"300", L"33"},
        {L"200", L"4", L"1", L"1", L"1", L"1", L"1", L"512", L"0", L"5"},
    };
    for (auto& line : lines)
        line.erase(line.begin());  // the process's name, as the log's Process cell gives it
    EXPECT_EQ(lines, want);
    EXPECT_EQ(CellText(ListOf(window), 0, 0), CellText(Run->List(), 0, 3));
    ClickColumn(window, 1);  // by id: the largest first
    EXPECT_EQ(CellText(ListOf(window), 0, 1), L"200");
    DoubleClickRow(window, 0);
    EXPECT_EQ(LogSequences(), (std::vector<uint32_t>{3, 6, 7, 8}));
}

TEST_F(SummaryWindows, CountByValueCountsAChosenColumn)
{
    HWND window = Open(IDM_COUNT_BY_VALUE, &TMainWindowData::CountByValueWnd);
    // The Request column at first: one line per request name.
    auto lines = Lines(window, 3);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0][0], CellText(Run->List(), 1, 8));  // reads
    EXPECT_EQ(lines[0][1], L"4");
    EXPECT_EQ(lines[1][1], L"2");
    EXPECT_EQ(lines[2][1], L"2");
    EXPECT_EQ(lines[3][0], CellText(Run->List(), 6, 8));
    EXPECT_EQ(lines[3][1], L"1");
    Choose(window, L"Path");
    // The Path column: its distinct texts (spelling counts here).
    lines = Lines(window, 3);
    std::vector<std::vector<std::wstring>> paths = {
        {L"C:\\data\\a.txt", L"4", L"44.44%"},
        {L"C:\\data\\b.log", L"3", L"33.33%"},
        {L"C:\\c.sys", L"1", L"11.11%"},  // equal counts: by value, A-Z without case
        {L"C:\\DATA\\A.TXT", L"1", L"11.11%"},
    };
    EXPECT_EQ(lines, paths);
    // The Status column: its cells' texts, an empty cell not counted.
    Choose(window, L"Status");
    lines = Lines(window, 3);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][1], L"6");
    EXPECT_EQ(lines[0][0], CellText(Run->List(), 0, 17));  // the success status's name
    EXPECT_EQ(lines[0][2], L"75.00%");
    EXPECT_EQ(lines[1][1], L"2");
    EXPECT_EQ(lines[1][0], CellText(Run->List(), 4, 17));
    DoubleClickRow(window, 1);
    EXPECT_EQ(LogSequences(), (std::vector<uint32_t>{5, 6}));
}

TEST_F(SummaryWindows, ActivitySlicesSelectAndNarrowTheLog)
{
    PostMessageW(Run->Window(), WM_COMMAND, IDM_ACTIVITY, 0);
    Run->Sync();
    HWND window = Data()->ActivityWnd;
    ASSERT_NE(window, nullptr);
    HWND chart = GetDlgItem(window, IDC_ACTIVITY_CHART);
    // Room for 100 slices: 2.5 s in 100 ms slices.
    Run->OnUi([&] {
        RECT plot{};
        GetClientRect(chart, &plot);
        SetWindowPos(chart, nullptr, 0, 0, 48 + 8 + 100 * MinSlicePixels + 2, plot.bottom + 2,
                     SWP_NOMOVE | SWP_NOZORDER);
        RefreshActivityWindow(window);
    });
    const TActivitySlices* slices = SlicesOfWindow(window);
    ASSERT_NE(slices, nullptr);
    EXPECT_EQ(slices->SliceLength(), 100 * Ms);
    EXPECT_EQ(slices->Origin(), Base);
    ASSERT_EQ(slices->SliceCount(), 26u);
    // Reads, writes, creates, other, failures.
    const std::vector<uint32_t> first(slices->Slice(0).Counts, slices->Slice(0).Counts + BandCount);
    EXPECT_EQ(first, (std::vector<uint32_t>{2, 1, 1, 0, 1}));
    EXPECT_EQ(slices->Slice(15).Counts[BandFailures], 1u);
    EXPECT_EQ(slices->Slice(16).Counts[BandOther], 1u);
    EXPECT_EQ(slices->Slice(17).Counts[BandWrites], 1u);
    EXPECT_EQ(slices->Slice(25).Counts[BandReads], 1u);

    // A click on a slice selects its first row in the log.
    POINT at = ActivitySlicePoint(window, 16);
    EXPECT_EQ(ActivitySliceAt(window, at), 16u);
    Run->OnUi([&] {
        SendMessageW(chart, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        SendMessageW(chart, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    });
    HWND list = Run->List();
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 6);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);

    // A drag from slice 15 to 17 shows only the rows of 1.5 s up to 1.8 s.
    POINT from = ActivitySlicePoint(window, 15);
    POINT to = ActivitySlicePoint(window, 17);
    Run->OnUi([&] {
        SendMessageW(chart, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
        SendMessageW(chart, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
        SendMessageW(chart, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
    });
    EXPECT_EQ(LogSequences(), (std::vector<uint32_t>{6, 7, 8}));
    // The chart follows the rows shown.
    EXPECT_EQ(slices->Total(), 3u);
}

TEST_F(SummaryWindows, CopyPutsTheTitlesAndLinesOnTheClipboard)
{
    HWND window = Open(IDM_PROCESS_SUMMARY, &TMainWindowData::ProcessSummaryWnd);
    Run->OnUi([window] { SendMessageW(window, WM_COMMAND, IDC_SUMMARY_COPY, 0); });
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    std::wstring text = data ? static_cast<const wchar_t*>(GlobalLock(data)) : L"";
    if (data)
        GlobalUnlock(data);
    CloseClipboard();
    EXPECT_EQ(text.substr(0, text.find(L"\r\n")),
              L"Process\tPID\tRequests\tOpens\tReads\tWrites\tOther\tFailures\tBytes read\tBytes written\tTotal "
              L"ms\tFirst\tLast");
    EXPECT_NE(text.find(L"\t100\t5\t1\t3\t1\t0\t1\t8292\t300\t33\t"), std::wstring::npos);
    EXPECT_NE(text.find(L"\t200\t4\t1\t1\t1\t1\t1\t512\t0\t5\t"), std::wstring::npos);
    EXPECT_EQ(text.substr(text.size() - 2), L"\r\n");
}

TEST_F(SummaryWindows, SaveAsCsvWritesTheLinesAsTheLogsCsvFiles)
{
    HWND window = Open(IDM_FILE_SUMMARY, &TMainWindowData::FileSummaryWnd);
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"vantrel_summary.csv";
    DeleteFileW(path.c_str());
    PostMessageW(window, WM_COMMAND, IDC_SUMMARY_SAVE, 0);
    HWND dialog = WaitForThreadDialog(Run->ThreadId(), L"Save summary as CSV", WaitLimitMs);
    ASSERT_NE(dialog, nullptr);
    for (int id : {0x480, 0x47C})
        if (HWND field = GetDlgItem(dialog, id))
            SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    WaitUntil([&] { return !IsWindow(dialog); });
    Run->Sync();
    std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(bytes.substr(3, bytes.find("\r\n") - 3),
              "Path,Requests,Opens,Reads,Writes,Other,Failures,Bytes read,Bytes written,Total ms,Longest ms,First,Last");
    EXPECT_NE(bytes.find("\r\nC:\\data\\a.txt,5,1,3,1,0,1,612,300,33,20,"), std::string::npos);
    EXPECT_NE(bytes.find("\r\nC:\\c.sys,1,0,1,0,0,0,8192,0,1,1,"), std::string::npos);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 4);
    DeleteFileW(path.c_str());
}

TEST_F(SummaryWindows, EnterShowsOnlyTheFocusedLinesRowsAndEscapeHidesTheWindow)
{
    HWND window = Open(IDM_PROCESS_SUMMARY, &TMainWindowData::ProcessSummaryWnd);
    HWND list = ListOf(window);
    Run->OnUi([list] {
        SetFocus(list);
        LVITEMW item{};
        item.state = item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
        SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));
    });
    // Keys as the message loop gets them.
    PostMessageW(list, WM_KEYDOWN, VK_RETURN, 0);
    Run->Sync();
    EXPECT_EQ(LogSequences(), (std::vector<uint32_t>{3, 6, 7, 8}));
    PostMessageW(list, WM_KEYDOWN, VK_ESCAPE, 0);
    Run->Sync();
    Run->Sync();
    EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(SummaryWindows, EachWindowKeepsItsPlaceAndIsClosedByItsCommand)
{
    HWND window = Open(IDM_FILE_SUMMARY, &TMainWindowData::FileSummaryWnd);
    Run->OnUi([window] { SetWindowPos(window, nullptr, 40, 50, 900, 500, SWP_NOZORDER); });
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);  // Close hides it through the command
    Run->Sync();
    Run->Sync();
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_FALSE(GetMenuState(GetMenu(Run->Window()), IDM_FILE_SUMMARY, MF_BYCOMMAND) & MF_CHECKED);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_FILE_SUMMARY, 0);
    Run->Sync();
    Run->Close();
    EXPECT_EQ(Settings.FileSummaryWindow.Left, 40);
    EXPECT_EQ(Settings.FileSummaryWindow.Top, 50);
    EXPECT_EQ(Settings.FileSummaryWindow.Right, 940);
    EXPECT_EQ(Settings.FileSummaryWindow.Bottom, 550);
    EXPECT_EQ(Settings.FileSummaryWindow.Visible, 1u);
}

}  // namespace
