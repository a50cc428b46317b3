/*
 * Runs the real main window on its own thread while the test thread drives it through window
 * messages. A run publishes the scripted capture through a global, starts the thread, and lets
 * test code reach that thread through a message-only helper window. The scripted capture answers
 * with preset results and logs calls from several threads under a lock, so tests can check their
 * order. Because the capture, settings, arguments and log list are globals, runs must not overlap,
 * and a test resets the state before it starts one.
 */
#include "ui/main_window_fixture.h"

#include <gtest/gtest.h>

#include <cwchar>

#include "base/text_format.h"
#include "config/log_columns.h"
#include "config/display_rules.h"
#include "config/settings.h"
#include "config/startup_state.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/process_list.h"
#include "support/dialog_finder.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/main_window_data.h"

namespace {

constexpr UINT RunWork = WM_APP;
constexpr UINT SetSyncEvent = WM_APP + 1;
constexpr const wchar_t* HelperClass = L"VantrelTestHelper";

// Runs on the thread that created the helper window, which is how work from the test thread gets
// onto the user-interface thread. The lParam carries a raw pointer or handle, so the sender must
// keep it valid until the message has been handled.
LRESULT CALLBACK HelperProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == RunWork) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    if (message == SetSyncEvent) {
        SetEvent(reinterpret_cast<HANDLE>(lParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The lower layers live as long as the test program, as they live as long as the program.
class TUiEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        OsVersion = 0x0601;
        AvailableDrivers = 1;
        ProgramInstance = GetModuleHandleW(nullptr);
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSEXW helper{};
        helper.cbSize = sizeof(helper);
        helper.lpfnWndProc = HelperProc;
        helper.hInstance = GetModuleHandleW(nullptr);
        helper.lpszClassName = HelperClass;
        RegisterClassExW(&helper);
        // A failed registration is fatal to the set-up, since no test could create its main window
        // without the class.
        ASSERT_EQ(RegisterMainWindowClass(GetModuleHandleW(nullptr)), 0u);
        DeviceNameMap.Create();
        ProcessList.Create();
    }
    void TearDown() override
    {
        FreeSettings();
        ProcessList.Destroy();
        DeviceNameMap.Destroy();
    }
};

// The variable exists only for its initializer, which registers the environment before the tests
// run. GoogleTest takes ownership of the object, so it must not be deleted here.
[[maybe_unused]] testing::Environment* const Environment = testing::AddGlobalTestEnvironment(new TUiEnvironment);


}  // namespace

TScriptedCapture::TScriptedCapture(uint32_t features)
{
    Features = features;
    ServiceName = L"Scripted";
}

// Called from the reader thread as well as from the window's side, hence the lock.
void TScriptedCapture::Record(const std::wstring& call)
{
    std::lock_guard<std::mutex> guard(CallsLock);
    CallLog.push_back(call);
}

// Returns a copy, so a test can walk it while other threads go on recording.
std::vector<std::wstring> TScriptedCapture::Calls() const
{
    std::lock_guard<std::mutex> guard(CallsLock);
    return CallLog;
}

DWORD TScriptedCapture::Connect(TReaderControl& control)
{
    Record(L"Connect");
    if (ConnectResult)
        return ConnectResult;
    // Set before the thread starts, because ReadLoop dereferences it at once. A preset failure
    // returns earlier, with no reader started.
    Reader = &control;
    return StartReaderThread();
}

DWORD TScriptedCapture::ReadLoop()
{
    while (!ReaderShouldStop())
        WaitForSingleObject(Reader->StopEvent, 20);
    // The last look at the window's block, as a reader takes it on its way out.
    Record(Reader->MaxRecords == 10000 ? L"ReaderStopped" : L"ReaderSawAFreedBlock");
    return 0;
}

DWORD TScriptedCapture::DetachAll()
{
    // The zero timeout only polls the event. The entry says "stopping" only if the stop event is
    // set and Closing is 1 at this moment; without a connected reader it says "running".
    bool signalled = Reader && WaitForSingleObject(Reader->StopEvent, 0) == WAIT_OBJECT_0;
    bool closing = Reader && Reader->Closing == 1;
    Record(signalled && closing ? L"DetachAll(stopping)" : L"DetachAll(running)");
    return 0;
}

DWORD TScriptedCapture::Disconnect()
{
    // The two entries bracket the base class call. A reader entry between them shows that the
    // reader ended before that call returned.
    Record(L"Disconnect");
    DWORD result = TXSpyInterface::Disconnect();
    Record(L"Disconnected");
    return result;
}

