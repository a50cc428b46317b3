// The log list as the main window runs it, over millions of rows: one refresh tick
// (5,000 new entries, auto-scroll, repaint) with 0, 100,000, 1,000,000 and 10,000,000
// rows held; the platform's floor for the same tick (an owner-data list of the same
// columns whose cells are one constant text) and the tick's own work beyond it; the
// drain's throughput with the real timer; memory per row; clear, delete of every
// other row, find, copy, save and applying filters over large logs.
//
// Under Wine the heap and the list control cost more than on Windows: the floor
// measured in the same run says what the platform alone costs.
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "base/text_format.h"
#include "capture/capture_interface.h"
#include "config/log_columns.h"
#include "config/settings.h"
#include "config/startup_state.h"
#include "log/device_name_map.h"
#include "log/entry_filter.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/stack_table.h"
#include "log/process_list.h"
#include "res/resource.h"
#include "ui/log_list/find_text_window.h"
#include "ui/log_list/log_list_view.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/save_log.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/main_window_data.h"

namespace {

// A back-end that is connected to nothing and formats like the legacy one would.
class TBenchCapture : public TXSpyInterface {
public:
    TBenchCapture() { Features = FeatureProcessEvents | FeatureAttachByName; }
    DWORD Connect(TReaderControl&) override { return 0; }
    DWORD DetachAll() override { return 0; }
    DWORD CheckVersion() override { return 0; }
    DWORD SetOptions(uint32_t, uint32_t) override { return 0; }
    DWORD SetNameQueryMethod(uint32_t) override { return 0; }
    bool GetControlDevices() override { return false; }
    DWORD SetControlDevices(bool) override { return ERROR_NOT_SUPPORTED; }
    bool GetNewVolumes() override { return false; }
    DWORD SetNewVolumes(bool) override { return ERROR_NOT_SUPPORTED; }
    DWORD FillVolumesMenu(HMENU) override { return 0; }
    DWORD AttachByName(const wchar_t*, const wchar_t*, bool) override { return 0; }
    DWORD GetStatistics(TDriverStatistics&) override { return ERROR_NOT_SUPPORTED; }
    DWORD ResetStatistics() override { return ERROR_NOT_SUPPORTED; }
    void FormatMoreInfo(const TLogEntry& entry, wchar_t* buffer, size_t capacity, bool) override
    {
        FormatText(buffer, capacity, L"Offset %08lX-%08lX ToRead %lX Read %lX", 0ul,
                   static_cast<unsigned long>(entry.Parameters[2]), static_cast<unsigned long>(entry.Parameters[0]),
                   static_cast<unsigned long>(entry.Information));
    }
};

const wchar_t* const Paths[] = {
    L"C:\\Windows\\System32\\kernel32.dll", L"C:\\Users\\dev\\Documents\\Quarterly report 2026.docx",
    L"C:\\Program Files\\Common Files\\System\\ado\\msado15.dll", L"D:\\Projects\\vantrel\\src\\ui\\main_window.cpp",
    L"C:\\Users\\dev\\AppData\\Local\\Temp\\~DF3A1B.tmp"};

uint32_t Sequence = 0;
// With the stacks the drivers send ("stacks" as the second argument): 24 frames, from
// 300 code paths.
bool WithStacks = false;

TLogEntry* NewEntry()
{
    const wchar_t* path = Paths[Sequence % 5];
    TLogEntry* entry = CreateLogEntry(nullptr, 0, path, wcslen(path));
    if (!entry)
        return nullptr;
    entry->Sequence = ++Sequence;
    GetSystemTimeAsFileTime(&entry->TimeSent);
    entry->ProcessId = GetCurrentProcessId();
    entry->ThreadId = GetCurrentThreadId();
    entry->Duration = Sequence % 7;
    entry->Kind = 1;
    entry->MajorFunction = 3;
    entry->DeviceObject = 0xFFFFA00012345670ull;
    entry->Irp = 0xFFFFA00000001000ull + Sequence * 0x100;
    entry->IrpFlags = 0x00060900;
    entry->TopLevelIrp = 0;
    entry->FileObject = 0xFFFFA000000020A0ull;
    entry->FsContext = 0xFFFFA000000030B0ull;
    entry->FsContext2 = 0xFFFFA000000040C0ull;
    entry->SectionObjectPointer = 0xFFFFA000000050D0ull;
    entry->FileObjectFlags = 0x00040042;
    entry->Parameters[0] = 0x1000;
    entry->Parameters[2] = Sequence * 0x1000;
    entry->Information = 0x1000;
    entry->Status = 0;
    if (WithStacks) {
        uint64_t frames[24];
        for (uint64_t i = 0; i < 24; ++i)
            frames[i] = (i < 14 ? 0xFFFFF80000100000ull : 0x00007FF700000000ull) + i * 0x1000 + (Sequence % 300) * 0x40;
        SetEntryStack(*entry, StackTable.Intern(frames, 14, 10));
    }
    return entry;
}

double Now()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Seconds of processor time this thread has used: on a machine shared with other
// work the wall-clock figures say more about the neighbours than about the list.
double ThreadCpu()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& time) {
        return static_cast<double>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}
