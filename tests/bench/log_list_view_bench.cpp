// Cost of the log list as the main window runs it: one refresh tick (102 entries)
// into lists of 0, 10,000 and 100,000 rows, the memory a row takes (its entry and
// the control's copy of its texts), and clearing 100,000 rows. The baseline for a
// list of millions of rows.
//
// Under Wine the heap and the list control cost more than on Windows: the figures
// are given beside a floor measured in the same run (allocating, filling and freeing
// one entry, which every row needs in any design).
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <cwchar>
#include <initializer_list>

#include "config/settings.h"
#include "config/startup_state.h"
#include "base/text_format.h"
#include "capture/capture_interface.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/process_list.h"
#include "res/resource.h"
#include "ui/log_list_view.h"
#include "ui/main_window.h"
#include "ui/main_window_data.h"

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

TLogEntry* NewEntry()
{
    const wchar_t* path = Paths[Sequence % 5];
    TLogEntry* entry = CreateLogEntry(nullptr, 0, path, wcslen(path));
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
    return entry;
}

double Now()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

size_t PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof(counters));
    // Wine may leave PrivateUsage at 0; the commit charge says the same.
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

// The window lives on a thread of its own that runs the program's message loop, as
// in the program; the benchmark plays the reader threads and the timer.
HANDLE WindowReady;
HWND MainWindow;

DWORD WINAPI WindowThread(void*)
{
    MainWindow = CreateMainWindow(GetModuleHandleW(nullptr));
    if (MainWindow)
        KillTimer(MainWindow, RefreshTimerId);
    SetEvent(WindowReady);
    if (MainWindow)
        RunMessageLoop(MainWindow);
    return 0;
}

void Tick()
{
    SendMessageW(MainWindow, WM_TIMER, RefreshTimerId, 0);
}

int RowCount(HWND list)
{
    return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

// Fills the list to `rows` rows tick by tick, as the timer would.
void GrowTo(TMainWindowData* data, int rows)
{
    while (RowCount(data->ListView) < rows) {
        int missing = rows - RowCount(data->ListView);
        for (int i = 0; i < missing && i < static_cast<int>(MaxEntriesPerFill); ++i)
            LogList.Append(NewEntry());
        Tick();
    }
}

// Microseconds of one tick of 102 entries, the median of `ticks` ticks (their rows stay).
double TickMicroseconds(int ticks)
{
    double samples[16];
    for (int t = 0; t < ticks; ++t) {
        for (uint32_t i = 0; i < MaxEntriesPerFill; ++i)
            LogList.Append(NewEntry());
        double start = Now();
        Tick();
        samples[t] = (Now() - start) * 1e6;
    }
    for (int i = 0; i < ticks; ++i)
        for (int j = i + 1; j < ticks; ++j)
            if (samples[j] < samples[i]) {
                double swap = samples[i];
                samples[i] = samples[j];
                samples[j] = swap;
            }
    return samples[ticks / 2];
}

double FloorMicrosecondsPerEntry(int count)
{
    double start = Now();
    for (int i = 0; i < count; ++i)
        FreeLogEntry(NewEntry());
    return (Now() - start) * 1e6 / count;
}

}  // namespace

// Sizes of the list before the measured ticks: the arguments, by default 0, 10000 and
// 100000 (the largest also gives the memory per row and the cost of clearing).
int wmain(int argc, wchar_t** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(_wtoi(argv[i]));
    if (sizes.empty())
        sizes = {0, 10000, 100000};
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
    Settings.MainWindowRight = 1200;
    Settings.MainWindowBottom = 800;
    SetDefaultFilters();
    CaptureInterface = new TBenchCapture;
    if (RegisterMainWindowClass(GetModuleHandleW(nullptr)) != 0) {
        printf("cannot register the window class\n");
        return 1;
    }
    WindowReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, WindowThread, nullptr, 0, nullptr);
    WaitForSingleObject(WindowReady, INFINITE);
    if (!MainWindow) {
        printf("cannot create the main window (is there a display?)\n");
        return 1;
    }
    TMainWindowData* data = GetMainWindowData(MainWindow);
    Sleep(500);  // shown and painted

    double floor = FloorMicrosecondsPerEntry(20000);
    printf("floor: one entry allocated, filled and freed: %.2f us\n", floor);
    printf("one tick of %u entries (median of 9), with auto-scroll and the list shown:\n", MaxEntriesPerFill);
    for (size_t i = 0; i < sizes.size(); ++i) {
        int rows = sizes[i];
        bool largest = i + 1 == sizes.size();
        int startRows = RowCount(data->ListView);
        size_t before = PrivateBytes();
        double start = Now();
        GrowTo(data, rows);
        double grow = Now() - start;
        size_t after = PrivateBytes();
        double tick = TickMicroseconds(9);
        printf("  %6d rows before: %8.0f us a tick, %6.1f us an entry (%.0fx the floor); growing to them: %.2f s\n",
               rows, tick, tick / MaxEntriesPerFill, tick / MaxEntriesPerFill / floor, grow);
        if (largest && rows > startRows && after > before)
            printf("memory per row (entry and the control's texts): %.0f bytes (over %d rows added)\n",
                   static_cast<double>(after - before) / (rows - startRows), rows - startRows);
    }
    int rows = RowCount(data->ListView);
    double start = Now();
    SendMessageW(MainWindow, WM_COMMAND, IDM_CLEAR_DISPLAY, 0);
    double clear = Now() - start;
    printf("clearing %d rows (entries freed with them): %.2f s\n", rows, clear);
    PostMessageW(MainWindow, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    delete CaptureInterface;
    CaptureInterface = nullptr;
    ProcessList.Destroy();
    DeviceNameMap.Destroy();
    FreeSettings();
    return 0;
}
