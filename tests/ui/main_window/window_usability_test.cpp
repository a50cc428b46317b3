// The window as a user meets it: greyed row commands, the selection that stays with its
// entries, typing a row number, the status bar, auto scroll that waits for the user,
// column widths that follow the screen, and the keyboard in the tool windows.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "base/window_messages.h"
#include "config/log_columns.h"
#include "config/settings.h"
#include "config/startup_state.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/process_list.h"
#include "res/resource.h"
#include "support/dialog_finder.h"
#include "support/wait.h"
#include "ui/log_list/log_list_view.h"
#include "ui/log_list/log_row_commands.h"
#include "ui/log_list/open_log.h"
#include "ui/log_list/save_file_types.h"
#include "ui/log_list/save_log.h"
#include "ui/main_window/status_bar.h"
#include "ui/main_window/main_window_data.h"
#include "ui/main_window_fixture.h"
#include "ui/toolkit/screen_scale.h"

namespace {

constexpr uint32_t AllFeatures = 0x7F;

class WindowUsability : public testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        SavedAvailable = AvailableDrivers;
    }
    void TearDown() override
    {
        delete Run;
        delete Capture;
        AvailableDrivers = SavedAvailable;
        Settings.FilterType = 1;
    }
    uint32_t SavedAvailable = 0;
    void Start(uint32_t features = AllFeatures)
    {
        Capture = new TScriptedCapture(features);
        Run = new TMainWindowRun(Capture);
        ASSERT_NE(Run->Window(), nullptr);
    }
    void AddRows(uint32_t count, uint32_t firstSequence = 0)
    {
        for (uint32_t i = 0; i < count; ++i)
            InjectEntry(NewBareEntry(firstSequence + i, L"C:\\row.txt"));
        Run->Fill();
    }
    void Select(int row)
    {
        HWND list = Run->List();
        Run->OnUi([&] {
            ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
            if (row >= 0)
                ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        });
    }
    int Focused()
    {
        int row = -1;
        HWND list = Run->List();
        Run->OnUi([&] { row = ListView_GetNextItem(list, -1, LVNI_FOCUSED); });
        return row;
    }
    std::vector<int> SelectedRows()
    {
        std::vector<int> rows;
        HWND list = Run->List();
        Run->OnUi([&] {
            for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0;
                 row = ListView_GetNextItem(list, row, LVNI_SELECTED))
                rows.push_back(row);
        });
        return rows;
    }
    // The state of a command in the menu bar as the user sees it when the menu opens.
    UINT OpenedState(int popup, UINT command)
    {
        HMENU menu = GetSubMenu(GetMenu(Run->Window()), popup);
        SendMessageW(Run->Window(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), popup);
        return GetMenuState(menu, command, MF_BYCOMMAND);
    }
    TMainWindowData* Data() { return GetMainWindowData(Run->Window()); }

    TScriptedCapture* Capture = nullptr;
    TMainWindowRun* Run = nullptr;
};

TEST_F(WindowUsability, RowCommandsAreGreyedWithoutARow)
{
    Start();
    AddRows(3);
    const UINT rowCommands[] = {IDM_COPY, IDM_DELETE, IDM_INCLUDE_PROCESS, IDM_EXCLUDE_PROCESS, IDM_EXCLUDE_PATH,
                                IDM_HIGHLIGHT_PROCESS, IDM_HIGHLIGHT_REQUEST, IDM_HIGHLIGHT_FSCONTEXT,
                                IDM_HIGHLIGHT_PATH};
    Select(-1);
    for (UINT command : rowCommands)
        EXPECT_TRUE(OpenedState(1, command) & MF_GRAYED) << command;
    // Commands that need no row stay available.
    EXPECT_FALSE(OpenedState(1, IDM_HIGHLIGHT_CANCEL) & MF_GRAYED);
    EXPECT_FALSE(OpenedState(1, IDM_FIND) & MF_GRAYED);
    EXPECT_FALSE(OpenedState(1, IDM_CLEAR_DISPLAY) & MF_GRAYED);

    // The Delete key with nothing selected: no error box, nothing deleted.
    PostMessageW(Run->List(), WM_KEYDOWN, VK_DELETE, 0);
    Run->Sync();
    EXPECT_EQ(Run->AnswerMessageBox(IDOK, 500), L"");
    EXPECT_EQ(RowCount(Run->List()), 3);

    Select(1);
    for (UINT command : rowCommands)
        EXPECT_FALSE(OpenedState(1, command) & MF_GRAYED) << command;
    PostMessageW(Run->List(), WM_KEYDOWN, VK_DELETE, 0);
    Run->Sync();
    EXPECT_EQ(RowCount(Run->List()), 2);
}