double CpuMark;

size_t PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof(counters));
    // Wine may leave PrivateUsage at 0; the commit charge says the same.
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

constexpr int TickEntries = 5000;
constexpr int TickSamples = 9;
constexpr int WindowWidth = 1280;
constexpr int WindowHeight = 800;

// Lets the window handle what is waiting (paints, posted messages).
void Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The platform alone: an owner-data list of the log's columns whose every cell is
// one constant text, ticked as the drain ticks the log list.
HWND FloorList;
size_t FloorRows;

LRESULT CALLBACK FloorHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == LVN_GETDISPINFOW) {
        LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(lParam)->item;
        if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 16)
            wcscpy(item.pszText, L"FFFFA00012345670");
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateFloorWindow()
{
    WNDCLASSW host{};
    host.lpfnWndProc = FloorHostProc;
    host.hInstance = GetModuleHandleW(nullptr);
    host.lpszClassName = L"VantrelBenchFloor";
    RegisterClassW(&host);
    HWND window = CreateWindowExW(0, L"VantrelBenchFloor", L"floor", WS_OVERLAPPEDWINDOW, 0, 0, WindowWidth,
                                  WindowHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    RECT client;
    GetClientRect(window, &client);
    FloorList = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                WS_CHILD | WS_VISIBLE | WS_VSCROLL | LVS_REPORT | LVS_SHOWSELALWAYS |
                                    LVS_NOSORTHEADER | LVS_OWNERDATA,
                                0, 0, client.right, client.bottom, window, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
    SendMessageW(FloorList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    for (uint32_t index = 0; index < LogColumnCount; ++index) {
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.cx = LogColumns[index].Width > 0 ? LogColumns[index].Width : 130;
        column.pszText = const_cast<wchar_t*>(L"Column");
        column.iSubItem = static_cast<int>(index);
        SendMessageW(FloorList, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
    }
    return window;
}

// Microseconds of one floor tick that adds TickEntries rows.
double FloorTickOnce()
{
    double start = Now();
    FloorRows += TickEntries;
    SendMessageW(FloorList, LVM_SETITEMCOUNT, FloorRows, LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
    SendMessageW(FloorList, LVM_ENSUREVISIBLE, FloorRows - 1, FALSE);
    InvalidateRect(FloorList, nullptr, FALSE);
    UpdateWindow(FloorList);
    double micro = (Now() - start) * 1e6;
    Pump();
    return micro;
}

HWND MainWindow;
TMainWindowData* Data;

void Tick()
{
    SendMessageW(MainWindow, WM_TIMER, RefreshTimerId, 0);
}

TLogRows* Rows()
{
    return LogRowsOf(Data->ListView);
}

// Puts entries straight into the rows until `count` are held.
void GrowTo(size_t count)
{
    TLogRows* rows = Rows();
    while (rows->Count() < count) {
        TLogEntry* entry = NewEntry();
        if (entry)
            entry->Number = Data->NextNumber++;
        if (!entry || rows->Place(entry, true) == SIZE_MAX) {
            printf("out of memory at %zu rows\n", rows->Count());
            break;
        }
    }
    SyncRowCount(Data->ListView, false);
    Pump();
}

// Microseconds of one tick that drains TickEntries entries.
double LogTickOnce()
{
    for (int i = 0; i < TickEntries; ++i)
        LogList.Append(NewEntry());
    double start = Now();
    Tick();
    double micro = (Now() - start) * 1e6;
    Pump();
    return micro;
}

struct TTickFigures {
    double Tick, Floor, Own, OwnLow, OwnHigh;  // milliseconds
};

// The log list's tick and the floor's, in turns (each window shown for its own), so
// that a busy moment of the machine falls on both alike; the own work is the median
// of the pairs' differences, with their spread.
TTickFigures InterleavedTicks(HWND floorWindow, size_t held)
{
    FloorRows = held;
    SendMessageW(FloorList, LVM_SETITEMCOUNT, FloorRows, 0);
    std::vector<double> ticks, floors, own;
    for (int t = 0; t < TickSamples; ++t) {
        ShowWindow(floorWindow, SW_HIDE);
        ShowWindow(MainWindow, SW_SHOW);
        Pump();
        double tick = LogTickOnce() / 1000;
        ShowWindow(MainWindow, SW_HIDE);
        ShowWindow(floorWindow, SW_SHOW);
        Pump();
        double floor = FloorTickOnce() / 1000;
        ticks.push_back(tick);
        floors.push_back(floor);
        own.push_back(tick - floor);
    }
    ShowWindow(floorWindow, SW_HIDE);
    ShowWindow(MainWindow, SW_SHOW);
    Pump();
    std::vector<double> sorted = own;
    std::sort(sorted.begin(), sorted.end());
    return {Median(ticks), Median(floors), Median(own), sorted[sorted.size() / 4], sorted[sorted.size() * 3 / 4]};
}

double Command(UINT command)
{
    double start = Now();
    double cpu = ThreadCpu();
    SendMessageW(MainWindow, WM_COMMAND, command, 0);
    double seconds = Now() - start;
    CpuMark = ThreadCpu() - cpu;
    Pump();
    return seconds;
}

// With redrawing off, as a user's selection costs no repaint per row either.
void SelectEveryOtherRow()
{
    LVITEMW item{};
    item.state = LVIS_SELECTED;
    item.stateMask = LVIS_SELECTED;
    int count = static_cast<int>(Rows()->Count());
    SendMessageW(Data->ListView, WM_SETREDRAW, FALSE, 0);
    for (int row = 0; row < count; row += 2)
        SendMessageW(Data->ListView, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    SendMessageW(Data->ListView, WM_SETREDRAW, TRUE, 0);
}

int SelectedCount()
{
    return static_cast<int>(SendMessageW(Data->ListView, LVM_GETSELECTEDCOUNT, 0, 0));
}

// Keeps the floors' reads from being optimised away.
volatile size_t Sink;

// The floor of delete and copy: one walk over the list's selection. Seconds.
double FloorOfSelectionWalk()
{
    double start = Now();
    size_t walked = 0;
    for (int row = -1;;) {
        row = static_cast<int>(SendMessageW(Data->ListView, LVM_GETNEXTITEM, row, LVNI_SELECTED));
        if (row < 0)
            break;
        walked += Rows()->At(static_cast<size_t>(row))->Number != 0;
    }
    Sink = Sink + (walked);
    return Now() - start;
}

// The floor of find: one look at every row's entry and path. Seconds.
double FloorOfRowWalk()
{
    double start = Now();
    TLogRows* rows = Rows();
    size_t count = rows->Count(), seen = 0;
    for (size_t row = 0; row < count; ++row)
        seen += rows->At(row)->Path[0] == L'#';
    Sink = Sink + (seen);
    return Now() - start;
}

// The floor of clear: freeing as many heap blocks as the rows' entries occupy (one
// look at every row to count them), and the list told it has none.
double FloorOfClear()
{
    TLogRows* rows = Rows();
    size_t count = rows->Count();
    std::vector<const void*> owners;
    for (size_t row = 0; row < count; ++row) {
        const TLogEntry* entry = rows->At(row);
        const void* owner = reinterpret_cast<const uint8_t*>(entry) - entry->BlockOffset;
        if (owners.empty() || owners.back() != owner)
            owners.push_back(owner);
    }
    std::sort(owners.begin(), owners.end());
    size_t blocks = std::unique(owners.begin(), owners.end()) - owners.begin();
    std::vector<void*> made(blocks);
    for (void*& block : made)
        block = HeapAlloc(GetProcessHeap(), 0, 64);
    FloorRows = count;
    SendMessageW(FloorList, LVM_SETITEMCOUNT, FloorRows, 0);
    double start = Now();
    size_t seen = 0;
    for (size_t row = 0; row < count; ++row)
        seen += rows->At(row)->Number == 0;
    for (void* block : made)
        HeapFree(GetProcessHeap(), 0, block);
    SendMessageW(FloorList, LVM_DELETEALLITEMS, 0, 0);
    double seconds = Now() - start;
    Sink = Sink + (seen);
    printf("    (the rows' entries occupy %zu heap blocks)\n", blocks);
    return seconds;
}

// The floor of save: writing as many bytes to a file in the same pieces. Seconds.
double FloorOfWrite(const wchar_t* path, uint64_t bytes)
{
    std::vector<char> piece(1 << 17, 'x');
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    double start = Now();
    for (uint64_t left = bytes; left > 0;) {
        DWORD chunk = left < piece.size() ? static_cast<DWORD>(left) : static_cast<DWORD>(piece.size());
        DWORD written = 0;
        WriteFile(file, piece.data(), chunk, &written, nullptr);
        left -= chunk;
    }
    FlushFileBuffers(file);
    CloseHandle(file);
    double seconds = Now() - start;
    DeleteFileW(path);
    return seconds;
}

void SelectAll()
{
    LVITEMW item{};
    item.state = LVIS_SELECTED;
    item.stateMask = LVIS_SELECTED;
    SendMessageW(Data->ListView, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
}

// The platform's part of applying a filter: one look at every row's entry and path
// (the least a judgement of each row reads), then the list told its new count and
// repainted. Seconds.
double FloorOfFilter()
{
    double start = Now();
    double cpu = ThreadCpu();
    TLogRows* rows = Rows();
    size_t count = rows->Count();
    size_t kept = 0;
    for (size_t row = 0; row < count; ++row) {
        const TLogEntry* entry = rows->At(row);
        kept += entry->Kind == 1 && entry->Path[0] == L'C';
    }
    SendMessageW(Data->ListView, LVM_SETITEMCOUNT, kept, 0);
    InvalidateRect(Data->ListView, nullptr, TRUE);
    UpdateWindow(Data->ListView);
    double seconds = Now() - start;
    CpuMark = ThreadCpu() - cpu;
    SendMessageW(Data->ListView, LVM_SETITEMCOUNT, count, 0);
    Pump();
    return seconds;
}

// "Apply filters to the log" over the rows held, with the focus on a middle row: an
// include and an exclude pattern that every row's path is matched against (the
// cheap tests pass every row); then "Show all rows".
void MeasureApplyFilters()
{
    size_t count = Rows()->Count();
    LVITEMW focus{};
    focus.state = LVIS_SELECTED | LVIS_FOCUSED;
    focus.stateMask = focus.state;
    SendMessageW(Data->ListView, LVM_SETITEMSTATE, count / 2, reinterpret_cast<LPARAM>(&focus));
    SetPathLists(L"C:\\*\0", L"*.dll\0");
    // The judging of the rows alone, without the list's part.
    double start = Now();
    double cpu = ThreadCpu();
    FilterLogRows(*Rows(), false);
    double judge = Now() - start;
    double judgeCpu = ThreadCpu() - cpu;
    Rows()->ShowAll();
    double apply = Command(IDM_APPLY_FILTERS_TO_LOG);
    double applyCpu = CpuMark;
    size_t shown = Rows()->Count();
    double showAll = Command(IDM_SHOW_ALL_ROWS);
    double showAllCpu = CpuMark;
    SetPathLists(L"*\0", nullptr);
    double floor = FloorOfFilter();
    printf("  apply filters to the log over %zu rows (%zu shown): %.3f s (processor %.3f s), floor %.3f s "
           "(processor %.3f s)\n",
           count, shown, apply, applyCpu, floor, CpuMark);
    printf("    of which the judging of the rows: %.3f s (processor %.3f s)\n", judge, judgeCpu);
    printf("  show all rows again: %.3f s (processor %.3f s)\n", showAll, showAllCpu);
}

// Rows a second that the real timer's ticks move into the shown list.
double DrainThroughput(size_t entries)
{
    for (size_t i = 0; i < entries; ++i)
        LogList.Append(NewEntry());
    size_t target = Rows()->Count() + entries;
    SetTimer(MainWindow, RefreshTimerId, 200, nullptr);
    double start = Now();
    MSG message;
    while (Rows()->Count() < target && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    double seconds = Now() - start;
    KillTimer(MainWindow, RefreshTimerId);
    return static_cast<double>(entries) / seconds;
}

}  // namespace

// The largest log held is the argument (default 10,000,000; 1,000,000 leaves out the
// ten-million figures).
int wmain(int argc, wchar_t** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    size_t largest = argc > 1 ? static_cast<size_t>(_wtoi64(argv[1])) : 10000000;
    WithStacks = argc > 2 && wcscmp(argv[2], L"stacks") == 0;
    OsVersion = 0x0601;
    ProgramInstance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    DeviceNameMap.Create();
    ProcessList.Create();
    LoadSettings();
    Settings.Columns = -1;
    Settings.SortOrder = 0;
    Settings.AutoScroll = 1;
    Settings.MainWindowLeft = 0;
    Settings.MainWindowTop = 0;
    Settings.MainWindowRight = WindowWidth;
    Settings.MainWindowBottom = WindowHeight;
    // Clear and close go on without asking to save the rows first: nobody answers here.
    Settings.AskBeforeDiscarding = 0;
    SetDefaultFilters();
    CaptureInterface = new TBenchCapture;
    if (RegisterMainWindowClass(GetModuleHandleW(nullptr)) != 0) {
        printf("cannot register the window class\n");
        return 1;
    }
    MainWindow = CreateMainWindow(GetModuleHandleW(nullptr));
    if (!MainWindow) {
        printf("cannot create the main window (is there a display?)\n");
        return 1;
    }
    KillTimer(MainWindow, RefreshTimerId);
    Data = GetMainWindowData(MainWindow);
    HWND floorWindow = CreateFloorWindow();
    const uint32_t mask = static_cast<uint32_t>(Settings.Columns);

    printf("one tick that drains %d entries, scrolls to the last row and repaints (median of %d), %dx%d, 19 "
           "columns:\n",
           TickEntries, TickSamples, WindowWidth, WindowHeight);
    printf("  %10s %12s %12s %12s\n", "rows held", "tick (ms)", "floor (ms)", "own (ms)");
    printf("  (tick and floor in turns, %d pairs; medians)\n", TickSamples);
    const size_t sizes[] = {0, 100000, 1000000, 10000000};
    double tickAtZero = 0, tickAtLargest = 0;
    size_t memoryBefore = 0, rowsBefore = 0;
    for (size_t size : sizes) {
        if (size > largest)
            break;
        if (size == 100000) {
            memoryBefore = PrivateBytes();
            rowsBefore = Rows()->Count();
        }
        GrowTo(size);
        if (size == 1000000 && memoryBefore) {
            size_t memoryAfter = PrivateBytes();
            printf("  memory per row held (entry, its path, its slot): %.0f bytes\n",
                   static_cast<double>(memoryAfter - memoryBefore) / static_cast<double>(Rows()->Count() - rowsBefore));
        }
        size_t held = Rows()->Count();
        TTickFigures figures = InterleavedTicks(floorWindow, held);
        double tick = figures.Tick;
        printf("  %10zu %12.1f %12.1f %12.1f   (own: quartiles %.1f .. %.1f ms)\n", held, tick, figures.Floor,
               figures.Own, figures.OwnLow, figures.OwnHigh);
        if (size == 0)
            tickAtZero = tick;
        tickAtLargest = tick;

        if (size == 1000000) {
            MeasureApplyFilters();
            LVITEMW none{};
            none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageW(Data->ListView, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
            double start = Now();
            double cpu = ThreadCpu();
            int found = FindNextRow(Data->ListView, mask, L"no such text anywhere", false, false);
            double findSeconds = Now() - start;
            printf("  find of a text that is not there over %zu rows: %.2f s (this thread's processor %.2f s, %s), "
                   "floor %.3f s\n",
                   Rows()->Count(), findSeconds, ThreadCpu() - cpu, found < 0 ? "not found" : "found?!",
                   FloorOfRowWalk());
            wchar_t path[MAX_PATH];
            GetTempPathW(MAX_PATH, path);
            wcscat(path, L"vantrel_bench_save.txt");
            start = Now();
            cpu = ThreadCpu();
            DWORD saved = WriteLogFile(Data->ListView, mask, path);
            double saveSeconds = Now() - start;
            double saveCpu = ThreadCpu() - cpu;
            WIN32_FILE_ATTRIBUTE_DATA attributes{};
            GetFileAttributesExW(path, GetFileExInfoStandard, &attributes);
            uint64_t savedBytes = (uint64_t{attributes.nFileSizeHigh} << 32) | attributes.nFileSizeLow;
            DeleteFileW(path);
            printf("  save of %zu rows (%.0f MB): %.2f s (processor %.2f s, result %lu), floor (the same bytes "
                   "written) %.2f s\n",
                   Rows()->Count(), savedBytes / 1e6, saveSeconds, saveCpu, static_cast<unsigned long>(saved),
                   FloorOfWrite(path, savedBytes));
            size_t rows = Rows()->Count();
            {
                int selected = SelectedCount();
                double floor = FloorOfClear();
                double wall = Command(IDM_CLEAR_DISPLAY);
                printf("  clear of %zu rows (%d selected): %.2f s (processor %.2f s), floor %.3f s\n", rows, selected,
                       wall, CpuMark, floor);
            }
            GrowTo(1000000);
            SelectEveryOtherRow();
            {
                size_t count = Rows()->Count();
                double floor = FloorOfSelectionWalk();
                double wall = Command(IDM_DELETE);
                printf("  delete of every other row of %zu: %.2f s (processor %.2f s), floor (the selection walked) "
                       "%.3f s\n",
                       count, wall, CpuMark, floor);
            }
            Command(IDM_CLEAR_DISPLAY);
            printf("  drain into the shown list, real 200 ms timer, auto-scroll on: %.0f rows a second\n",
                   DrainThroughput(1000000));
            SelectAll();
            {
                double floor = FloorOfSelectionWalk();
                double wall = Command(IDM_COPY);
                printf("  copy of %zu rows: %.2f s (processor %.2f s), floor (the selection walked) %.3f s\n",
                       Rows()->Count(), wall, CpuMark, floor);
            }
            GrowTo(1000000);
        }
        if (size == 10000000) {
            // From the first row on: the focus goes (only the focused row is touched).
            int focused = static_cast<int>(
                SendMessageW(Data->ListView, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
            if (focused >= 0) {
                LVITEMW focus{};
                focus.stateMask = LVIS_FOCUSED;
                SendMessageW(Data->ListView, LVM_SETITEMSTATE, focused, reinterpret_cast<LPARAM>(&focus));
            }
            double start = Now();
            double cpu = ThreadCpu();
            int found = FindNextRow(Data->ListView, mask, L"no such text anywhere", false, false);
            double findSeconds = Now() - start;
            printf("  find of a text that is not there over %zu rows: %.2f s (this thread's processor %.2f s, %s), "
                   "floor %.3f s\n",
                   Rows()->Count(), findSeconds, ThreadCpu() - cpu, found < 0 ? "not found" : "found?!",
                   FloorOfRowWalk());
            // The rows selected for the copy above are still selected.
            size_t rows = Rows()->Count();
            int selected = SelectedCount();
            double floor = FloorOfClear();
            double wall = Command(IDM_CLEAR_DISPLAY);
            printf("  clear of %zu rows (%d selected): %.2f s (processor %.2f s), floor %.3f s\n", rows, selected, wall,
                   CpuMark, floor);
        }
    }
    printf("tick at the largest log / tick at 0 rows: %.2f\n", tickAtLargest / tickAtZero);
    DestroyWindow(floorWindow);
    DestroyWindow(MainWindow);
    Pump();
    delete CaptureInterface;
    CaptureInterface = nullptr;
    ProcessList.Destroy();
    DeviceNameMap.Destroy();
    FreeSettings();
    return 0;
}
