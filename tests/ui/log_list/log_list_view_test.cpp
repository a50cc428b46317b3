/*
 * Drives the real log list inside a main window and checks what its rows and cells show. Tests
 * inject entries into the store, Run->Fill() makes a refresh tick that turns waiting entries into
 * rows, and the cells are read back through list-view messages. Work on the window's own thread
 * goes through OnUi, and a posted command needs a Sync before its effect can be checked. Settings,
 * LogList and LogColumns are globals, so SetUp begins with ResetProgramState. The LogCellToolTip
 * tests use no window and call GetCellToolTipText directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <string>
#include <vector>

#include "base/window_messages.h"
#include "capture/capture_interface.h"
#include "config/log_columns.h"
#include "config/settings.h"
#include "log/entry_array.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/process_list.h"
#include "res/resource.h"
#include "ui/log_list/find_text_window.h"
#include "ui/log_list/log_cells.h"
#include "ui/log_list/log_list_view.h"
#include "ui/log_list/log_tooltip.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/save_log.h"
#include "ui/main_window/main_window_data.h"
#include "ui/main_window_fixture.h"

namespace {

// Seven feature bits less the one that names Fast I/O as IRPs, so Fast I/O requests have their own
// names unless a test sets that bit.
constexpr uint32_t AllFeatures = 0x7F & ~FeatureFastIoAsIrp;

// "%p" of all ones in the list's font, plus 8.
int PointerWidth(HWND list)
{
    HDC dc = GetDC(list);
    // A null font means that the control uses the system font; nothing is selected then, and the
    // device context's default font is measured.
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SIZE digits{};
    GetTextExtentPoint32W(dc, L"FFFFFFFFFFFFFFFF", 16, &digits);
    // The old font goes back before the device context is released, so that the list's font is not
    // left selected in it.
    if (old)
        SelectObject(dc, old);
    ReleaseDC(list, dc);
    return digits.cx + 8;
}

// The columns' built-in widths; -1 is the pointer width.
int BuiltInWidth(HWND list, int column)
{
    // The -1 entries are DeviceObject, IRP, FileObject, FsContext, FsContext2 and Sop. TopLvlIrp
    // has a fixed 70, as its cell shows eight digits, not sixteen.
    static const int widths[19] = {50, 80, 40, 80, 65, -1, 50, -1, 180, 70, 70, -1, -1, -1, 70, -1, 200, 120, 120};
    return widths[column] == -1 ? PointerWidth(list) : widths[column];
}

// Gives each test a fresh scripted capture and a main window running on it. Both are raw pointers
// owned here; a test that replaces Run must also fetch List again, since the old handle dies with
// the old window.
class LogListView : public testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        Capture = new TScriptedCapture(AllFeatures);
        Run = new TMainWindowRun(Capture);
        ASSERT_NE(Run->Window(), nullptr);
        List = Run->List();
        ASSERT_NE(List, nullptr);
    }
    void TearDown() override
    {
        // The run was given the capture's address, so the window goes first and the capture after
        // it.
        delete Run;
        delete Capture;
    }
    std::vector<std::wstring> Row(int row)
    {
        std::vector<std::wstring> cells;
        for (int column = 0; column < static_cast<int>(LogColumnCount); ++column)
            cells.push_back(CellText(List, row, column));
        return cells;
    }
    std::vector<std::wstring> Column(int column)
    {
        std::vector<std::wstring> cells;
        for (int row = 0; row < RowCount(List); ++row)
            cells.push_back(CellText(List, row, column));
        return cells;
    }
    // One call is one tick: the entries are taken together, in the order given, and get the next
    // display numbers in that order.
    void FillWith(std::initializer_list<uint32_t> sequences)
    {
        for (uint32_t sequence : sequences)
            InjectEntry(NewBareEntry(sequence));
        Run->Fill();
    }

    TScriptedCapture* Capture = nullptr;
    TMainWindowRun* Run = nullptr;
    HWND List = nullptr;
};

TEST_F(LogListView, HasTheNineteenColumnsInTableOrder)
{
    HWND header = reinterpret_cast<HWND>(SendMessageW(List, LVM_GETHEADER, 0, 0));
    ASSERT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 19);
    const wchar_t* titles[] = {L"#", L"Time sent", L"Dur.", L"Process", L"Thread ID", L"DeviceObject", L"Type",
                               L"IRP", L"Request", L"IRP Flags", L"TopLvlIrp", L"FileObject", L"FsContext",
                               L"FsContext2", L"FO Flags", L"Sop", L"Path", L"Status", L"More info"};
    for (int column = 0; column < 19; ++column) {
        wchar_t title[64] = L"";
        LVCOLUMNW info{};
        // Asks for the title alone; the other members of the structure are not filled in.
        info.mask = LVCF_TEXT;
        info.pszText = title;
        info.cchTextMax = 64;
        SendMessageW(List, LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&info));
        EXPECT_STREQ(title, titles[column]) << column;
    }
    // Every column visible (the settings' default): each has its built-in width, the pointer
    // columns that of sixteen hexadecimal digits; the last is only ever widened.
    for (int column = 0; column < 19; ++column) {
        int width = static_cast<int>(SendMessageW(List, LVM_GETCOLUMNWIDTH, column, 0));
        // The last column may have been stretched to fill the window, so its built-in width is
        // only a lower bound on the screen. The stored width in LogColumns, checked below, must
        // still be the built-in one.
        if (column == 18) {
            EXPECT_GE(width, BuiltInWidth(List, column));
        } else {
            EXPECT_EQ(width, BuiltInWidth(List, column)) << column;
        }
        EXPECT_EQ(LogColumns[column].Width, BuiltInWidth(List, column)) << column;
    }
    DWORD style = static_cast<DWORD>(GetWindowLongW(List, GWL_STYLE));
    EXPECT_TRUE(style & LVS_REPORT);
    EXPECT_TRUE(style & LVS_SHOWSELALWAYS);
    EXPECT_TRUE(style & LVS_NOSORTHEADER);
    DWORD extended = static_cast<DWORD>(SendMessageW(List, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    EXPECT_TRUE(extended & LVS_EX_FULLROWSELECT);
    EXPECT_TRUE(extended & LVS_EX_HEADERDRAGDROP);
}

TEST_F(LogListView, EveryCellOfAFullEntry)
{
    TLogEntry* irp = NewBareEntry(7, L"C:\\dir\\file.txt");
    // 04:45:12.345 UTC, as the entry keeps it; the cell shows local time, 13:45:12.345
    // in the zone this suite runs in (CTest sets TZ=JST-9).
    SYSTEMTIME time = {2026, 3, 0, 14, 4, 45, 12, 345};
    // The third member of the SYSTEMTIME, the day of the week, is ignored by this conversion, so
    // its 0 does not matter.
    SystemTimeToFileTime(&time, &irp->TimeSent);
    irp->Duration = 17;
    irp->ProcessId = GetCurrentProcessId();
    // The high part, 0x12345, is cut off and 0xABC is left, which the cell shows in decimal as
    // 2748.
    irp->ThreadId = 0x1234500000ABCull;  // the low 32 bits are shown
    irp->Kind = 1;
    irp->DeviceObject = 0xFFFFA00012345670ull;
    irp->Irp = 0xFFFFA00000001000ull;
    irp->MajorFunction = 3;
    irp->MinorFunction = 0;
    irp->IrpFlags = 0x00060900;
    // The cell shows the low 32 bits, 00000004, although the upper half is not zero.
    irp->TopLevelIrp = 0xFFFFFFFF00000004ull;
    irp->FileObject = 0xFFFFA000000020A0ull;
    irp->FsContext = 0xFFFFA000000030B0ull;
    // Zero is a value, not a marker, so the cell shows sixteen zeros and does not stay empty.
    irp->FsContext2 = 0;
    irp->FileObjectFlags = 0x00040042;
    irp->SectionObjectPointer = 0xFFFFFFFFFFFFFFFFull;  // not the marker: shown
    irp->Status = 0;
    InjectEntry(irp);
    Run->Fill();
    ASSERT_EQ(RowCount(List), 1);
    // "one-line detail of 3" is the scripted capture's answer and carries the major function,
    // which shows that the last cell was filled by asking the back-end about this entry.
    const std::vector<std::wstring> expected = {
        L"1", L"13:45:12.345", L"17", L"main_window_tests.exe", std::to_wstring(0xABCu), L"FFFFA00012345670", L"IRP",
        L"FFFFA00000001000", L"IRP_MJ_READ", L"00060900", L"00000004", L"FFFFA000000020A0", L"FFFFA000000030B0",
        L"0000000000000000", L"00040042", L"FFFFFFFFFFFFFFFF", L"C:\\dir\\file.txt", L"STATUS_SUCCESS",
        L"one-line detail of 3"};
    EXPECT_EQ(Row(0), expected);
}

// The cell tooltip asks the list for its text, and the list (its one window procedure)
// answers with the main window's detailed text for the cell under the cursor.
TEST_F(LogListView, TheCellTipShowsTheDetailedText)
{
    TLogEntry* entry = NewBareEntry(1, L"C:\\tip.txt");
    // No process is expected under this id, so the tip is the id alone: 0x3FFFFF0 is 67108848.
    entry->ProcessId = 0x3FFFFF0;
    InjectEntry(entry);
    Run->Fill();
    ASSERT_EQ(RowCount(List), 1);
    std::wstring text;
    bool shown = false;
    Run->OnUi([&] {
        RECT cell{};
        // LVM_GETSUBITEMRECT reads its input from the rectangle it fills: the column number in top
        // and the wanted part in left. Both must be set before the call, which overwrites them.
        cell.top = ColumnProcess;
        cell.left = LVIR_BOUNDS;
        SendMessageW(List, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
        POINT point = {(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
        ClientToScreen(List, &point);
        SetCursorPos(point.x, point.y);
        // The timer message is sent by hand, so the list handles it before SendMessageW returns
        // and the test need not wait for the real timer.
        SendMessageW(List, WM_TIMER, ListToolTipTimerId, 0);
        // Passing the last window found steps through the tooltip windows on the desktop. Other
        // programs and other controls have some too, so the owner and visibility are checked
        // before the text is taken.
        for (HWND tip = nullptr; (tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) != nullptr;) {
            // A popup's owner is the list's top-level window.
            if (GetWindow(tip, GW_OWNER) != GetAncestor(List, GA_ROOT) || !IsWindowVisible(tip))
                continue;
            shown = true;
            wchar_t buffer[256] = L"";
            SendMessageW(tip, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buffer));
            text = buffer;
        }
        // Takes the cursor off the cell and sends the timer message again, so that the list sees
        // the move before the test ends.
        SetCursorPos(0, 0);
        SendMessageW(List, WM_TIMER, ListToolTipTimerId, 0);
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(text, L"Process ID: 67108848");
}

TEST_F(LogListView, MarkerValuesLeaveTheirCellsEmpty)
{
    // Kind 0, every marker, an unknown process.
    TLogEntry* bare = NewBareEntry(1);
    // For a process that is not known the cell falls back to "ID: " and the decimal number.
    bare->ProcessId = 0x3FFFFF0;
    bare->ThreadId = 9;
    InjectEntry(bare);
    // The marker is 0x00000000FFFFFFFF: all ones in a pointer is a value.
    TLogEntry* ones = NewBareEntry(2);
    ones->Kind = 2;
    ones->MajorFunction = 8;  // FASTIO_UNLOCK_ALL: no details
    ones->Status = 0xC0000022;
    ones->DeviceObject = 0xFFFFFFFFFFFFFFFFull;
    // Compared as a whole this is not the marker, whose upper half is zero, so the cell shows the
    // low half, FFFFFFFF. A comparison of the low 32 bits alone would leave it empty.
    ones->TopLevelIrp = 0xFFFFFFFFFFFFFFFFull;
    // One below the 32-bit marker FFFFFFFF, so it must be shown as a value.
    ones->IrpFlags = 0xFFFFFFFE;
    InjectEntry(ones);
    Run->Fill();
    ASSERT_EQ(RowCount(List), 2);
    // Time 0 is midnight UTC: 09:00 in the suite's zone.
    const std::vector<std::wstring> bareRow = {L"1", L"09:00:00.000", L"0", L"ID: 67108848", L"9", L"", L"",
                                               L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L""};
    EXPECT_EQ(Row(0), bareRow);
    const std::vector<std::wstring> onesRow = {
        L"2", L"09:00:00.000", L"0", L"ID: 0", L"0", L"FFFFFFFFFFFFFFFF", L"FastIO", L"", L"FASTIO_UNLOCK_ALL",
        L"FFFFFFFE", L"FFFFFFFF", L"", L"", L"", L"", L"", L"", L"STATUS_ACCESS_DENIED", L""};
    EXPECT_EQ(Row(1), onesRow);
}

TEST_F(LogListView, RequestNamesAndDetailsByKind)
{
    // A null Request asks only for some non-empty name, and a null Detail leaves the last column
    // unchecked in the loop.
    struct TCase {
        uint32_t Kind, Major, Minor;
        const wchar_t* Type;
        const wchar_t* Request;
        const wchar_t* Detail;
    };
    // The details carry the major code as an unsigned decimal: 0x0C is 12, 0xF3 is 243 and 0xD8 is
    // 216. Read as a signed byte, 0xF3 is 243 - 256 = -13.
    const TCase cases[] = {
        {1, 0x0C, 1, L"IRP", L"IRP_MJ_DIRECTORY_CONTROL/IRP_MN_QUERY_DIRECTORY", L"one-line detail of 12"},
        {1, 0xF3, 0, L"IRP", nullptr, L"one-line detail of 243"},  // a filter-manager code, read as signed
        {2, 10, 0, L"FastIO", L"FASTIO_DEVICE_CONTROL", nullptr},
        {3, 0xD8, 0, L"Ktm", L"TRANSACTION_NOTIFY", L"one-line detail of 216"},
    };
    // Rising sequences keep the rows in the order of the table, so row n belongs to cases[n].
    uint32_t sequence = 0;
    for (const TCase& c : cases) {
        TLogEntry* entry = NewBareEntry(++sequence);
        entry->Kind = c.Kind;
        entry->MajorFunction = c.Major;
        entry->MinorFunction = c.Minor;
        InjectEntry(entry);
    }
    Run->Fill();
    ASSERT_EQ(RowCount(List), 4);
    for (int row = 0; row < 4; ++row) {
        const TCase& c = cases[row];
        EXPECT_EQ(CellText(List, row, 6), c.Type) << row;
        if (c.Request) {
            EXPECT_EQ(CellText(List, row, 8), c.Request) << row;
        } else {
            EXPECT_NE(CellText(List, row, 8), L"") << row;
        }
        if (c.Detail) {
            EXPECT_EQ(CellText(List, row, 18), c.Detail) << row;
        }
    }
    // The Fast I/O detail comes from the request formatter, not the back-end.
    EXPECT_EQ(CellText(List, 2, 18).find(L"one-line detail"), std::wstring::npos);
}

TEST_F(LogListView, FastIoIsNamedAsAnIrpWhenTheBackEndSaysSo)
{
    // With this bit set, major code 3 of a Fast I/O entry is read as an IRP code and gives
    // IRP_MJ_READ. The detail then comes from the back-end and not from the Fast I/O formatter.
    Capture->Features |= FeatureFastIoAsIrp;
    TLogEntry* entry = NewBareEntry(1);
    entry->Kind = 2;
    entry->MajorFunction = 3;
    InjectEntry(entry);
    Run->Fill();
    EXPECT_EQ(CellText(List, 0, 8), L"IRP_MJ_READ");
    EXPECT_EQ(CellText(List, 0, 18), L"one-line detail of 3");
}

TEST_F(LogListView, OneTickMovesEverythingWaiting)
{
    for (uint32_t i = 1; i <= 250; ++i)
        InjectEntry(NewBareEntry(i));
    Run->Fill();
    EXPECT_EQ(RowCount(List), 250);
    for (uint32_t i = 251; i <= 300; ++i)
        InjectEntry(NewBareEntry(i));
    Run->Fill();
    EXPECT_EQ(RowCount(List), 300);
    // Display numbers count on across ticks.
    EXPECT_EQ(CellText(List, 101, 0), L"102");
    // Row 299 holds the 300th entry. A count restarted by the second tick would show "50" here.
    EXPECT_EQ(CellText(List, 299, 0), L"300");
}

TEST_F(LogListView, AHundredThousandEntriesThroughTheDrain)
{
    // Sequences arrive a little out of order (after the first, each pair swapped): in
    // request-call order every row still stands by sequence.
    const uint32_t total = 100001;
    // The entries arrive as 0, 2, 1, 4, 3 and so on up to 100000, 99999: the first one and 50000
    // swapped pairs, 100001 in all.
    InjectEntry(NewBareEntry(0));
    for (uint32_t i = 0; i + 1 < total; i += 2) {
        InjectEntry(NewBareEntry(i + 2));
        InjectEntry(NewBareEntry(i + 1));
    }
    // A tick moves what its time allows; the rest comes with the next ticks.
    for (int ticks = 0; ticks < 1000 && RowCount(List) < static_cast<int>(total); ++ticks)
        Run->Fill();
    // The loop above gives up after 1000 ticks, so a drain that stalls ends here as a failure and
    // does not hang the test.
    ASSERT_EQ(RowCount(List), static_cast<int>(total));
    bool ordered = true;
    Run->OnUi([&] {
        // The rows belong to the window, so they are read on its thread. As sequences run from 0
        // without gaps, each must equal its row index; the loop stops at the first that does not.
        TLogRows* rows = LogRowsOf(List);
        for (size_t row = 0; row < rows->Count() && ordered; ++row)
            ordered = rows->At(row)->Sequence == row;
    });
    EXPECT_TRUE(ordered);
    // Display numbers follow the order of taking.
    EXPECT_EQ(CellText(List, 1, 0), L"3");
    EXPECT_EQ(CellText(List, 2, 0), L"2");
    EXPECT_EQ(CellText(List, 99999, 0), L"100001");
    EXPECT_EQ(CellText(List, 100000, 0), L"100000");
    // Nothing may be left waiting in the store once the rows are all there.
    EXPECT_EQ(LogList.TakeFirst(), nullptr);
}

TEST_F(LogListView, TheRefreshTimerRunsByItself)
{
    delete Run;
    // This test never calls Fill, so rows can come from the window's own timer alone. The capture
    // made in SetUp is still alive and is used again.
    Run = new TMainWindowRun(Capture, false);
    List = Run->List();
    for (uint32_t i = 1; i <= 120; ++i)
        InjectEntry(NewBareEntry(i));
    EXPECT_TRUE(WaitUntil([&] { return RowCount(List) >= 120; }));
    // The wait ends at 120 or more, so this check also catches entries that were added twice.
    EXPECT_EQ(RowCount(List), 120);
}

TEST_F(LogListView, RowsStandInSequenceOrderWithinTheLastFifty)
{
    FillWith({10, 20, 30});
    FillWith({25});
    FillWith({5});   // older than every row: appended
    FillWith({30});  // fits between 25 and the first 30
    std::vector<std::wstring> numbers = Column(0);
    std::vector<uint32_t> sequences;
    for (int row = 0; row < RowCount(List); ++row)
        sequences.push_back(GetRowEntry(List, row)->Sequence);
    // The second 30, number 6, goes in front of the equal row that was there, number 3. The 5
    // keeps its place at the end, so the rows are no longer sorted as a whole and the place is
    // found between two neighbours.
    EXPECT_EQ(sequences, (std::vector<uint32_t>{10, 20, 25, 30, 30, 5}));
    EXPECT_EQ(numbers, (std::vector<std::wstring>{L"1", L"2", L"4", L"6", L"3", L"5"}));
}

TEST_F(LogListView, OnlyTheLastFiftyRowsAreSearched)
{
    // 60 rows with sequences 100, 110, ... 690; a new 105 belongs after row 0, which
    // lies outside the last 50 rows: appended. A new 605 goes between 600 and 610.
    for (uint32_t i = 0; i < 60; ++i)
        InjectEntry(NewBareEntry(100 + 10 * i));
    Run->Fill();
    FillWith({105});
    EXPECT_EQ(CellText(List, 60, 0), L"61");
    // Sequence 600 stands in row 50 and 610 in row 51. The new entry takes row 51 with number 62,
    // and the 610, number 52, moves down to row 52.
    FillWith({605});
    EXPECT_EQ(CellText(List, 51, 0), L"62");
    EXPECT_EQ(CellText(List, 52, 0), L"52");
}

TEST_F(LogListView, CompletionOrderAndShortListsAppend)
{
    FillWith({50});
    FillWith({10});  // fewer than two rows: appended
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"1", L"2"}));
    FillWith({30});  // 50 then 10: no pair brackets it, appended
    // Takes effect with the next fill and does not move rows that are already there. The rows hold
    // 50, 10 and 30, so by request order the coming 20 would go between 10 and 30; ending up last
    // shows that the setting is obeyed.
    Settings.SortOrder = 1;
    FillWith({20});  // by completion: always appended
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"1", L"2", L"3", L"4"}));
    FillWith({40, 15, 25});  // arrival order, whatever the sequences
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"1", L"2", L"3", L"4", L"5", L"6", L"7"}));
}

// Raised on the window's thread and read on the test's, hence atomic.
std::atomic<int> ProcessesNotices{0};

// Counts the one message of interest and hands on everything, so that creating and destroying the
// window work as usual.
LRESULT CALLBACK CountProcessesNotices(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WMU_PROCESSES_CHANGED)
        ++ProcessesNotices;
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(LogListView, ProcessTableChangesArePassedToTheWindowByTheFill)
{
    // The processes window is replaced by one that counts the notices that reach it.
    HWND counter = nullptr, processes = nullptr;
    // A window's messages are delivered to the thread that created it, and that thread alone may
    // destroy it. So the counter is created on the window's thread, and destroyed there further
    // down. HWND_MESSAGE makes it a message-only window, which never appears on the screen.
    Run->OnUi([&] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = CountProcessesNotices;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VantrelProcessesNoticeCounter";
        RegisterClassW(&windowClass);
        counter = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        // The real handle is kept so that it can be put back at the end.
        processes = GetMainWindowData(Run->Window())->ProcessesWnd;
        GetMainWindowData(Run->Window())->ProcessesWnd = counter;
    });
    ASSERT_NE(counter, nullptr);
    ProcessesNotices = 0;
    // A reader thread reports a process: the store is marked, the fill posts the notice to
    // the main window, which passes it on. Two turns of the queue: the post, then the pass.
    LogList.MarkProcessListChanged();
    Run->Fill();
    Run->Sync();
    Run->Sync();
    // The fill must have taken the mark, or each later fill would post the notice again.
    EXPECT_FALSE(LogList.TakeProcessListChanged());
    EXPECT_EQ(ProcessesNotices.load(), 1);
    // A fill without a change says nothing.
    Run->Fill();
    Run->Sync();
    Run->Sync();
    EXPECT_EQ(ProcessesNotices.load(), 1);
    Run->OnUi([&] {
        // The handle goes back before the counter is destroyed, so the main window never holds the
        // handle of a window that is gone.
        GetMainWindowData(Run->Window())->ProcessesWnd = processes;
        DestroyWindow(counter);
    });
}

// Busy heap blocks holding `marker`: the entries that are still alive.
int LiveEntriesWith(const wchar_t* marker)
{
    // Counts entries by looking at the process heap itself, so it sees blocks whether or not a
    // list still refers to them. It relies on CountableEntry, which gives each entry its own
    // block, and on a marker text that other entries do not use.
    size_t length = wcslen(marker);
    int count = 0;
    HANDLE heap = GetProcessHeap();
    // Keeps other threads from allocating or freeing while the heap is walked.
    HeapLock(heap);
    // A zeroed structure makes HeapWalk start at the first block.
    PROCESS_HEAP_ENTRY walk{};
    while (HeapWalk(heap, &walk)) {
        // Free blocks are skipped, and so are blocks too small for an entry, where reading Path
        // could run past the end.
        if (!(walk.wFlags & PROCESS_HEAP_ENTRY_BUSY) || walk.cbData < sizeof(TLogEntry))
            continue;
        auto* entry = static_cast<const TLogEntry*>(walk.lpData);
        const char* begin = static_cast<const char*>(walk.lpData);
        // The block may be anything, so Path is at first just some bits. It is followed only after
        // both ends of the wanted text have proved to lie inside this block; the comparison must
        // therefore stay the last of the three conditions.
        if (reinterpret_cast<const char*>(entry->Path) >= begin &&
            reinterpret_cast<const char*>(entry->Path) + length * sizeof(wchar_t) <= begin + walk.cbData &&
            wcsncmp(entry->Path, marker, length) == 0)
            ++count;
    }
    HeapUnlock(heap);
    return count;
}

// A bare entry in a heap block of its own (captured ones share blocks), so that the
// heap walk above can count it.
TLogEntry* CountableEntry(uint32_t sequence, const wchar_t* marker)
{
    TLogEntry* bare = NewBareEntry(sequence);
    TLogEntry* entry = CreateSingleLogEntry(nullptr, 0, marker, wcslen(marker));
    // The structure copy below overwrites Path with the bare entry's pointer. The entry's own
    // pointer is kept here and put back, or the path would point into a block that is freed a few
    // lines on.
    wchar_t* path = entry->Path;
    *entry = *bare;
    entry->Path = path;
    entry->PathUnits = static_cast<uint32_t>(wcslen(marker));
    // The copied offset describes the bare entry's place in its shared block. This entry stands at
    // the start of a block of its own.
    entry->BlockOffset = 0;
    FreeLogEntry(bare);
    return entry;
}

TEST_F(LogListView, EntriesAreFreedWithTheirRows)
{
    const wchar_t* marker = L"\\\\freed\\check\\row";
    for (uint32_t i = 0; i < 30; ++i)
        InjectEntry(CountableEntry(i, marker));
    Run->Fill();
    ASSERT_EQ(RowCount(List), 30);
    // Also proves that the heap walk finds these entries, without which the later counts would
    // mean nothing.
    ASSERT_EQ(LiveEntriesWith(marker), 30);
    // Deleting selected rows frees just those.
    Run->OnUi([&] {
        // Rows 3 to 5 carry the numbers 4 to 6. Once they are deleted, row 3 is the entry with
        // number 7.
        for (int row = 3; row <= 5; ++row)
            ListView_SetItemState(List, row, LVIS_SELECTED, LVIS_SELECTED);
    });
    PostMessageW(Run->Window(), WM_COMMAND, IDM_DELETE, 0);
    Run->Sync();
    EXPECT_EQ(RowCount(List), 27);
    EXPECT_EQ(LiveEntriesWith(marker), 27);
    // The row now at the first deleted position is selected and focused.
    EXPECT_EQ(ListView_GetNextItem(List, -1, LVNI_SELECTED), 3);
    EXPECT_EQ(CellText(List, 3, 0), L"7");
    // Rows left when the window goes are freed with it.
    Run->Close();
    // The window has closed, but Run itself is still deleted by TearDown.
    EXPECT_EQ(LiveEntriesWith(marker), 0);
}

TEST_F(LogListView, ClearDisplayDropsRowsAndWaitingEntriesAndRestartsNumbers)
{
    const wchar_t* marker = L"\\\\cleared\\row";
    for (uint32_t i = 0; i < 150; ++i)
        InjectEntry(CountableEntry(i, marker));
    Run->Fill();
    ASSERT_EQ(RowCount(List), 150);
    // These wait in the store while the display is cleared.
    for (uint32_t i = 0; i < 40; ++i)
        InjectEntry(CountableEntry(i, marker));
    // 150 entries behind rows and 40 in the store: the walk counts both, so the zero after
    // clearing shows that both were freed.
    ASSERT_EQ(LiveEntriesWith(marker), 190);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_CLEAR_DISPLAY, 0);
    Run->Sync();
    EXPECT_EQ(RowCount(List), 0);
    EXPECT_EQ(LiveEntriesWith(marker), 0);
    FillWith({1});
    EXPECT_EQ(CellText(List, 0, 0), L"1");
}

TEST_F(LogListView, AutoScrollKeepsTheLastRowVisible)
{
    Settings.AutoScroll = 0;
    for (uint32_t i = 0; i < 100; ++i)
        InjectEntry(NewBareEntry(i));
    Run->Fill();
    // With auto-scroll off, a hundred new rows leave the view at the top.
    EXPECT_EQ(SendMessageW(List, LVM_GETTOPINDEX, 0, 0), 0);
    // Turning it on scrolls at once.
    PostMessageW(Run->Window(), WM_COMMAND, IDM_AUTO_SCROLL, 0);
    Run->Sync();
    EXPECT_EQ(Settings.AutoScroll, 1u);
    EXPECT_EQ(GetMenuState(GetMenu(Run->Window()), IDM_AUTO_SCROLL, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    // The page count covers the rows that fit whole in the view, so the last of them is top + page
    // - 1. The checks use "at least", because this index may lie past the last row.
    auto lastVisible = [&] {
        int top = static_cast<int>(SendMessageW(List, LVM_GETTOPINDEX, 0, 0));
        int page = static_cast<int>(SendMessageW(List, LVM_GETCOUNTPERPAGE, 0, 0));
        return top + page - 1;
    };
    EXPECT_GE(lastVisible(), 99);
    // These sequences are above those of the rows already there, so the new rows join at the end
    // and the last one has index 199.
    for (uint32_t i = 0; i < 100; ++i)
        InjectEntry(NewBareEntry(1000 + i));
    Run->Fill();
    EXPECT_GE(lastVisible(), 199);
}

TEST_F(LogListView, VisibleColumnsFollowTheMaskAndTheLastIsStretched)
{
    // The default set: "#", "Time sent", "Dur.", "Process", "Request", "IRP Flags",
    // "FsContext", "Path", "Status" and "More info".
    Run->OnUi([&] { ApplyVisibleColumns(List, 0x7130F); });
    // Bit n of the mask stands for column n: 0x7130F has bits 0 to 3, 8, 9, 12 and 16 to 18 set,
    // which are the indexes listed below.
    EXPECT_EQ(Settings.Columns, 0x7130F);
    const std::vector<int> visible = {0, 1, 2, 3, 8, 9, 12, 16, 17, 18};
    int before = 0;  // the widths left of "More info"
    for (int column = 0; column < 18; ++column) {
        int width = static_cast<int>(SendMessageW(List, LVM_GETCOLUMNWIDTH, column, 0));
        bool shown = std::find(visible.begin(), visible.end(), column) != visible.end();
        // A hidden column stays in the list with width 0, so column indexes do not shift when the
        // mask changes.
        EXPECT_EQ(width, shown ? BuiltInWidth(List, column) : 0) << column;
        before += width;
    }
    // The last column takes the rest of the client width, less a scroll bar's width
    // when the list shows none.
    RECT client;
    GetClientRect(List, &client);
    int available = client.right;
    // The client area already leaves out a scroll bar that is shown. Its width is taken off only
    // when there is none.
    if (!(GetWindowLongW(List, GWL_STYLE) & WS_VSCROLL))
        available -= GetSystemMetrics(SM_CXVSCROLL);
    int last = static_cast<int>(SendMessageW(List, LVM_GETCOLUMNWIDTH, 18, 0));
    // The last column never falls below its built-in 120, even when the others leave less room.
    EXPECT_EQ(last, std::max(120, available - before));
    // Only "#" visible: nothing is stretched.
    Run->OnUi([&] { ApplyVisibleColumns(List, 0x1); });
    EXPECT_EQ(SendMessageW(List, LVM_GETCOLUMNWIDTH, 0, 0), 50);
}

TEST_F(LogListView, ALongPathIsWholeInTheCellCopySaveAndFind)
{
    // 3 + 1990 + 9 characters make 2002, and the cell buffer of 4096 below has room for them all.
    std::wstring path = L"C:\\" + std::wstring(1990, L'd') + L"\\tail.txt";
    ASSERT_GE(path.size(), 2000u);
    InjectEntry(NewBareEntry(1, L"C:\\short.txt"));
    InjectEntry(NewBareEntry(2, path.c_str()));
    Run->Fill();
    ASSERT_EQ(RowCount(List), 2);
    std::vector<wchar_t> cell(4096, L'\0');
    LVITEMW item{};
    item.iSubItem = 16;
    item.pszText = cell.data();
    item.cchTextMax = static_cast<int>(cell.size());
    SendMessageW(List, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::wstring(cell.data()), path);

    // Only row 1 is selected, so the copied text comes from the entry with the long path.
    Run->OnUi([&] { ListView_SetItemState(List, 1, LVIS_SELECTED, LVIS_SELECTED); });
    PostMessageW(Run->Window(), WM_COMMAND, IDM_COPY, 0);
    Run->Sync();
    ASSERT_TRUE(OpenClipboard(Run->Window()));
    HANDLE unicode = GetClipboardData(CF_UNICODETEXT);
    // The text is copied into a string while the memory is locked and the clipboard is open; the
    // pointer is not to be used after that.
    std::wstring copied = unicode ? static_cast<const wchar_t*>(GlobalLock(unicode)) : L"";
    if (unicode)
        GlobalUnlock(unicode);
    CloseClipboard();
    // The tabs on both sides show that the path is a whole cell between its neighbours and was not
    // cut.
    EXPECT_NE(copied.find(L"\t" + path + L"\t"), std::wstring::npos);

    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring file = std::wstring(folder) + L"vantrel_long_path.txt";
    // Starts as a failure value, so the check for 0 also shows that the call ran.
    DWORD saved = 1;
    // 0x10000 is bit 16, the Path column alone. The long path therefore fills a line by itself,
    // which is why the search below expects a line break on each side.
    Run->OnUi([&] { saved = WriteLogFile(List, 0x10000, file.c_str()); });
    EXPECT_EQ(saved, 0u);
    std::string bytes;
    // If the file cannot be opened, bytes stays empty and the search below fails as an ordinary
    // expectation.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        bytes.resize(16384);
        DWORD read = 0;
        ReadFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
        bytes.resize(read);
        CloseHandle(handle);
    }
    DeleteFileW(file.c_str());
    EXPECT_NE(bytes.find("\r\n" + std::string(path.begin(), path.end()) + "\r\n"), std::string::npos);

    // The search reaches the path's last characters, far beyond 511.
    int found = -1;
    // The text is in capitals while the path ends in "tail.txt", so the match must ignore case.
    // The result is the row's index, 1.
    Run->OnUi([&] { found = FindNextRow(List, 0x10000, L"TAIL.TXT", false, false); });
    EXPECT_EQ(found, 1);
}

TEST_F(LogListView, AFullLogKeepsEntriesWaitingAndSaysSo)
{
    wchar_t plain[256];
    GetWindowTextW(Run->Window(), plain, 256);
    // No memory for rows: the drain takes nothing, the title tells.
    TChunkAllocator saved = EntryChunkAllocator;
    // This allocator is a global hook that fails each request. It is replaced for a single fill
    // and put back before the first check.
    EntryChunkAllocator = [](size_t) -> void* { return nullptr; };
    for (uint32_t i = 1; i <= 10; ++i)
        InjectEntry(NewBareEntry(i));
    Run->Fill();
    EntryChunkAllocator = saved;
    EXPECT_EQ(RowCount(List), 0);
    wchar_t title[256];
    GetWindowTextW(Run->Window(), title, 256);
    EXPECT_NE(std::wstring(title).find(L"[log full: new requests wait] "), std::wstring::npos) << title;
    // Memory again: nothing was lost, the numbers start at 1, the title is as before.
    Run->Fill();
    ASSERT_EQ(RowCount(List), 10);
    // The fill that failed must not have used up display numbers.
    EXPECT_EQ(CellText(List, 0, 0), L"1");
    EXPECT_EQ(CellText(List, 9, 0), L"10");
    GetWindowTextW(Run->Window(), title, 256);
    EXPECT_STREQ(title, plain);
}

TEST(LogCellToolTip, DetailedTextsByColumn)
{
    TScriptedCapture capture(AllFeatures);
    // A global pointer to a local object. It is cleared at the end of the test, before the capture
    // goes out of scope.
    CaptureInterface = &capture;
    TLogEntry* entry = NewBareEntry(1, L"C:\\file.txt");
    entry->ProcessId = GetCurrentProcessId();
    entry->Kind = 2;
    entry->MajorFunction = 3;
    entry->FsContext = 0;
    // The buffer starts with "cell", standing in for the cell's own text, so that the caller can
    // see whether the function replaced it or left it alone.
    auto tip = [entry](int column, std::wstring* text) {
        wchar_t buffer[1024] = L"cell";
        LVITEMW cell{};
        cell.iSubItem = column;
        cell.pszText = buffer;
        cell.cchTextMax = 1024;
        cell.lParam = reinterpret_cast<LPARAM>(entry);
        bool handled = GetCellToolTipText(&cell);
        *text = buffer;
        return handled;
    };
    std::wstring text;
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_TRUE(tip(3, &text));
    EXPECT_EQ(text, L"Process ID: " + std::to_wstring(GetCurrentProcessId()) + L"\r\nEXE Path: " + self);
    entry->ProcessId = 0x3FFFFF0;  // unknown: the id alone
    ASSERT_TRUE(tip(3, &text));
    EXPECT_EQ(text, L"Process ID: 67108848");
    ASSERT_TRUE(tip(18, &text));
    EXPECT_EQ(text, L"full detail of 3");
    // Cells with nothing more to say keep their own text.
    for (int column : {0, 8, 9, 10, 12, 14, 15, 16, 17}) {
        // FsContext was set to 0 above: a null pointer has no FCB to describe, so column 12
        // belongs to this list too.
        EXPECT_FALSE(tip(column, &text)) << column;
        EXPECT_EQ(text, L"cell") << column;
    }
    FreeLogEntry(entry);
    CaptureInterface = nullptr;
}

// The detailed texts of the flag, pointer and request cells, as the user reads them.
TEST(LogCellToolTip, FlagPointerAndRequestTexts)
{
    TScriptedCapture capture(AllFeatures);
    CaptureInterface = &capture;
    // Set changes a bare entry before the call, Cell is what the buffer holds beforehand and Text
    // what it must hold afterwards. Where Handled is false the two are equal, since the buffer
    // must be left untouched.
    struct TCase {
        int Column;
        std::function<void(TLogEntry&)> Set;
        const wchar_t* Cell;  // the cell's own text
        bool Handled;
        const wchar_t* Text;  // what the tip shows
    };
    // Returns a function that runs later, in the loop, when these parameters are gone; it captures
    // them by value for that reason. The same holds for fcb below.
    auto irp = [](uint32_t major, uint32_t minor, uint32_t stackFlags) {
        return [=](TLogEntry& e) {
            e.Kind = 1;
            e.MajorFunction = major;
            e.MinorFunction = minor;
            e.StackFlags = stackFlags;
        };
    };
    auto fcb = [](uint8_t flags, uint8_t fastIo, uint8_t flags2) {
        return [=](TLogEntry& e) {
            e.FsContext = 0xFFFFA000000030B0ull;
            EditEntryTail(&e)->FcbHeader.Flags = flags;
            EditEntryTail(&e)->FcbHeader.IsFastIoPossible = fastIo;
            EditEntryTail(&e)->FcbHeader.Flags2 = flags2;
            EditEntryTail(&e)->FcbHeader.AllocationSize = 0x2000;
            // Does not fit in 32 bits: the text shows the high and low halves apart, as
            // 00000001-00001800.
            EditEntryTail(&e)->FcbHeader.FileSize = 0x100001800ll;
            EditEntryTail(&e)->FcbHeader.ValidDataLength = 0x1800;
        };
    };
    // Bits without a name are shown as a hexadecimal rest: 0x40000001 gives IRP_NOCACHE and
    // 0x40000000, and stack flags 0x31 of a read give SL_KEY_SPECIFIED and 00000030. Stack flags
    // are named by major code: bit 0x1 is SL_KEY_SPECIFIED for a read but SL_WATCH_TREE for a
    // directory change notice. A function that sets nothing leaves the marker in place, so there
    // is no tip. Some texts end in a blank, which the exact comparison includes.
    const TCase cases[] = {
        // IRP Flags
        {9, [](TLogEntry& e) { e.IrpFlags = 0x43; }, L"00000043", true,
         L"IRP Flags: IRP_NOCACHE IRP_PAGING_IO IRP_INPUT_OPERATION "},
        {9, [](TLogEntry& e) { e.IrpFlags = 0x40000001; }, L"40000001", true, L"IRP Flags: IRP_NOCACHE 0x40000000"},
        {9, [](TLogEntry& e) { e.IrpFlags = 0; }, L"00000000", true, L"IRP Flags: 0"},
        {9, [](TLogEntry&) {}, L"", false, L""},
        // TopLvlIrp
        {10, [](TLogEntry& e) { e.TopLevelIrp = 4; }, L"00000004", true,
         L"TopLevelIrp = 00000004\nFSRTL_FAST_IO_TOP_LEVEL_IRP"},
        {10, [](TLogEntry& e) { e.TopLevelIrp = 0; }, L"00000000", true, L"TopLevelIrp = 00000000\n(not nested IRP)"},
        {10, [](TLogEntry& e) { e.TopLevelIrp = 5; }, L"00000005", true, L"TopLevelIrp = 00000005"},
        {10, [](TLogEntry&) {}, L"", false, L""},
        // FsContext: the FCB header
        {12, fcb(0x41, 1, 0x2), L"FFFFA000000030B0", true,
         L"Fcb->Flags: FSRTL_FLAG_FILE_MODIFIED FSRTL_FLAG_ADVANCED_HEADER \r\n"
         L"Fcb->IsFastIoPossible: FastIoIsPossible\r\n"
         L"Fcb->Flags2: FSRTL_FLAG2_SUPPORTS_FILTER_CONTEXTS \r\n"
         L"Fcb->AllocationSize: 00000000-00002000\r\n"
         L"Fcb->FileSize: 00000001-00001800\r\n"
         L"Fcb->ValidDataLength: 00000000-00001800"},
        {12, fcb(0, 3, 0), L"FFFFA000000030B0", true,
         L"Fcb->Flags: 0\r\nFcb->IsFastIoPossible: 00000003\r\nFcb->Flags2: 0\r\n"
         L"Fcb->AllocationSize: 00000000-00002000\r\nFcb->FileSize: 00000001-00001800\r\n"
         L"Fcb->ValidDataLength: 00000000-00001800"},
        {12, [](TLogEntry& e) { e.FsContext = 0; }, L"0000000000000000", false, L"0000000000000000"},
        {12, [](TLogEntry&) {}, L"", false, L""},
        // FO Flags
        {14, [](TLogEntry& e) { e.FileObjectFlags = 0x00040042; }, L"00040042", true,
         L"FileObject->Flags: FO_SYNCHRONOUS_IO FO_CACHE_SUPPORTED FO_HANDLE_CREATED "},
        {14, [](TLogEntry&) {}, L"", false, L""},
        // Sop: the section object pointers
        {15,
         [](TLogEntry& e) {
             e.SectionObjectPointer = 0xFFFFA00000004000ull;
             // In the order data section, shared cache map, image section. The zero in the middle
             // is still printed, as sixteen digits.
             EditEntryTail(&e)->SectionPointers = {0x1110, 0, 0xFFFFA00000002000ull};
         },
         L"FFFFA00000004000", true,
         L"Sop->DataSectionObject: 0000000000001110\r\nSop->SharedCacheMap: 0000000000000000\r\n"
         L"Sop->ImageSectionObject: FFFFA00000002000"},
        {15, [](TLogEntry& e) { e.SectionObjectPointer = 0; }, L"0000000000000000", false, L"0000000000000000"},
        {15, [](TLogEntry&) {}, L"", false, L""},
        // Request: the stack location's flags under the name, by major code
        {8, irp(0x03, 0, 0x5), L"IRP_MJ_READ", true, L"IRP_MJ_READ\r\nIrpSp->Flags: SL_KEY_SPECIFIED|SL_WRITE_THROUGH"},
        {8, irp(0x03, 0, 0x31), L"IRP_MJ_READ", true, L"IRP_MJ_READ\r\nIrpSp->Flags: SL_KEY_SPECIFIED|00000030"},
        {8, irp(0x00, 0, 0x81), L"IRP_MJ_CREATE", true,
         L"IRP_MJ_CREATE\r\nIrpSp->Flags: SL_FORCE_ACCESS_CHECK|SL_CASE_SENSITIVE"},
        {8, irp(0x07, 0, 0x3), L"IRP_MJ_QUERY_EA", true,
         L"IRP_MJ_QUERY_EA\r\nIrpSp->Flags: SL_RESTART_SCAN|SL_RETURN_SINGLE_ENTRY"},
        {8, irp(0x0C, 2, 0x1), L"IRP_MJ_DIRECTORY_CONTROL/IRP_MN_NOTIFY_CHANGE_DIRECTORY", true,
         L"IRP_MJ_DIRECTORY_CONTROL/IRP_MN_NOTIFY_CHANGE_DIRECTORY\r\nIrpSp->Flags: SL_WATCH_TREE"},
        {8, irp(0x0D, 0, 0x1), L"IRP_MJ_FILE_SYSTEM_CONTROL", true,
         L"IRP_MJ_FILE_SYSTEM_CONTROL\r\nIrpSp->Flags: SL_ALLOW_RAW_MOUNT"},
        {8, irp(0x0E, 0, 0x5), L"IRP_MJ_DEVICE_CONTROL", true,
         L"IRP_MJ_DEVICE_CONTROL\r\nIrpSp->Flags: SL_READ_ACCESS_GRANTED|SL_WRITE_ACCESS_GRANTED"},
        {8, irp(0x11, 0, 0x3), L"IRP_MJ_LOCK_CONTROL", true,
         L"IRP_MJ_LOCK_CONTROL\r\nIrpSp->Flags: SL_FAIL_IMMEDIATELY|SL_EXCLUSIVE_LOCK"},
        {8, irp(0x0E, 0, 0), L"IRP_MJ_DEVICE_CONTROL", true, L"IRP_MJ_DEVICE_CONTROL\r\nIrpSp->Flags: 0"},
        {8, irp(0x10, 0, 0x3), L"IRP_MJ_SHUTDOWN", true, L"IRP_MJ_SHUTDOWN\r\nIrpSp->Flags: 0x03"},
        {8, irp(0x03, 0, StackFlagsMarker), L"IRP_MJ_READ", true, L"IRP_MJ_READ"},
        {8, [](TLogEntry& e) { e.Kind = 2; }, L"FASTIO_READ", false, L"FASTIO_READ"},
    };
    for (const TCase& c : cases) {
        // A new entry for each case, so that fields set by one cannot reach the next.
        TLogEntry* entry = NewBareEntry(1, L"C:\\file.txt");
        c.Set(*entry);
        wchar_t buffer[1024];
        wcscpy(buffer, c.Cell);
        LVITEMW cell{};
        cell.iSubItem = c.Column;
        cell.pszText = buffer;
        cell.cchTextMax = 1024;
        cell.lParam = reinterpret_cast<LPARAM>(entry);
        // Expectations, not assertions: after a mismatch the entry is still freed and the other
        // cases still run.
        EXPECT_EQ(GetCellToolTipText(&cell), c.Handled) << c.Column << " " << testing::PrintToString(c.Text);
        EXPECT_EQ(std::wstring(buffer), c.Text) << c.Column;
        FreeLogEntry(entry);
    }
    CaptureInterface = nullptr;
}

TEST_F(LogListView, DeferredSetUpStoresTheNumberColumnsWidth)
{
    // The old window has to go before the width is changed, or it could overwrite the 77 that the
    // new list is to start with.
    delete Run;  // its list stores its widths as it goes
    LogColumns[0].Width = 77;
    Run = new TMainWindowRun(Capture);
    List = Run->List();
    // The set-up message comes at the first turn of the loop: the stored width only.
    Run->Sync();
    // The set-up has put the built-in 50 back into the table, while the control keeps the 77 it
    // was created with: the two differ on purpose here.
    EXPECT_EQ(LogColumns[0].Width, 50);
    EXPECT_EQ(SendMessageW(List, LVM_GETCOLUMNWIDTH, 0, 0), 77);
}

// The filters applied to the log from the Options menu: the title tells how many rows
// are in view; rows captured meanwhile are counted and shown; "Show all rows" ends it.
TEST_F(LogListView, AppliedFiltersShowTheirCountInTheTitle)
{
    for (uint32_t n = 0; n < 5; ++n) {
        // Sequences 1 and 3 get the "drop" path and 0, 2 and 4 the "keep" path, which makes the 3
        // of 5 expected below.
        TLogEntry* entry = NewBareEntry(n, n % 2 ? L"C:\\drop\\x" : L"C:\\keep\\x");
        entry->Kind = 1;
        entry->Status = 0;
        InjectEntry(entry);
    }
    Run->Fill();
    auto title = [&] {
        wchar_t text[256];
        GetWindowTextW(Run->Window(), text, 256);
        return std::wstring(text);
    };
    // Each list is a row of NUL-terminated strings closed by an empty one: the written \0 ends the
    // pattern and the literal's own terminator ends the list. The second list names the paths to
    // leave out.
    Run->OnUi([] { SetPathLists(L"*\0", L"C:\\drop\\*\0"); });
    PostMessageW(Run->Window(), WM_COMMAND, IDM_APPLY_FILTERS_TO_LOG, 0);
    Run->Sync();
    EXPECT_EQ(RowCount(List), 3);
    EXPECT_EQ(title(), L"Vantrel [3 of 5 rows shown] [using Scripted driver] ");

    // Its path matches the excluded pattern, yet the row must appear: the filters were applied to
    // the rows present at the time of the command, and later rows are added to both counts, giving
    // 4 of 6.
    TLogEntry* late = NewBareEntry(9, L"C:\\drop\\late");
    late->Kind = 1;
    InjectEntry(late);
    Run->Fill();
    EXPECT_EQ(RowCount(List), 4);
    EXPECT_EQ(title(), L"Vantrel [4 of 6 rows shown] [using Scripted driver] ");

    PostMessageW(Run->Window(), WM_COMMAND, IDM_SHOW_ALL_ROWS, 0);
    Run->Sync();
    EXPECT_EQ(RowCount(List), 6);
    EXPECT_EQ(title(), L"Vantrel [using Scripted driver] ");
    // The path lists outlive this test's window, so the exclusion is taken out again.
    Run->OnUi([] { SetPathLists(L"*\0", nullptr); });
}

}  // namespace