TEST_F(WindowUsability, SelectionAndFocusStayWithTheirEntriesWhenRowsArePlacedAbove)
{
    Start();
    // Sequences 0, 10, 20, ... 90: a new entry with sequence 15 goes between 10 and 20.
    for (uint32_t i = 0; i < 10; ++i)
        InjectEntry(NewBareEntry(i * 10));
    Run->Fill();
    HWND list = Run->List();
    Run->OnUi([&] {
        ListView_SetItemState(list, 4, LVIS_SELECTED, LVIS_SELECTED);
        ListView_SetItemState(list, 6, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        ListView_SetItemState(list, 1, LVIS_SELECTED, LVIS_SELECTED);  // above the new row: stays
    });
    InjectEntry(NewBareEntry(15));
    InjectEntry(NewBareEntry(85));
    Run->Fill();
    ASSERT_EQ(RowCount(list), 12);
    ASSERT_EQ(CellText(list, 2, 0), L"11");
    // Rows 4 and 6 (numbers 5 and 7) are now rows 5 and 7.
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 5, 7}));
    EXPECT_EQ(Focused(), 7);
    EXPECT_EQ(CellText(list, Focused(), 0), L"7");

    // Delete then acts on the rows the user picked.
    PostMessageW(Run->Window(), WM_COMMAND, IDM_DELETE, 0);
    Run->Sync();
    ASSERT_EQ(RowCount(list), 9);
    std::vector<std::wstring> numbers;
    for (int row = 0; row < RowCount(list); ++row)
        numbers.push_back(CellText(list, row, 0));
    EXPECT_EQ(numbers, (std::vector<std::wstring>{L"1", L"11", L"3", L"4", L"6", L"8", L"9", L"12", L"10"}));
}

TEST_F(WindowUsability, TypingARowNumberOrAPathsStartGoesToItsRow)
{
    Start();
    for (uint32_t i = 0; i < 40; ++i)
        InjectEntry(NewBareEntry(i, i == 30 ? L"Q:\\quarterly.txt" : i == 7 ? L"q:\\early.txt" : L"C:\\row.txt"));
    Run->Fill();
    HWND list = Run->List();
    auto type = [&](const wchar_t* text) {
        // A pause first: the list starts a new search after half a second without keys.
        Sleep(600);
        for (const wchar_t* at = text; *at; ++at)
            PostMessageW(list, WM_CHAR, *at, 1);
        Run->Sync();
        return Focused();
    };
    EXPECT_EQ(type(L"25"), 24);
    EXPECT_EQ(CellText(list, 24, 0), L"25");
    EXPECT_EQ(type(L"3"), 2);
    EXPECT_EQ(type(L"40"), 39);
    // While a number is typed, the row of its digits so far; a number no row has
    // leaves the focus where it is.
    Select(0);
    EXPECT_EQ(type(L"399"), 38);
    // Digits no number begins with: the focus stays too.
    Select(5);
    EXPECT_EQ(type(L"0"), 5);
    // Text: the next row whose Path begins with it, A-Z folded, round to the first.
    Select(10);
    EXPECT_EQ(type(L"q:\\q"), 30);
    EXPECT_EQ(type(L"Q"), 7);
    EXPECT_EQ(type(L"C:\\ROW"), 8);
}

