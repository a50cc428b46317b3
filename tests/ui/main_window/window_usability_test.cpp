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
#include "res/resource.h"
#include "support/dialog_finder.h"
#include "support/wait.h"
#include "ui/log_list/log_list_view.h"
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
    Settings.ColumnWidthsSaved = false;
    // The columns of a narrow view, so that the window has width left over.
    Settings.Columns = (1 << 0) | (1 << 1) | (1 << 3) | (1 << 8) | (1 << 16) | (1 << 17) | (1 << 18);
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

}  // namespace
