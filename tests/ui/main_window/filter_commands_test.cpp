// The Options menu's filter commands and the processes window, through the main window:
// what the user sets there decides what the next records do, while rows already shown stay.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture/record_builder.h"
#include "capture/vant_records.h"
#include "config/settings.h"
#include "log/filter_settings.h"
#include "log/process_list.h"
#include "res/resource.h"
#include "support/wait.h"
#include "ui/dialog_driving.h"
#include "ui/dialogs/processes_window.h"
#include "ui/main_window/main_window_data.h"
#include "ui/main_window_fixture.h"

namespace {

constexpr uint32_t AllFeatures = 0x7F;
// Processes of the table that no system process has: their names come from the test.
constexpr uint64_t FirstFakePid = 0x3FF0000;
constexpr uint8_t IrpRead = 3;
constexpr uint8_t IrpWrite = 4;

class FilterCommands : public testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }
    void TearDown() override
    {
        delete Run;
        delete Capture;
        SetDefaultFilters();
    }
    void Start()
    {
        Capture = new TScriptedCapture(AllFeatures);
        Run = new TMainWindowRun(Capture);
        ASSERT_NE(Run->Window(), nullptr);
    }
    TMainWindowData* Data() { return GetMainWindowData(Run->Window()); }
    HWND Processes() { return Data()->ProcessesWnd; }
    UINT MenuState(UINT command) { return GetMenuState(GetMenu(Run->Window()), command, MF_BYCOMMAND); }

    // Opens a dialog through its command; `drive` works it and ends it.
    void ThroughCommand(UINT command, const wchar_t* caption, const std::function<void(HWND)>& drive)
    {
        PostMessageW(Run->Window(), WM_COMMAND, command, 0);
        HWND dialog = WaitForThreadDialog(Run->ThreadId(), caption, WaitLimitMs);
        ASSERT_NE(dialog, nullptr) << command;
        drive(dialog);
        WaitUntil([&] { return !IsWindow(dialog); });
        EXPECT_FALSE(IsWindow(dialog)) << command;
        Run->Sync();
    }

    TScriptedCapture* Capture = nullptr;
    TMainWindowRun* Run = nullptr;
};

// Records of the legacy driver as its reader hands them on, then one fill of the list.
void Ingest(TMainWindowRun* run, const std::vector<std::pair<uint8_t, uint64_t>>& requests, const wchar_t* path)
{
    static uint32_t sequence = 0;
    std::vector<uint8_t> buffer;
    for (const auto& request : requests) {
        VANT_IRP_RECORD record = {};
        record.Header.Flags = VANT_RECORD_IRP;
        record.Header.Sequence = ++sequence;
        record.MajorFunction = request.first;
        record.ProcessId = request.second;
        AppendRecord(buffer, record, path);
    }
    TVantIngestCounters counters = {};
    IngestVantBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), nullptr, nullptr, counters);
    run->Fill();
}

std::vector<std::wstring> Column(HWND list, int column)
{
    std::vector<std::wstring> cells;
    for (int row = 0; row < RowCount(list); ++row)
        cells.push_back(CellText(list, row, column));
    return cells;
}

int RowOfPid(HWND list, uint64_t pid)
{
    for (int row = 0; row < RowCount(list); ++row)
        if (ListText(list, row, 0) == std::to_wstring(pid))
            return row;
    return -1;
}

bool IsLoggedFlag(uint64_t pid)
{
    ProcessList.Lock(true);
    TProcessEntry* entry = ProcessList.Get(pid);
    bool logged = entry && (entry->ProcessFlags & ProcessLogged);
    ProcessList.Unlock();
    return logged;
}