TEST_F(WindowUsability, AFirstRunShowsTheLegacyDriverItRunsEverywhere)
{
    // No settings file: "FilterType" is 0, and the legacy driver runs.
    Settings.FilterType = 0;
    AvailableDrivers = 0x7;
    RestartRequested = false;
    Start();
    PostMessageW(Run->Window(), WM_COMMAND, IDM_CHOOSE_DRIVER, 0);
    HWND choose = WaitForThreadDialog(Run->ThreadId(), L"Choose driver", WaitLimitMs);
    ASSERT_NE(choose, nullptr);
    EXPECT_EQ(WindowText(GetDlgItem(choose, IDC_DRIVER_CURRENT)),
              L"Currently, Vantrel driver is used.\nChanging driver requires restart of Vantrel application.");
    EXPECT_EQ(SendDlgItemMessageW(choose, IDC_DRIVER_LEGACY, BM_GETCHECK, 0, 0), BST_CHECKED);
    // The driver that runs, chosen again, asks for no restart and keeps the stored value.
    ClickButton(choose, IDOK);
    Run->Sync();
    EXPECT_EQ(Run->AnswerMessageBox(IDNO, 500), L"");
    EXPECT_EQ(Settings.FilterType, 0);
    EXPECT_FALSE(RestartRequested);

    // The request filter offers the legacy driver's Fast I/O page.
    PostMessageW(Run->Window(), WM_COMMAND, IDM_REQUEST_FILTER, 0);
    HWND filter = WaitForThreadDialog(Run->ThreadId(), L"IRP and Fast I/O requests filter", WaitLimitMs);
    ASSERT_NE(filter, nullptr);
    HWND tabs = GetDlgItem(filter, IDC_FILTER_TABS);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 2);
    wchar_t text[64] = L"";
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessageW(tabs, TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(text, L"Fast I/O Filter");
    ClickButton(filter, IDCANCEL);
    Run->Sync();
}

int ColumnWidthOf(HWND list, int column)
{
    return static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
}

TEST_F(WindowUsability, ColumnWidthsFollowTheScreenAndTheFontWhileKeptIn96DpiUnits)
{
    Start();
    HWND list = Run->List();
    int dpi = WindowDpi(list);
    EXPECT_EQ(ColumnWidthOf(list, 8), MulDiv(180, dpi, 96));  // Request
    EXPECT_EQ(ColumnWidthOf(list, 1), MulDiv(80, dpi, 96));   // Time sent

    // A font with characters about twice as wide: every column about twice as wide.
    int before = AverageCharWidth(list, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
    LOGFONTW logFont{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)), sizeof(logFont), &logFont);
    logFont.lfHeight = logFont.lfHeight * 2;
    logFont.lfWidth = 0;
    HFONT large = CreateFontIndirectW(&logFont);
    Run->OnUi([&] { SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(large), TRUE); });
    int after = AverageCharWidth(list, large);
    ASSERT_GT(after, before);
    EXPECT_EQ(ColumnWidthOf(list, 8), MulDiv(MulDiv(180, dpi, 96), after, before));
    EXPECT_EQ(ColumnWidthOf(list, 3), MulDiv(MulDiv(80, dpi, 96), after, before));

    // What is kept (and saved) is in 96-DPI units of the default font.
    Run->Close();
    EXPECT_NEAR(LogColumns[8].Width, 180, 1);
    EXPECT_NEAR(LogColumns[1].Width, 80, 1);
    DeleteObject(large);
}

std::wstring HeaderText(HWND list, int column)
{
    wchar_t text[64] = L"";
    HDITEMW item{};
    item.mask = HDI_TEXT;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessageW(ListView_GetHeader(list), HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item));
    return text;
}

TEST_F(WindowUsability, AFirstStartFitsTheColumnsPeopleReadAndGivesTheRestToPathAndMoreInfo)
{
    ColumnWidthsSaved = false;
    // The columns of a narrow view in a wide window, so that width is left over.
    Settings.Columns = (1 << 0) | (1 << 1) | (1 << 3) | (1 << 8) | (1 << 16) | (1 << 17) | (1 << 18);
    Settings.MainWindowRight = 1500;
    Start();
    Run->Sync();  // the deferred set-up
    HWND list = Run->List();
    auto width = [&](int column) { return ColumnWidthOf(list, column); };
    auto fits = [&](int column, const wchar_t* text) {
        int needed = static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text)));
        EXPECT_GT(width(column), needed) << HeaderText(list, column).c_str();
    };
    fits(3, L"SearchProtocolHost.exe");
    fits(8, L"IRP_MJ_DIRECTORY_CONTROL/IRP_MN_QUERY_DIRECTORY");
    fits(17, L"STATUS_OBJECT_NAME_NOT_FOUND");
    fits(16, L"C:\\Windows\\System32\\config\\systemprofile");
    // The whole client width is used, Path and More info sharing what is left.
    RECT client;
    GetClientRect(list, &client);
    int total = 0;
    for (int column = 0; column < 19; ++column)
        total += width(column);
    EXPECT_GE(total, client.right - GetSystemMetrics(SM_CXVSCROLL) - 1);
    EXPECT_GT(width(18), MulDiv(120, WindowDpi(list), 96));
    EXPECT_GE(width(16), width(18));
    // The widths kept for the next start are the fitted ones, in 96-DPI units.
    Run->Close();
    EXPECT_GT(LogColumns[8].Width, 180);

    // A window too narrow for Path's usual width: Path gives way so that Status, after
    // it, is still on the screen.
    delete Run;
    Run = nullptr;
    ResetProgramState();
    ColumnWidthsSaved = false;
    Settings.Columns = (1 << 0) | (1 << 1) | (1 << 3) | (1 << 8) | (1 << 16) | (1 << 17) | (1 << 18);
    Settings.MainWindowRight = 1100;
    Run = new TMainWindowRun(Capture);
    Run->Sync();
    list = Run->List();
    GetClientRect(list, &client);
    int statusRight = 0;
    for (int column = 0; column <= 17; ++column)
        statusRight += width(column);
    EXPECT_LE(statusRight, client.right);
}

