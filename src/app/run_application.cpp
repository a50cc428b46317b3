#include "app/run_application.h"
#include "app/processes_off.h"

#include <commctrl.h>

#include "app/arg_list.h"
#include "app/service_main.h"
#include "app/single_instance.h"
#include "app/unattended_switches.h"
#include "base/heap.h"
#include "base/text_format.h"
#include "capture/capture_interface.h"
#include "capture/create_capture_interface.h"
#include "capture/optional_functions.h"
#include "config/saved_configuration.h"
#include "config/settings.h"
#include "config/startup_state.h"
#include "config/unattended.h"
#include "drivers/privileges.h"
#include "log/device_name_map.h"
#include "log/process_list.h"
#include "res/resource.h"
#include "ui/dialogs/unsigned_drivers_dialog.h"
#include "ui/log_list/open_log.h"
#include "ui/main_window/install_dialog.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/main_window_handle.h"
#include "ui/main_window/rule_commands.h"
#include "ui/main_window/service_stop.h"
#include "ui/toolkit/hyperlinks.h"
#include "ui/toolkit/message_box.h"
#include "ui/toolkit/text_helpers.h"
#include "ui/toolkit/trust_text.h"

namespace {

constexpr DWORD ExitWrongPlatform = 3;

bool ReadOsVersion()
{
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    BOOL known = GetVersionExW(&version);
#pragma GCC diagnostic pop
    if (!known)
        return false;
    OsVersion = (version.dwMajorVersion << 8) | (version.dwMinorVersion & 0xFF);
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5;
}

bool RunsUnderWow64()
{
    using TIsWow64Process = BOOL(WINAPI*)(HANDLE, BOOL*);
    HMODULE kernel32 = GetModuleHandleW(L"Kernel32.dll");
    auto isWow64 = kernel32 ? reinterpret_cast<TIsWow64Process>(
                                  reinterpret_cast<void*>(GetProcAddress(kernel32, "IsWow64Process")))
                            : nullptr;
    BOOL wow64 = FALSE;
    return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
}

// What an unattended run ends with when it cannot run: its log is not saved.
constexpr DWORD ExitInstanceInTheWay = ERROR_ALREADY_EXISTS;

// Brings a running instance's window to the front, or says why this start cannot run.
// Returns true when the start ends here, with `result` as its exit code.
bool HandleOtherInstance(HANDLE* instanceMutex, DWORD* result)
{
    TInstanceCheck check;
    CheckInstance(&check);
    *instanceMutex = check.Mutex;
    *result = 0;
    switch (check.State) {
    case TInstanceState::None:
        return false;
    case TInstanceState::Running:
        if (IsIconic(check.Window))
            ShowWindow(check.Window, SW_RESTORE);
        BringWindowToTop(check.Window);
        SetForegroundWindow(check.Window);
        SetFocus(check.Window);
        break;
    case TInstanceState::Elsewhere:
        // Its window is not on this desktop (another session, a service): without a
        // word the start would seem to do nothing.
        ShowMessageBox(nullptr, BoxWarning, IDS_INSTANCE_ELSEWHERE);
        break;
    case TInstanceState::Squatted:
        ShowMessageBox(nullptr, BoxError, IDS_INSTANCE_WINDOW_SQUATTED, check.Image[0] ? check.Image : L"?");
        *result = ExitInstanceInTheWay;
        break;
    case TInstanceState::MutexTaken:
        ShowMessageBox(nullptr, BoxError, IDS_INSTANCE_MUTEX_SQUATTED);
        *result = ExitInstanceInTheWay;
        break;
    }
    // An unattended run that does not capture saves no log: it must not end with 0.
    if (Unattended.SavePath[0] || IsUnattended())
        *result = ExitInstanceInTheWay;
    return true;
}

// One turn of the start-up loop after the signing check. Returns the run's result.
DWORD RunOneTurn(HINSTANCE instance)
{
    uint32_t choice = static_cast<uint32_t>(Settings.FilterType);
    CaptureInterface = CreateCaptureInterface(&choice);
    Settings.FilterType = static_cast<int32_t>(choice);
    if (!CaptureInterface)
        return ERROR_NOT_ENOUGH_MEMORY;
    // A service stopped before the installation installs nothing; nor does a start
    // only to read a log file.
    DWORD result = IsServiceStopRequested() ? ERROR_CANCELLED : ReadingOnly ? 0 : RunInstallDialog();
    if (result == 0) {
        // A service stopping during the installation runs no main window; the driver
        // that may have been installed meanwhile is removed all the same.
        if (!IsServiceStopRequested()) {
            result = RegisterMainWindowClass(instance);
            if (result == 0 && CreateMainWindow(instance)) {
                // A stop that came while the window was being made may have found no
                // window to close: the request is marked before the handle is read.
                if (IsServiceStopRequested() && MainWindowHandle)
                    PostMessageW(MainWindowHandle, WM_SYSCOMMAND, SC_CLOSE, 0);
                RunMessageLoop();
            }
        }
        if (!ReadingOnly)
            CaptureInterface->Uninstall();
        // Without the application-data folder the settings live in memory only; the
        // user was told at the start. A stopping service has nobody to show a failure to.
        wchar_t path[MAX_PATH + 16];
        if (GetSettingsPath(path, MAX_PATH + 16))
            if (DWORD saved = SaveSettings(); saved != 0 && !IsServiceStopRequested())
                ShowCannotCreateFile(nullptr, path, saved);
    }
    DestroyCaptureInterface(CaptureInterface);
    CaptureInterface = nullptr;
    if (result == ERROR_CANCELLED && IsServiceStopRequested())
        result = 0;
    return result;
}

}  // namespace