DWORD TScriptedCapture::SetControlDevices(bool on)
{
    Record(on ? L"ControlDevices(on)" : L"ControlDevices(off)");
    // A preset failure leaves the flag alone, so the getter goes on reporting the old state.
    if (OptionResult == 0)
        ControlDevices = on;
    return OptionResult;
}

DWORD TScriptedCapture::SetNewVolumes(bool on)
{
    Record(on ? L"NewVolumes(on)" : L"NewVolumes(off)");
    if (OptionResult == 0)
        NewVolumes = on;
    return OptionResult;
}

DWORD TScriptedCapture::FillVolumesMenu(HMENU menu)
{
    ++VolumesMenuFills;
    // Command identifiers follow the order of Devices: the third device gets 41029.
    UINT command = 41027;
    for (const auto& device : Devices)
        AppendMenuW(menu, MF_STRING | (device.second ? MF_CHECKED : 0), command++, device.first.c_str());
    return 0;
}

DWORD TScriptedCapture::AttachByName(const wchar_t* deviceName, const wchar_t* targetPath, bool attach)
{
    // Recorded before the preset result is looked at, so failed attempts show up too, in the form
    // "Attach|name|path".
    Record(std::wstring(attach ? L"Attach|" : L"Detach|") + deviceName + L"|" + targetPath);
    if (AttachResult)
        return AttachResult;
    for (auto& device : Devices)
        if (device.first == targetPath)
            device.second = attach;
    return 0;
}

void TScriptedCapture::FormatMoreInfo(const TLogEntry& entry, wchar_t* buffer, size_t capacity, bool singleLine)
{
    FormatText(buffer, capacity, L"%s detail of %u", singleLine ? L"one-line" : L"full",
               static_cast<unsigned>(entry.MajorFunction));
}

TMainWindowRun::TMainWindowRun(TXSpyInterface* capture, bool stopRefreshTimer)
    : Capture(capture), StopRefreshTimer(stopRefreshTimer)
{
    // Must be set before the thread starts, as the window is created there. The run does not own
    // the capture, which has to outlive it.
    CaptureInterface = capture;
    Ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Thread = CreateThread(nullptr, 0, ThreadBody, this, 0, &UiThreadId);
    // Creation may wait in a message box; the test answers it, then the window runs.
    HANDLE waits[2] = {Ready, Thread};
    // Wakes when the window is ready or the thread has ended, and looks for a dialog every 50 ms
    // in between. After leaving because of a dialog, MainWindow is still null until the box is
    // answered and creation finishes.
    while (WaitForMultipleObjects(2, waits, FALSE, 50) == WAIT_TIMEOUT) {
        if (WaitForThreadDialog(UiThreadId, nullptr, 0))
            break;
    }
}

TMainWindowRun* StartAttachedToTestFs(TXSpyInterface* capture)
{
    wchar_t program[] = L"Vantrel.exe";
    wchar_t attach[] = L"/attach:\\Device\\VantTestFs";
    wchar_t* arguments[] = {program, attach};
    // These arrays live on this stack frame, so the globals are cleared again before returning.
    // The caller owns the returned run.
    ArgList = arguments;
    ArgCount = 2;
    auto* run = new TMainWindowRun(capture, false);
    ArgList = nullptr;
    ArgCount = 0;
    return run;
}

TMainWindowRun::~TMainWindowRun()
{
    if (Thread) {
        // A thread that has already ended gets no close message.
        if (WaitForSingleObject(Thread, 0) == WAIT_TIMEOUT && MainWindow && IsWindow(MainWindow))
            PostMessageW(MainWindow, WM_CLOSE, 0, 0);
        WaitForSingleObject(Thread, WaitLimitMs);
        CloseHandle(Thread);
    }
    CloseHandle(Ready);
    // Cleared only after the wait for the thread, which may use the capture until it ends.
    CaptureInterface = nullptr;
}