TEST_F(WindowUsability, ADoubleClickOnAHeaderDividerFitsTheColumnToItsCellsOnScreen)
{
    // Path's divider on screen.
    Settings.Columns = (1 << 0) | (1 << 3) | (1 << 16) | (1 << 17);
    Start();
    InjectEntry(NewBareEntry(0, L"C:\\a.txt"));
    InjectEntry(NewBareEntry(1, L"C:\\a rather long folder name\\and a longer file name than the column.txt"));
    // Far below the screen, a longer path still: not what the user sees, not measured.
    for (uint32_t i = 2; i < 200; ++i)
        InjectEntry(NewBareEntry(i, i == 150 ? L"C:\\an even longer folder name that nobody sees on the screen\\and "
                                               L"its longer file name than the column.txt"
                                             : L"C:\\a.txt"));
    Run->Fill();
    HWND list = Run->List();
    HWND header = ListView_GetHeader(list);
    // Path is column 16: its divider is its right edge in the header.
    RECT item;
    Header_GetItemRect(header, 16, &item);
    int before = ColumnWidthOf(list, 16);
    PostMessageW(header, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(item.right - 1, (item.top + item.bottom) / 2));
    Run->Sync();
    int needed = static_cast<int>(SendMessageW(
        list, LVM_GETSTRINGWIDTHW, 0,
        reinterpret_cast<LPARAM>(L"C:\\a rather long folder name\\and a longer file name than the column.txt")));
    EXPECT_GT(ColumnWidthOf(list, 16), before);
    EXPECT_GT(ColumnWidthOf(list, 16), needed);
    EXPECT_LT(ColumnWidthOf(list, 16), needed + 30);
    EXPECT_EQ(ListView_GetTopIndex(list), 0);
}

std::wstring PartText(HWND bar, int part)
{
    wchar_t text[256] = L"";
    if (LOWORD(SendMessageW(bar, SB_GETTEXTLENGTHW, part, 0)) < 256)
        SendMessageW(bar, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(text));
    return text;
}

std::wstring ToolText(HWND tip, HWND bar)
{
    wchar_t text[1024] = L"";
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = bar;
    tool.uId = 1;
    tool.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
    return text;
}