DWORD RunApplication(HINSTANCE instance)
{
    ProgramInstance = instance;
    EnablePrivilege(SE_DEBUG_NAME);
    LoadOptionalFunctions();
    AvailableDrivers = DetermineAvailableDrivers();

    DWORD result = 0;
    HANDLE instanceMutex = nullptr;
    if (!ReadOsVersion()) {
        ShowMessageBox(nullptr, BoxError, IDS_NEEDS_WINDOWS_2000);
        goto Exit;
    }
    if (RunsUnderWow64()) {
        ShowMessageBox(nullptr, BoxError, IDS_WOW64_NOT_SUPPORTED);
        result = ExitWrongPlatform;
        goto Exit;
    }
    if (RunningAsService) {
        if (GetSystemMetrics(SM_CLEANBOOT) != 0) {
            result = ExitWrongPlatform;
            goto Exit;
        }
        if (WinlogonDesktop)
            SwitchToWinlogonDesktop();
    }

    {
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        SetHyperlinkCursors(IDC_LINK, IDC_LINK_BUSY);
    }
    if (IgnoredCommandFile.Trust != TTrust::AdminOnly) {
        wchar_t reason[MAX_PATH + 128];
        DescribeTrustVerdict(IgnoredCommandFile, reason, MAX_PATH + 128);
        ShowMessageBox(nullptr, BoxWarning, IDS_COMMAND_FILE_IGNORED, IgnoredCommandFilePath, reason);
    }
    if (HandleOtherInstance(&instanceMutex, &result))
        goto Exit;

    {
        DWORD unread = LoadSettings();
        wchar_t path[MAX_PATH + 16];
        if (!GetSettingsPath(path, MAX_PATH + 16)) {
            ShowMessageBox(nullptr, BoxWarning, IDS_NO_SETTINGS_FOLDER);
        } else if (unread) {
            wchar_t* reason = GetErrorText(unread);
            ShowMessageBox(nullptr, BoxWarning, IDS_SETTINGS_NOT_READ, path, reason ? reason : L"");
            HeapRelease(reason);
        }
    }
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    DeviceNameMap.Create();
    ProcessList.Create();
    // "/config:FILE" is in force before anything is captured. A file refused ends the
    // run, having said why: a capture other than the one asked for is worse than none.
    if (const wchar_t* configuration = FindConfigSwitch()) {
        result = LoadConfigurationReporting(nullptr, configuration);
        if (result == ErrorConfigurationLine)
            result = ERROR_BAD_CONFIGURATION;
    }
    ApplyProcessesOffAtStart();

    // Reading a log needs no driver: a start only to open one installs none. A driver
    // chosen afterwards (the loop's next turn) is installed as usual.
    ReadingOnly = !RunningAsService && FindOpenSwitch() != nullptr;
    while (RestartRequested) {
        if (result != 0 || IsServiceStopRequested())
            break;
        if (!ReadingOnly && Settings.FilterType != static_cast<int32_t>(DriverFileTrace) && !CheckDriverSigning())
            break;
        RestartRequested = false;
        result = RunOneTurn(instance);
        ReadingOnly = false;
    }
    // An unattended capture's exit code says whether its log was saved.
    if (result == 0 && Unattended.SavePath[0])
        result = Unattended.SaveResult;

    ProcessList.Destroy();
    DeviceNameMap.Destroy();
    FreeSettings();
Exit:
    if (instanceMutex)
        CloseHandle(instanceMutex);
    FreeOptionalFunctions();
    return result;
}