TEST_F(FilterCommands, EachCommandOpensItsDialog)
{
    Start();
    const struct {
        UINT Command;
        const wchar_t* Caption;
    } cases[] = {
        {IDM_REQUEST_FILTER, L"IRP and Fast I/O requests filter"},
        {IDM_STATUS_FILTER, L"NTSTATUS Filter"},
        {IDM_PATH_FILTER, L"Path and file name filter"},
        {IDM_COLUMNS, L"Select columns"},
        {IDM_LOG_ORDER, L"Request log order"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(MenuState(c.Command) & MF_GRAYED) << c.Command;
        ThroughCommand(c.Command, c.Caption, [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
    }
    EXPECT_FALSE(MenuState(IDM_PROCESS_FILTER) & MF_GRAYED);
}

TEST_F(FilterCommands, FilteredRequestsStopWhileShownRowsStay)
{
    Start();
    HWND list = Run->List();
    uint64_t self = GetCurrentProcessId();
    Ingest(Run, {{IrpRead, self}, {IrpWrite, self}}, L"C:\\before.txt");
    ASSERT_EQ(RowCount(list), 2);

    // IRP_MJ_READ off on the legacy page.
    ThroughCommand(IDM_REQUEST_FILTER, L"IRP and Fast I/O requests filter", [](HWND dialog) {
        HWND page = FindWindowExW(dialog, nullptr, L"#32770", L"Legacy IRPs filter");
        ASSERT_NE(page, nullptr);
        Click(page, IDC_IRP_FIRST + IrpRead);
        Click(dialog, IDOK);
    });
    Ingest(Run, {{IrpRead, self}, {IrpWrite, self}}, L"C:\\after.txt");
    EXPECT_EQ(Column(list, 8), (std::vector<std::wstring>{L"IRP_MJ_READ", L"IRP_MJ_WRITE", L"IRP_MJ_WRITE"}));

    // A path filter that takes "C:\after*" out.
    ThroughCommand(IDM_PATH_FILTER, L"Path and file name filter", [](HWND dialog) {
        SendMessageW(GetDlgItem(dialog, IDC_EXCLUDE_PATHS), WM_SETTEXT, 0,
                     reinterpret_cast<LPARAM>(L"*\\after*\r\n"));
        Click(dialog, IDOK);
    });
    Ingest(Run, {{IrpWrite, self}}, L"C:\\after.txt");
    Ingest(Run, {{IrpWrite, self}}, L"C:\\other.txt");
    EXPECT_EQ(Column(list, 16),
              (std::vector<std::wstring>{L"C:\\before.txt", L"C:\\before.txt", L"C:\\after.txt", L"C:\\other.txt"}));
}

TEST_F(FilterCommands, ColumnChoiceHidesTheColumnAtOnce)
{
    Start();
    HWND list = Run->List();
    constexpr int ProcessColumn = 3;
    ASSERT_GT(SendMessageW(list, LVM_GETCOLUMNWIDTH, ProcessColumn, 0), 0);
    ThroughCommand(IDM_COLUMNS, L"Select columns", [](HWND dialog) {
        Click(dialog, IDC_COLUMN_FIRST + ProcessColumn);
        Click(dialog, IDOK);
    });
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, ProcessColumn, 0), 0);
    EXPECT_EQ(Settings.Columns & 0x8, 0);

    // Cancel applies nothing.
    ThroughCommand(IDM_COLUMNS, L"Select columns", [](HWND dialog) {
        Click(dialog, IDC_COLUMNS_ALL);
        Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, ProcessColumn, 0), 0);
}

TEST_F(FilterCommands, ProcessesWindowSwitchesLoggingAtOnce)
{
    uint64_t quiet = FirstFakePid, busy = FirstFakePid + 4;
    ProcessList.Add(quiet, L"QuietTool.exe", true);
    ProcessList.Add(busy, L"BusyTool.exe", true);
    Start();
    HWND list = Run->List();
    HWND window = Processes();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));

    // Ctrl+P's command shows it and checks its item; a second hides it again.
    PostMessageW(Run->Window(), WM_COMMAND, IDM_PROCESS_FILTER, 0);
    Run->Sync();
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(MenuState(IDM_PROCESS_FILTER) & MF_CHECKED);

    Ingest(Run, {{IrpWrite, quiet}, {IrpWrite, busy}}, L"C:\\x");
    ASSERT_EQ(RowCount(list), 2);

    HWND processes = GetDlgItem(window, IDC_CHOICE_LIST);
    int row = RowOfPid(processes, quiet);
    ASSERT_GE(row, 0);
    EXPECT_EQ(ListText(processes, row, 1), L"QuietTool.exe");
    EXPECT_TRUE(RowChecked(processes, row));
    SetRowChecked(processes, row, false);
    EXPECT_FALSE(IsLoggedFlag(quiet));  // before the window closes
    Ingest(Run, {{IrpWrite, quiet}, {IrpWrite, busy}}, L"C:\\y");
    EXPECT_EQ(Column(list, 16), (std::vector<std::wstring>{L"C:\\x", L"C:\\x", L"C:\\y"}));

    // The log's row commands act through the window: Include process on a quiet row.
    Run->OnUi([&] { ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); });
    PostMessageW(Run->Window(), WM_COMMAND, IDM_INCLUDE_PROCESS, 0);
    Run->Sync();
    EXPECT_TRUE(IsLoggedFlag(quiet));
    EXPECT_TRUE(RowChecked(processes, RowOfPid(processes, quiet)));
    Run->OnUi([&] { ListView_SetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); });
    PostMessageW(Run->Window(), WM_COMMAND, IDM_EXCLUDE_PROCESS, 0);
    Run->Sync();
    EXPECT_FALSE(IsLoggedFlag(busy));
    EXPECT_FALSE(RowChecked(processes, RowOfPid(processes, busy)));

    // "&Clear All" and "Select &All" switch every listed process.
    Click(window, IDC_CLEAR_ALL);
    EXPECT_FALSE(IsLoggedFlag(quiet));
    EXPECT_FALSE(IsLoggedFlag(GetCurrentProcessId()));
    Click(window, IDC_SELECT_ALL);
    EXPECT_TRUE(IsLoggedFlag(quiet));
    EXPECT_TRUE(IsLoggedFlag(busy));
    EXPECT_TRUE(IsLoggedFlag(GetCurrentProcessId()));

    // Its Close button hides it through the main window's command.
    Click(window, IDOK);
    Run->Sync();
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_FALSE(MenuState(IDM_PROCESS_FILTER) & MF_CHECKED);
}