TEST_F(WindowUsability, TheStatusBarSaysWhatTheWindowDoes)
{
    Start();
    Run->Sync();
    HWND bar = Data()->StatusBar;
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(IsWindowVisible(bar));
    // The list stops above the bar.
    RECT listRect, barRect;
    GetWindowRect(Run->List(), &listRect);
    GetWindowRect(bar, &barRect);
    EXPECT_LE(listRect.bottom, barRect.top);

    AddRows(3);
    auto parts = [&] {
        std::vector<std::wstring> texts;
        for (int part = 0; part < StatusPartCount; ++part)
            texts.push_back(PartText(bar, part));
        return texts;
    };
    EXPECT_EQ(parts(), (std::vector<std::wstring>{L"Capturing", L"3 rows", L"No filters", L"Nothing lost",
                                                   L"Scripted driver", L"", L""}));
    EXPECT_EQ(ToolText(Data()->StatusTip, bar), L"");

    // Capture off: said at once, and counted as a filter, with the full list as tooltip.
    PostMessageW(Run->Window(), WM_COMMAND, IDM_CAPTURE_EVENTS, 0);
    Run->Sync();
    EXPECT_EQ(PartText(bar, StatusCapture), L"Capture off");
    EXPECT_EQ(PartText(bar, StatusFilters), L"Filtered (1)");
    // A status filter as well.
    FilterSettings.StatusFilter = 1;
    Run->Fill();
    EXPECT_EQ(PartText(bar, StatusFilters), L"Filtered (2)");
    std::wstring tip = ToolText(Data()->StatusTip, bar);
    EXPECT_NE(tip.find(L"\r\n"), std::wstring::npos) << tip.c_str();
    EXPECT_GT(tip.size(), 20u) << tip.c_str();

    // The driver's memory notice: records were lost.
    PostMessageW(Run->Window(), WMU_ALLOWANCE_EXCEEDED, 0, 0);
    Run->Sync();
    Run->Fill();
    EXPECT_EQ(PartText(bar, StatusLost), L"Driver lost records");

    // An opened log file: its name, and the rows it brought.
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"vantrel-status-" + std::to_wstring(GetCurrentProcessId()) + L".vlog";
    DWORD error = 1;
    HWND list = Run->List();
    Run->OnUi([&] {
        error = WriteLogFileIn(SaveFormatOfPath(path.c_str()), list, static_cast<uint32_t>(Settings.Columns),
                               path.c_str());
        ClearDisplay(list, &Data()->NextNumber);
    });
    ASSERT_EQ(error, 0u);
    bool opened = false;
    Run->OnUi([&] { opened = OpenLogFile(Run->Window(), Data(), path.c_str()); });
    ASSERT_TRUE(opened);
    Run->Fill();
    EXPECT_EQ(PartText(bar, StatusFile), L"vantrel-status-" + std::to_wstring(GetCurrentProcessId()) + L".vlog");
    EXPECT_EQ(PartText(bar, StatusRows), L"3 rows");
    DeleteFileW(path.c_str());

    // Hidden by its command, the list takes the room back; shown again, it is up to date.
    PostMessageW(Run->Window(), WM_COMMAND, IDM_STATUS_BAR, 0);
    Run->Sync();
    EXPECT_FALSE(IsWindowVisible(bar));
    EXPECT_EQ(Settings.StatusBar, 0u);
    RECT client;
    GetClientRect(Run->Window(), &client);
    GetWindowRect(Run->List(), &listRect);
    // Down to the client's bottom, below the toolbar.
    RECT toolbar;
    GetWindowRect(Data()->Toolbar, &toolbar);
    EXPECT_EQ(listRect.bottom - listRect.top, client.bottom - (toolbar.bottom - toolbar.top));
    EXPECT_FALSE(GetMenuState(GetMenu(Run->Window()), IDM_STATUS_BAR, MF_BYCOMMAND) & MF_CHECKED);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_STATUS_BAR, 0);
    Run->Sync();
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_TRUE(GetMenuState(GetMenu(Run->Window()), IDM_STATUS_BAR, MF_BYCOMMAND) & MF_CHECKED);

    // The opened log marked this machine's processes as the log's (exited): the later
    // tests get the table as a start makes it.
    Run->Close();
    ProcessList.Destroy();
    ProcessList.Create();
}

TEST_F(WindowUsability, RowsFilteredAfterCaptureShowTheirCountInTheStatusBar)
{
    Start();
    for (uint32_t i = 0; i < 4; ++i) {
        TLogEntry* entry = NewBareEntry(i, i % 2 ? L"C:\\keep\\x" : L"C:\\drop\\x");
        entry->Kind = 1;
        entry->Status = 0;
        InjectEntry(entry);
    }
    Run->Fill();
    Run->OnUi([] { SetPathLists(L"*\0", L"C:\\drop\\*\0"); });
    PostMessageW(Run->Window(), WM_COMMAND, IDM_APPLY_FILTERS_TO_LOG, 0);
    Run->Sync();
    Run->Fill();
    EXPECT_EQ(PartText(Data()->StatusBar, StatusRows), L"2 of 4 rows shown");
}

