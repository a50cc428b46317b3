#include "ui/main_window/main_window.h"

#include <commctrl.h>
#include <cwchar>
#include <initializer_list>

#include "base/heap.h"
#include "base/text_format.h"
#include "base/window_messages.h"
#include "capture/capture_interface.h"
#include "config/settings.h"
#include "config/startup_state.h"
#include "config/unattended.h"
#include "drivers/registry_values.h"
#include "log/filter_settings.h"
#include "log/process_list.h"
#include "res/resource.h"
#include "ui/dialogs/processes_window.h"
#include "ui/dialogs/statistics_window.h"
#include "ui/log_list/properties_window.h"
#include "ui/log_list/find_text_window.h"
#include "ui/log_list/log_list_view.h"
#include "ui/log_list/log_tooltip.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/open_log.h"
#include "ui/log_list/row_command_states.h"
#include "ui/main_window/balloon.h"
#include "ui/main_window/discard_question.h"
#include "ui/main_window/main_commands.h"
#include "ui/main_window/main_window_data.h"
#include "ui/main_window/summary_commands.h"
#include "ui/main_window/main_window_handle.h"
#include "ui/main_window/status_bar.h"
#include "ui/main_window/toolbar.h"
#include "ui/main_window/unattended_save.h"
#include "ui/main_window/volumes_menu.h"
#include "ui/toolkit/message_box.h"
#include "ui/toolkit/text_helpers.h"