DWORD WINAPI TMainWindowRun::ThreadBody(void* parameter)
{
    auto* self = static_cast<TMainWindowRun*>(parameter);
    // Created before the main window, so the helper already exists if creation stops in a message
    // box.
    self->Helper = CreateWindowExW(0, HelperClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    HWND window = CreateMainWindow(GetModuleHandleW(nullptr));
    self->MainWindow = window;
    // The tests fire the refresh timer themselves, so that they decide what one tick sees.
    if (window && self->StopRefreshTimer)
        KillTimer(window, RefreshTimerId);
    // Signalled even when creation failed, and only after the timer is stopped, so no tick can
    // slip in before the test takes over.
    SetEvent(self->Ready);
    if (window) {
        RunMessageLoop(window);
        // Has to be asked here, since Windows destroys a thread's remaining windows when the
        // thread ends.
        self->OutlivedLoop = IsWindow(window) != FALSE;
    }
    DestroyWindow(self->Helper);
    return 0;
}

HWND TMainWindowRun::List() const
{
    TMainWindowData* data = GetMainWindowData(MainWindow);
    return data ? data->ListView : nullptr;
}

void TMainWindowRun::OnUi(const std::function<void()>& work)
{
    // SendMessageW blocks until the work has run, which keeps the reference valid. Work that opens
    // a modal box would block the test thread until somebody else answers it.
    SendMessageW(Helper, RunWork, 0, reinterpret_cast<LPARAM>(&work));
}

void TMainWindowRun::Sync()
{
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Posted messages are handled in order, so this one comes after those already queued. Timer
    // and paint messages are generated on demand and are not covered.
    PostMessageW(Helper, SetSyncEvent, 0, reinterpret_cast<LPARAM>(done));
    WaitForSingleObject(done, WaitLimitMs);
    CloseHandle(done);
}

void TMainWindowRun::Fill()
{
    // Sent rather than posted, so the tick has been handled when this returns.
    SendMessageW(MainWindow, WM_TIMER, RefreshTimerId, 0);
}

void TMainWindowRun::Close()
{
    // Posted, so a question asked on closing does not block this call and the wait below can time
    // out.
    PostMessageW(MainWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(Thread, WaitLimitMs), WAIT_OBJECT_0);
}

bool TMainWindowRun::WaitForEnd(DWORD milliseconds)
{
    return WaitForSingleObject(Thread, milliseconds) == WAIT_OBJECT_0;
}

std::wstring TMainWindowRun::AnswerMessageBox(int button, DWORD milliseconds)
{
    return AnswerThreadBox(UiThreadId, button, milliseconds);
}

void ResetProgramState()
{
    // Every setting at its default, whatever the prefix's settings file holds.
    LoadSettings();
    Settings.Columns = -1;
    Settings.AutoScroll = 0;
    Settings.StayOnTop = 0;
    Settings.SortOrder = 0;
    for (uint32_t column = 0; column < LogColumnCount; ++column)
        LogColumns[column].Width = DefaultColumnWidth(column);
    // The table's widths as they stand (a first start fits some of them instead).
    ColumnWidthsSaved = true;
    Settings.StatusBar = 1;
    Settings.Toolbar = 1;
    Settings.MainWindowLeft = 0;
    Settings.MainWindowTop = 0;
    Settings.MainWindowRight = 900;
    Settings.MainWindowBottom = 600;
    Settings.MainWindowShowMode = SW_SHOW;
    Settings.StatisticsWindow = TWindowSettings{0, 0, 0, 0, 0, 1};
    Settings.FileSummaryWindow = {};
    Settings.ProcessSummaryWindow = {};
    Settings.CountByValueWindow = {};
    Settings.ActivityWindow = {};
    SetDefaultFilters();
    // Closing a window with rows would ask first: the tests that want the question
    // switch it on.
    Settings.AskBeforeDiscarding = 0;
    DisplayRules = {};
    ResetColumnOrder();
    ArgList = nullptr;
    ArgCount = 0;
}

TLogEntry* NewBareEntry(uint32_t sequence, const wchar_t* path)
{
    // The path must not be null, as its length is measured here.
    TLogEntry* entry = CreateLogEntry(nullptr, 0, path, wcslen(path));
    entry->Sequence = sequence;
    entry->DeviceObject = LogMarker64;
    entry->Irp = LogMarker64;
    entry->TopLevelIrp = LogMarker64;
    entry->FileObject = LogMarker64;
    entry->FsContext = LogMarker64;
    entry->FsContext2 = LogMarker64;
    entry->SectionObjectPointer = LogMarker64;
    entry->IrpFlags = LogMarker32;
    entry->FileObjectFlags = LogMarker32;
    entry->Status = StatusMarker;
    return entry;
}

void InjectEntry(TLogEntry* entry)
{
    // Goes straight into the global list, past the capture and its reader thread.
    LogList.Append(entry);
}

std::wstring CellText(HWND list, int row, int column)
{
    // Starts empty, so a request that writes nothing yields an empty string. Longer text is cut to
    // 1023 characters plus the terminator.
    wchar_t text[1024] = L"";
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 1024;
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

int RowCount(HWND list)
{
    return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}