TEST_F(WindowUsability, AutoScrollWaitsWhileTheUserLooksElsewhere)
{
    Settings.AutoScroll = 1;
    Start();
    HWND list = Run->List();
    AddRows(100);
    auto lastVisible = [&] {
        int top = ListView_GetTopIndex(list), page = ListView_GetCountPerPage(list);
        return top + page >= RowCount(list);
    };
    ASSERT_TRUE(lastVisible());
    HWND bar = Data()->StatusBar;
    EXPECT_EQ(PartText(bar, StatusAutoScroll), L"");

    // Ctrl+Home: the first row, and it stays in view while rows come.
    Run->OnUi([&] {
        SendMessageW(list, WM_KEYDOWN, VK_HOME, 0);
    });
    ASSERT_EQ(Focused(), 0);
    AddRows(50, 100);
    EXPECT_EQ(ListView_GetTopIndex(list), 0);
    EXPECT_FALSE(lastVisible());
    EXPECT_EQ(PartText(bar, StatusAutoScroll), L"Auto scroll paused");
    AddRows(10, 150);
    EXPECT_EQ(ListView_GetTopIndex(list), 0);

    // End: back to the last row, and auto scroll follows again.
    Run->OnUi([&] { SendMessageW(list, WM_KEYDOWN, VK_END, 0); });
    AddRows(20, 160);
    EXPECT_TRUE(lastVisible());
    AddRows(20, 180);
    EXPECT_TRUE(lastVisible());
    EXPECT_EQ(PartText(bar, StatusAutoScroll), L"");

    // The Find window selects a row above: it stays in view.
    InjectEntry(NewBareEntry(500, L"C:\\needle.txt"));
    AddRows(30, 501);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_FIND, 0);
    Run->Sync();
    HWND find = Data()->FindTextWnd;
    SetDlgItemTextW(find, IDC_FIND_TEXT, L"needle");
    Run->OnUi([&] { ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED); });
    PostMessageW(Run->Window(), WM_COMMAND, IDM_FIND_NEXT, 0);
    Run->Sync();
    int found = Focused();
    ASSERT_EQ(CellText(list, found, 16), L"C:\\needle.txt");
    AddRows(60, 600);
    int top = ListView_GetTopIndex(list);
    EXPECT_LE(top, found);
    EXPECT_GT(top + ListView_GetCountPerPage(list), found);
    Run->OnUi([&] { ShowWindow(find, SW_HIDE); });

    // Switched off and on again (Ctrl+U), it follows from the last row at once.
    PostMessageW(Run->Window(), WM_COMMAND, IDM_AUTO_SCROLL, 0);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_AUTO_SCROLL, 0);
    Run->Sync();
    EXPECT_TRUE(lastVisible());
    AddRows(60, 700);
    EXPECT_TRUE(lastVisible());
}

TEST_F(WindowUsability, SelectAllSelectsEveryRow)
{
    Start();
    AddRows(30);
    Select(3);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_SELECT_ALL, 0);
    Run->Sync();
    EXPECT_EQ(SelectedRows().size(), 30u);
}

HWND FocusOnUi(TMainWindowRun* run)
{
    HWND focus = nullptr;
    run->OnUi([&] { focus = GetFocus(); });
    return focus;
}