namespace {

constexpr uint32_t DefaultMaxRecords = 10000;
constexpr size_t TitleCapacity = 1024;

HWND LastCreatedWindow = nullptr;

uint32_t ReadMaxRecords()
{
    TXSpyInterface* capture = CaptureInterface;
    if (!capture || !capture->ServiceKey)
        return DefaultMaxRecords;
    return ReadMachineDword(capture->ServiceKey, L"MaxRecords", DefaultMaxRecords);
}

void SetMainTitle(HWND window)
{
    wchar_t title[TitleCapacity];
    size_t length = static_cast<size_t>(LoadAndFormat(title, TitleCapacity, IDS_PROGRAM_TITLE));
    TMainWindowData* data = GetMainWindowData(window);
    if (data && data->LogFull)
        length += static_cast<size_t>(LoadAndFormat(title + length, TitleCapacity - length, IDS_LOG_FULL));
    // Records the readers could not keep: beside the log-full notice, since both mean
    // that memory ran out.
    if (data && data->DroppedShown)
        length += static_cast<size_t>(LoadAndFormat(title + length, TitleCapacity - length, IDS_RECORDS_DROPPED,
                                                    static_cast<unsigned long long>(data->DroppedShown)));
    // A log filtered after capture says how much of it is in view.
    TLogRows* rows = data ? LogRowsOf(data->ListView) : nullptr;
    if (rows && rows->IsFiltered())
        length += static_cast<size_t>(LoadAndFormat(title + length, TitleCapacity - length, IDS_ROWS_SHOWN,
                                                    static_cast<unsigned>(rows->Count()),
                                                    static_cast<unsigned>(rows->TotalCount())));
    if (RunningAsService)
        length += static_cast<size_t>(
            LoadAndFormat(title + length, TitleCapacity - length, IDS_RUNNING_AS_SERVICE));
    if (CaptureInterface && CaptureInterface->ServiceName && !ReadingOnly)
        length += static_cast<size_t>(
            LoadAndFormat(title + length, TitleCapacity - length, IDS_USING_DRIVER, CaptureInterface->ServiceName));
    if (data && data->OpenedLogTitle[0] && length < TitleCapacity)
        FormatText(title + length, TitleCapacity - length, L"%s", data->OpenedLogTitle);
    SetWindowTextW(window, title);
}

// A message for one of the tool windows: Ctrl+F and F3 find in the log from there
// too, and Tab, Enter and Escape work as in any dialog. True when it was used.
bool ToolWindowMessage(TMainWindowData* data, HWND window, HACCEL toolAccelerators, MSG& message)
{
    for (HWND tool : {data->FindTextWnd, data->StatisticsWnd, data->ProcessesWnd}) {
        if (!tool || (message.hwnd != tool && !IsChild(tool, message.hwnd)))
            continue;
        if (toolAccelerators && TranslateAcceleratorW(window, toolAccelerators, &message))
            return true;
        return IsDialogMessageW(tool, &message) != FALSE;
    }
    return false;
}

bool FocusChanged(const NMLISTVIEW* change)
{
    return (change->uChanged & LVIF_STATE) && ((change->uNewState ^ change->uOldState) & LVIS_FOCUSED);
}

bool IsAttachSwitch(const wchar_t* argument)
{
    return (argument[0] == L'/' || argument[0] == L'-') && _wcsnicmp(argument + 1, L"attach:", 7) == 0;
}

void GreyUnavailableDriverOptions(HMENU menu)
{
    if (!(AvailableDrivers & 0x1))
        EnableMenuItem(menu, IDM_VANT_OPTIONS, MF_BYCOMMAND | MF_GRAYED);
    if (!(AvailableDrivers & 0x2))
        EnableMenuItem(menu, IDM_MSPY_OPTIONS, MF_BYCOMMAND | MF_GRAYED);
    if (!(AvailableDrivers & 0x4))
        EnableMenuItem(menu, IDM_BOOT_LOGGING, MF_BYCOMMAND | MF_GRAYED);
}

// The processes window at its saved place and size (a place with Left or Top 0 is
// not applied), shown through its command when it was visible.
void CreateSavedProcessesWindow(TMainWindowData* data)
{
    data->ProcessesWnd = CreateProcessesWindow(data->MainWindow);
    if (!data->ProcessesWnd)
        return;
    const TWindowSettings& saved = Settings.ProcessesWindow;
    if (saved.Left && saved.Top)
        SetWindowPos(data->ProcessesWnd, nullptr, saved.Left, saved.Top, saved.Right - saved.Left,
                     saved.Bottom - saved.Top, SWP_NOREDRAW | SWP_NOZORDER | SWP_NOACTIVATE);
    if (saved.Visible)
        PostMessageW(data->MainWindow, WM_COMMAND, IDM_PROCESS_FILTER, 0);
}

// A first run's tool window: at the top right of the main window's client area (below
// its menu bar), kept inside the work area of the main window's screen.
void PlaceBelowMenu(HWND window, HWND tool)
{
    RECT client, toolRect;
    GetClientRect(window, &client);
    GetWindowRect(tool, &toolRect);
    int width = toolRect.right - toolRect.left, height = toolRect.bottom - toolRect.top;
    POINT corner = {client.right - width - 16, client.top + ToolbarHeight(GetMainWindowData(window)) + 16};
    ClientToScreen(window, &corner);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& work = monitor.rcWork;
        if (corner.x + width > work.right)
            corner.x = work.right - width;
        if (corner.y + height > work.bottom)
            corner.y = work.bottom - height;
        if (corner.x < work.left)
            corner.x = work.left;
        if (corner.y < work.top)
            corner.y = work.top;
    }
    SetWindowPos(tool, nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The statistics window, hidden, at its saved place (a first run places it below the menu);
// shown at once when it was open at the last close.
void OpenStatisticsWindow(TMainWindowData* data)
{
    data->StatisticsWnd = CreateStatisticsWindow(data->MainWindow);
    if (!data->StatisticsWnd)
        return;
    const TWindowSettings& saved = Settings.StatisticsWindow;
    if (saved.Left && saved.Top)
        SetWindowPos(data->StatisticsWnd, nullptr, saved.Left, saved.Top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    else
        PlaceBelowMenu(data->MainWindow, data->StatisticsWnd);
    if (saved.Visible)
        PostMessageW(data->MainWindow, WM_COMMAND, IDM_DRIVER_STATISTICS, 0);
}

void SaveToolWindow(HWND tool, TWindowSettings& saved)
{
    RECT rect;
    if (!tool || !GetWindowRect(tool, &rect))
        return;
    saved.Left = rect.left;
    saved.Top = rect.top;
    saved.Right = rect.right;
    saved.Bottom = rect.bottom;
    saved.Visible = IsWindowVisible(tool) ? 1 : 0;
}

// WM_CREATE. False when the window was destroyed meanwhile (an incompatible driver):
// its record is gone then.
bool OnCreate(HWND window)
{
    auto* data = static_cast<TMainWindowData*>(HeapAllocZero(sizeof(TMainWindowData)));
    if (!data)
        return false;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
    MainWindowHandle = window;

    HMENU menu = GetMenu(window);
    data->OptionsMenu = GetSubMenu(menu, 2);
    data->VolumesMenu = GetSubMenu(menu, 3);
    data->VolumesFixedItems = GetMenuItemCount(data->VolumesMenu);
    data->MainWindow = window;
    data->NextNumber = 1;
    data->FindShowFirst = 1;
    GreyUnavailableDriverOptions(menu);

    data->Reader.MaxRecords = ReadMaxRecords();
    data->Reader.NoticeWindow = window;
    data->ListView = CreateLogListView(window);
    CreateToolbar(data);
    CreateStatusBar(data);
    CreateBalloon(data);
    data->FindTextWnd = CreateFindWindow(window);
    if (data->FindTextWnd) {
        // A first run keeps the window's own centred place.
        if (Settings.FindTextWindow.Left || Settings.FindTextWindow.Top)
            SetWindowPos(data->FindTextWnd, nullptr, Settings.FindTextWindow.Left, Settings.FindTextWindow.Top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (Settings.FindTextWindow.Visible)
            ShowWindow(data->FindTextWnd, SW_SHOWNOACTIVATE);
    }

    TXSpyInterface* capture = CaptureInterface;
    // The reader's stop event exists before the reader does.
    data->Reader.StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A start only to read a log file installed no driver: there is nothing to connect
    // to, and nothing is captured.
    if (ReadingOnly)
        FilterSettings.CaptureEvents = 0;
    DWORD connected = ReadingOnly ? 0 : capture ? capture->Connect(data->Reader) : ERROR_NOT_READY;
    if (connected != 0) {
        ShowMessageBox(nullptr, BoxError, IDS_CONNECT_FAILED, static_cast<unsigned>(connected));
        // The box's loop may have closed the window meanwhile.
        return GetMainWindowData(window) != nullptr;
    }
    if (!ReadingOnly && capture->CheckVersion() != 0) {
        ShowMessageBox(nullptr, BoxError, IDS_INCOMPATIBLE_DRIVER);
        DestroyWindow(window);
        return false;
    }

    CheckMenuItem(menu, IDM_CAPTURE_EVENTS, MF_BYCOMMAND | (FilterSettings.CaptureEvents ? MF_CHECKED : 0));
    CheckMenuItem(menu, IDM_AUTO_SCROLL, MF_BYCOMMAND | (Settings.AutoScroll ? MF_CHECKED : 0));
    CheckMenuItem(menu, IDM_ALWAYS_ON_TOP, MF_BYCOMMAND | (Settings.StayOnTop ? MF_CHECKED : 0));
    CheckMenuItem(menu, IDM_STATUS_BAR, MF_BYCOMMAND | (Settings.StatusBar ? MF_CHECKED : 0));
    CheckMenuItem(menu, IDM_TOOLBAR, MF_BYCOMMAND | (Settings.Toolbar ? MF_CHECKED : 0));
    if (Settings.StayOnTop)
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

    data->RefreshTimer = SetTimer(window, RefreshTimerId, 200, nullptr);
    // The processes of an opened log are the capturing machine's: this machine's do
    // not replace them while only files are read.
    if (!ReadingOnly && !(capture->Features & FeatureProcessEvents))
        data->ProcessTimer = SetTimer(window, ProcessTimerId, 5000, nullptr);

    // An error box of an attachment runs a message loop: the window may be closed
    // meanwhile, and its record freed with it.
    for (uint32_t i = 1; i < ArgCount && !ReadingOnly; ++i)
        if (ArgList[i] && IsAttachSwitch(ArgList[i]) && !AttachDevice(window, ArgList[i] + 8, true))
            return false;
    if (!ReadingOnly)
        RebuildVolumesMenu(window);
    SetMainTitle(window);
    CreateSavedProcessesWindow(data);
    OpenStatisticsWindow(data);
    RestoreSummaryWindows(data);
    // A log named on the command line opens once the window runs its loop.
    if (ReadingOnly && FindOpenSwitch())
        PostMessageW(window, WM_COMMAND, IDM_OPEN_FROM_COMMAND_LINE, 0);
    // An unattended capture closes itself, as the close button would, when its time is up.
    if (Unattended.RunSeconds)
        SetTimer(window, RunTimeTimerId, Unattended.RunSeconds * 1000u, nullptr);
    return true;
}

void OnClose(TMainWindowData* data)
{
    if (data->Reader.StopEvent)
        SetEvent(data->Reader.StopEvent);
    InterlockedExchange(&data->Reader.Closing, 1);
    // "/saveas:": the log as it stands at the close, before anything is torn down.
    SaveUnattendedLog(data);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    // A window minimized by "/minimized" keeps the user's own show mode for the next start.
    if (!Unattended.Minimized && GetWindowPlacement(data->MainWindow, &placement)) {
        Settings.MainWindowLeft = placement.rcNormalPosition.left;
        Settings.MainWindowTop = placement.rcNormalPosition.top;
        Settings.MainWindowRight = placement.rcNormalPosition.right;
        Settings.MainWindowBottom = placement.rcNormalPosition.bottom;
        Settings.MainWindowShowMode = static_cast<int32_t>(placement.showCmd);
    }
    SaveToolWindow(data->ProcessesWnd, Settings.ProcessesWindow);
    SaveToolWindow(data->StatisticsWnd, Settings.StatisticsWindow);
    SaveSummaryWindows(data);
    if (data->FindTextWnd) {
        RECT rect;
        GetWindowRect(data->FindTextWnd, &rect);
        Settings.FindTextWindow.Left = rect.left;
        Settings.FindTextWindow.Top = rect.top;
        Settings.FindTextWindow.Visible = IsWindowVisible(data->FindTextWnd) ? 1 : 0;
    }
}

void OnDestroy(HWND window, TMainWindowData* data)
{
    MainWindowHandle = nullptr;
    // A window destroyed without WM_CLOSE (during creation, or by DestroyWindow) still
    // tells the reader to stop before it is waited for.
    if (data->Reader.StopEvent)
        SetEvent(data->Reader.StopEvent);
    InterlockedExchange(&data->Reader.Closing, 1);
    if (TXSpyInterface* capture = CaptureInterface) {
        capture->DetachAll();
        // Returns once the reader thread has ended: nothing reads the record after this.
        capture->Disconnect();
    }
    EndHighlight(data);
    if (data->FindTextWnd)
        DestroyWindow(data->FindTextWnd);
    if (data->ProcessesWnd)
        DestroyWindow(data->ProcessesWnd);
    if (data->StatisticsWnd)
        DestroyWindow(data->StatisticsWnd);
    if (data->RefreshTimer)
        KillTimer(window, RefreshTimerId);
    if (data->ProcessTimer)
        KillTimer(window, ProcessTimerId);
    if (data->BalloonTimer)
        KillTimer(window, BalloonTimerId);
    StopVolumeTimer(data);
    DestroyToolbarImages(data);
    if (data->Reader.StopEvent)
        CloseHandle(data->Reader.StopEvent);
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    HeapRelease(data);
}

void RefreshProcesses(TMainWindowData* data)
{
    ProcessList.Lock(true);
    ProcessList.RefreshFromSystem();
    ProcessList.Unlock();
    if (data->ProcessesWnd)
        PostMessageW(data->ProcessesWnd, WMU_PROCESSES_CHANGED, 0, 0);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (IsForeignProgramMessage(message))
        return 0;
    if (message == WM_CREATE) {
        if (!OnCreate(window))
            return -1;
        PostMessageW(window, WMU_SHOW_FILTER_NOTICE, 0, 0);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    TMainWindowData* data = GetMainWindowData(window);
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        bool handled = false;
        LRESULT result = 0;
        if (data && OnToolbarNotify(data, header, &result))
            return result;
        // The list's deletions come also while it is destroyed, after the record is gone.
        if (!data || header->hwndFrom == data->ListView)
            result = OnLogListNotify(data, header, &handled);
        // The Highlight button follows the focused row.
        if (header->code == LVN_ITEMCHANGED && FocusChanged(reinterpret_cast<NMLISTVIEW*>(header)) &&
            (data = GetMainWindowData(window)) != nullptr && header->hwndFrom == data->ListView)
            UpdateToolbar(data);
        return handled ? result : 0;
    }
    if (!data)
        return DefWindowProcW(window, message, wParam, lParam);

    switch (message) {
    case WM_DESTROY:
        OnDestroy(window, data);
        break;
    case WM_MOVE:
        PlaceBalloon(data);
        break;
    case WM_SIZE: {
        PlaceToolbar(data);
        PlaceStatusBar(data);
        int top = ToolbarHeight(data);
        int height = HIWORD(lParam) - top - StatusBarHeight(data);
        if (data->ListView)
            SetWindowPos(data->ListView, nullptr, 0, top, LOWORD(lParam), height > 0 ? height : 0,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        PlaceBalloon(data);
        break;
    }
    case WM_SETFOCUS:
        if (data->ListView)
            SetFocus(data->ListView);
        break;
    case WM_CLOSE:
        // Rows not saved go with the window: only after the question (when it is asked).
        // A close that saves the log itself ("/saveas:") loses nothing.
        if (!data->DiscardAgreed && !Unattended.SavePath[0]) {
            if (!MayDiscardRows(window))
                return 0;
            data = GetMainWindowData(window);
            if (!data)
                return 0;
        }
        data->DiscardAgreed = true;
        OnClose(data);
        break;
    case WM_QUERYENDSESSION:
        // A logoff or shutdown ends the program with its rows: rows not saved are put to
        // the user as at a close, and Cancel keeps the session from ending.
        if (!data->DiscardAgreed && !Unattended.SavePath[0] && !MayDiscardRows(window))
            return FALSE;
        return TRUE;
    case WM_ERASEBKGND:
        return 1;
    case WM_TIMER:
        if (wParam == RefreshTimerId) {
            FillLogListView(data);
            UpdateStatusBar(data);
            UpdateToolbar(data);
        }
        else if (wParam == ProcessTimerId)
            RefreshProcesses(data);
        else if (wParam == VolumeTimerId)
            OnVolumeTimer(data);
        else if (wParam == RunTimeTimerId) {
            KillTimer(window, RunTimeTimerId);
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        break;
    case WM_INITMENUPOPUP:
        GreyRowCommands(reinterpret_cast<HMENU>(wParam), data->ListView);
        break;
    case WM_COMMAND:
        DispatchCommand(window, LOWORD(wParam));
        // The command may have closed the window.
        if (!IsWindow(window))
            return 0;
        if (TMainWindowData* after = GetMainWindowData(window)) {
            UpdateStatusBar(after);
            UpdateToolbar(after);
        }
        break;
    case WM_DEVICECHANGE:
        OnDeviceChange(data, wParam, lParam);
        return TRUE;
    case WMU_GET_CELL_TIP:
        // Only the tooltip's own request is read: a posted copy, or one sent from
        // elsewhere, may carry any address.
        if (!IsPendingCellTip(lParam))
            return 0;
        return GetCellToolTipText(reinterpret_cast<LVITEMW*>(lParam));
    case WMU_PROCESSES_CHANGED:
        if (data->ProcessesWnd)
            PostMessageW(data->ProcessesWnd, WMU_PROCESSES_CHANGED, 0, 0);
        break;
    case WMU_ALLOWANCE_EXCEEDED:
        if (!data->AllowanceWarned) {
            data->AllowanceWarned = 1;
            ShowBalloon(window, IDS_DRIVER_OUT_OF_MEMORY_TITLE, IDS_ALLOWANCE_EXCEEDED);
        }
        break;
    case WMU_DRIVER_OUT_OF_MEMORY:
        if (!data->OutOfMemoryWarned) {
            data->OutOfMemoryWarned = 1;
            ShowBalloon(window, IDS_DRIVER_OUT_OF_MEMORY_TITLE, IDS_DRIVER_OUT_OF_MEMORY);
        }
        break;
    case WMU_REFRESH_VOLUMES:
        OnRefreshVolumes(data, static_cast<uint32_t>(wParam));
        break;
    case WMU_SHOW_FILTER_NOTICE:
        ShowFilterNotice(data);
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void RefreshMainTitle(HWND window)
{
    SetMainTitle(window);
}

TMainWindowData* GetMainWindowData(HWND window)
{
    if (!window)
        return nullptr;
    wchar_t className[32];
    if (!GetClassNameW(window, className, 32) || wcscmp(className, MainWindowClassName) != 0)
        return nullptr;
    return reinterpret_cast<TMainWindowData*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

DWORD RegisterMainWindowClass(HINSTANCE instance)
{
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (GetClassInfoExW(instance, MainWindowClassName, &existing))
        return 0;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_VANTREL));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = MainWindowClassName;
    return RegisterClassExW(&windowClass) ? 0 : GetLastError();
}

HWND CreateMainWindow(HINSTANCE instance)
{
    wchar_t title[64];
    LoadAndFormat(title, 64, IDS_PROGRAM_TITLE);
    HMENU menu = LoadMenuW(instance, MAKEINTRESOURCEW(IDR_MAIN_MENU));
    HWND window = CreateWindowExW(WS_EX_APPWINDOW, MainWindowClassName, title, WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, menu, instance,
                                  nullptr);
    if (!window && menu && IsMenu(menu))
        DestroyMenu(menu);
    // The saved rectangle is the placement's normal position, in workspace coordinates:
    // given back through the placement, not as screen coordinates, so that a taskbar at
    // the top or the left does not move the window at every start. The window stays
    // hidden until the message loop shows it with the saved show command.
    if (window && Settings.MainWindowRight > Settings.MainWindowLeft &&
        Settings.MainWindowBottom > Settings.MainWindowTop) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        if (GetWindowPlacement(window, &placement)) {
            placement.flags = 0;
            placement.showCmd = SW_HIDE;
            placement.rcNormalPosition = {Settings.MainWindowLeft, Settings.MainWindowTop, Settings.MainWindowRight,
                                          Settings.MainWindowBottom};
            SetWindowPlacement(window, &placement);
        }
    }
    LastCreatedWindow = window;
    return window;
}

void RunMessageLoop(HWND window)
{
    HACCEL accelerators = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_ACCELERATORS));
    HACCEL toolAccelerators = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_TOOL_ACCELERATORS));
    if (Settings.MainWindowShowMode <= 0 || Settings.MainWindowShowMode > 11)
        Settings.MainWindowShowMode = SW_SHOW;
    ShowWindow(window, Unattended.Minimized ? SW_SHOWMINNOACTIVE : Settings.MainWindowShowMode);
    UpdateWindow(window);
    MSG message;
    while (IsWindow(window)) {
        if (GetMessageW(&message, nullptr, 0, 0) <= 0)
            break;
        TMainWindowData* data = GetMainWindowData(window);
        if (data && ToolWindowMessage(data, window, toolAccelerators, message))
            continue;
        if (data && IsSummaryDialogMessage(data, &message))
            continue;
        if (IsRowPropertiesMessage(&message))
            continue;
        // The log's keys act only where the log is: in the main window and its list,
        // never in a tool window (Delete in an edit field must not delete rows).
        bool inMainWindow = message.hwnd == window || IsChild(window, message.hwnd);
        if (inMainWindow && accelerators && TranslateAcceleratorW(window, accelerators, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // WM_QUIT ends the loop with the window still there (any process can post it): close
    // it as its close button would, so the reader stops and the back-end disconnects
    // before the caller uninstalls and frees what the reader uses.
    if (IsWindow(window)) {
        if (TMainWindowData* data = GetMainWindowData(window))
            data->DiscardAgreed = true;  // no loop is left to run a question
        SendMessageW(window, WM_CLOSE, 0, 0);
        if (IsWindow(window))
            DestroyWindow(window);
    }
}

void RunMessageLoop()
{
    HWND window = LastCreatedWindow;
    LastCreatedWindow = nullptr;
    if (window)
        RunMessageLoop(window);
}