TEST_F(FilterCommands, ProcessesWindowRefreshSortAndMessages)
{
    // Image paths chosen so that their order differs from the ids' order.
    ProcessList.Add(FirstFakePid + 8, L"aaa.exe", true);
    ProcessList.Add(FirstFakePid + 12, L"ZZZ.exe", true);
    ProcessList.Add(FirstFakePid + 16, L"Mmm.exe", false);
    Start();
    HWND window = Processes();
    ASSERT_NE(window, nullptr);
    HWND processes = GetDlgItem(window, IDC_CHOICE_LIST);

    Click(window, IDC_REFRESH_PROCESSES);
    std::vector<uint64_t> ids;
    for (int row = 0; row < RowCount(processes); ++row)
        ids.push_back(std::stoull(ListText(processes, row, 0)));
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_FALSE(RowChecked(processes, RowOfPid(processes, FirstFakePid + 16)));

    // A click on "Exe File" sorts by image path ascending, a second descending.
    ASSERT_EQ(ProcessList.SortColumn, 0u);
    HWND header = reinterpret_cast<HWND>(SendMessageW(processes, LVM_GETHEADER, 0, 0));
    RECT exeFile{};
    SendMessageW(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&exeFile));
    auto fakeOrder = [&] {
        std::wstring order;
        for (int row = 0; row < RowCount(processes); ++row) {
            uint64_t pid = std::stoull(ListText(processes, row, 0));
            if (pid >= FirstFakePid + 8 && pid <= FirstFakePid + 16)
                order += ListText(processes, row, 1) + L" ";
        }
        return order;
    };
    ClickAt(header, exeFile);
    EXPECT_EQ(ProcessList.SortColumn, 1u);
    EXPECT_EQ(fakeOrder(), L"aaa.exe Mmm.exe ZZZ.exe ");
    ClickAt(header, exeFile);
    EXPECT_EQ(fakeOrder(), L"ZZZ.exe Mmm.exe aaa.exe ");

    // 0x1403 refills from the table as it stands: a process added meanwhile appears, in id order.
    ProcessList.Add(FirstFakePid + 20, L"late.exe", true);
    RefreshProcessesWindow(window);
    EXPECT_GE(RowOfPid(processes, FirstFakePid + 20), 0);
    EXPECT_GT(RowOfPid(processes, FirstFakePid + 20), RowOfPid(processes, FirstFakePid + 16));

    // 0x1404 for a process the window does not list changes nothing; one for a listed
    // process (sent afterwards, as a marker) switches it.
    std::vector<bool> before;
    for (int row = 0; row < RowCount(processes); ++row)
        before.push_back(RowChecked(processes, row));
    // (Sent as the program sends it: a bare send from another thread is not acted on.)
    SetProcessLoggingInWindow(window, FirstFakePid + 400, false);
    SetProcessLoggingInWindow(window, FirstFakePid + 16, true);
    EXPECT_TRUE(IsLoggedFlag(FirstFakePid + 16));
    // The same from elsewhere changes nothing.
    SendMessageW(window, 0x1404, 0, static_cast<LPARAM>(FirstFakePid + 16));
    EXPECT_TRUE(IsLoggedFlag(FirstFakePid + 16));
    for (int row = 0; row < RowCount(processes); ++row) {
        bool unchanged = row == RowOfPid(processes, FirstFakePid + 16) || RowChecked(processes, row) == before[row];
        EXPECT_TRUE(unchanged) << row;
    }

    // "Include newly created processes" takes effect at once.
    ASSERT_EQ(FilterSettings.LogNewProcesses, 1u);
    Click(window, IDC_LOG_NEW_PROCESSES);
    EXPECT_EQ(FilterSettings.LogNewProcesses, 0u);
}