TEST_F(WindowUsability, ToolWindowsTakeDialogKeysAndTheFindKeys)
{
    Start();
    AddRows(5);
    InjectEntry(NewBareEntry(5, L"C:\\needle.txt"));
    Run->Fill();
    HWND statistics = Data()->StatisticsWnd;
    HWND processes = Data()->ProcessesWnd;
    ASSERT_NE(statistics, nullptr);
    ASSERT_NE(processes, nullptr);

    // The statistics window opens with the focus on Close, not on Reset.
    PostMessageW(Run->Window(), WM_COMMAND, IDM_DRIVER_STATISTICS, 0);
    Run->Sync();
    ASSERT_TRUE(IsWindowVisible(statistics));
    Run->OnUi([&] { SetActiveWindow(statistics); });
    EXPECT_EQ(FocusOnUi(Run), GetDlgItem(statistics, IDOK));
    EXPECT_NE(FocusOnUi(Run), GetDlgItem(statistics, IDC_STAT_RESET));

    // F3 there finds in the log (after Ctrl+F's first showing of the find window).
    PostMessageW(Run->Window(), WM_COMMAND, IDM_FIND, 0);
    Run->Sync();
    SetDlgItemTextW(Data()->FindTextWnd, IDC_FIND_TEXT, L"needle");
    Select(0);
    PostMessageW(GetDlgItem(statistics, IDOK), WM_KEYDOWN, VK_F3, 0);
    Run->Sync();
    EXPECT_EQ(Focused(), 5);
    Run->OnUi([&] { ShowWindow(Data()->FindTextWnd, SW_HIDE); });

    // Escape closes it as its Close button does.
    PostMessageW(GetDlgItem(statistics, IDOK), WM_KEYDOWN, VK_ESCAPE, 0);
    Run->Sync();
    Run->Sync();  // the window posts its command to the main window
    EXPECT_FALSE(IsWindowVisible(statistics));
    EXPECT_FALSE(GetMenuState(GetMenu(Run->Window()), IDM_DRIVER_STATISTICS, MF_BYCOMMAND) & MF_CHECKED);

    // Tab moves from control to control in the processes window.
    PostMessageW(Run->Window(), WM_COMMAND, IDM_PROCESS_FILTER, 0);
    Run->Sync();
    ASSERT_TRUE(IsWindowVisible(processes));
    HWND first = nullptr;
    Run->OnUi([&] {
        SetActiveWindow(processes);
        first = GetNextDlgTabItem(processes, nullptr, FALSE);
        SetFocus(first);
    });
    PostMessageW(first, WM_KEYDOWN, VK_TAB, 0);
    Run->Sync();
    HWND second = FocusOnUi(Run);
    EXPECT_NE(second, first);
    EXPECT_TRUE(IsChild(processes, second));
    // The log's own keys stay in the log: Delete there deletes no row.
    Select(0);
    PostMessageW(second, WM_KEYDOWN, VK_DELETE, 0);
    Run->Sync();
    EXPECT_EQ(RowCount(Run->List()), 6);
}

TEST_F(WindowUsability, TabReachesEveryColumnBoxAndCtrlTabSwitchesTheFilterPages)
{
    Start();
    PostMessageW(Run->Window(), WM_COMMAND, IDM_COLUMNS, 0);
    HWND columns = WaitForThreadDialog(Run->ThreadId(), L"Select columns", WaitLimitMs);
    ASSERT_NE(columns, nullptr);
    std::vector<int> reached;
    Run->OnUi([&] {
        HWND at = GetDlgItem(columns, IDC_COLUMN_FIRST);
        for (int step = 0; step < 40 && at; ++step) {
            int id = GetDlgCtrlID(at);
            if (id >= IDC_COLUMN_FIRST && id < IDC_COLUMN_FIRST + 19)
                reached.push_back(id - IDC_COLUMN_FIRST);
            at = GetNextDlgTabItem(columns, at, FALSE);
            if (at == GetDlgItem(columns, IDC_COLUMN_FIRST))
                break;
        }
    });
    std::vector<int> all;
    for (int i = 0; i < 19; ++i)
        all.push_back(i);
    EXPECT_EQ(reached, all);  // every box, in order
    ClickButton(columns, IDCANCEL);
    Run->Sync();

    PostMessageW(Run->Window(), WM_COMMAND, IDM_REQUEST_FILTER, 0);
    HWND filter = WaitForThreadDialog(Run->ThreadId(), L"IRP and Fast I/O requests filter", WaitLimitMs);
    ASSERT_NE(filter, nullptr);
    HWND tabs = GetDlgItem(filter, IDC_FILTER_TABS);
    ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);
    // Ctrl+Tab as the keyboard gives it, in the dialog's own loop.
    Run->OnUi([&] { SetForegroundWindow(filter); SetFocus(GetDlgItem(filter, IDOK)); });
    INPUT keys[4] = {};
    for (INPUT& key : keys)
        key.type = INPUT_KEYBOARD;
    keys[0].ki.wVk = VK_CONTROL;
    keys[1].ki.wVk = VK_TAB;
    keys[2].ki.wVk = VK_TAB;
    keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
    keys[3].ki.wVk = VK_CONTROL;
    keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(4, keys, sizeof(INPUT));
    WaitUntil([&] { return SendMessageW(tabs, TCM_GETCURSEL, 0, 0) == 1; });
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
    HWND page = FindWindowExW(filter, nullptr, L"#32770", L"Fast I/O Filter");
    EXPECT_TRUE(page && IsWindowVisible(page));
    ClickButton(filter, IDCANCEL);
    Run->Sync();
}

}  // namespace