TEST_F(FilterCommands, ProcessesWindowPlaceAndVisibilityAreSavedAndRestored)
{
    // Larger than the window's template: it cannot be made smaller than that.
    Settings.ProcessesWindow = {120, 90, 820, 890, 1, 1};
    Start();
    Run->Sync();  // the posted show command
    HWND window = Processes();
    ASSERT_NE(window, nullptr);
    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 120);
    EXPECT_EQ(rect.top, 90);
    EXPECT_EQ(rect.right, 820);
    EXPECT_EQ(rect.bottom, 890);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(MenuState(IDM_PROCESS_FILTER) & MF_CHECKED);

    Run->OnUi([&] { SetWindowPos(window, nullptr, 150, 100, 750, 820, SWP_NOZORDER | SWP_NOACTIVATE); });
    Run->Close();
    EXPECT_EQ(Settings.ProcessesWindow.Left, 150);
    EXPECT_EQ(Settings.ProcessesWindow.Top, 100);
    EXPECT_EQ(Settings.ProcessesWindow.Right, 900);
    EXPECT_EQ(Settings.ProcessesWindow.Bottom, 920);
    EXPECT_EQ(Settings.ProcessesWindow.Visible, 1u);

    // A place with Top 0 is not applied, and a hidden window stays hidden.
    delete Run;
    delete Capture;
    Run = nullptr;
    Capture = nullptr;
    Settings.ProcessesWindow = {300, 0, 700, 400, 0, 1};
    Start();
    Run->Sync();
    GetWindowRect(Processes(), &rect);
    EXPECT_NE(rect.left, 300);
    EXPECT_FALSE(IsWindowVisible(Processes()));
    EXPECT_FALSE(MenuState(IDM_PROCESS_FILTER) & MF_CHECKED);
}

}  // namespace
