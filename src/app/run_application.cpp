#include "app/run_application.h"

#include <commctrl.h>
#include <sddl.h>

#include "app/service_main.h"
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

// The instance mutex, named in the global namespace because the drivers are
// machine-wide. Only administrators and the system may open it: another user cannot
// take the name first and keep the program from starting. Sets `exists` when an
// instance holds it (or holds it where this process may not open it).
HANDLE CreateInstanceMutex(bool* exists)
{
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(InstanceMutexAccess, SDDL_REVISION_1, &descriptor,
                                                             nullptr))
        attributes.lpSecurityDescriptor = descriptor;
    HANDLE mutex = CreateMutexW(&attributes, FALSE, InstanceMutexName);
    DWORD error = GetLastError();
    if (descriptor)
        LocalFree(descriptor);
    *exists = mutex ? error == ERROR_ALREADY_EXISTS : error == ERROR_ACCESS_DENIED;
    return mutex;
}

// Brings a running instance's window to the front. True when one runs; when its mutex
// exists but its window is not on this desktop (another session, a service, a name
// held by another user), says so, for otherwise the start would end without a word.
bool ActivateRunningInstance(HANDLE* instanceMutex)
{
    bool mutexTaken = false;
    *instanceMutex = CreateInstanceMutex(&mutexTaken);
    HWND window = FindWindowW(MainWindowClassName, nullptr);
    if (window) {
        if (IsIconic(window))
            ShowWindow(window, SW_RESTORE);
        BringWindowToTop(window);
        SetForegroundWindow(window);
        SetFocus(window);
        return true;
    }
    if (mutexTaken)
        ShowMessageBox(nullptr, BoxWarning, IDS_INSTANCE_ELSEWHERE);
    return mutexTaken;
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
    if (ActivateRunningInstance(&instanceMutex))
        goto Exit;

    LoadSettings();
    {
        wchar_t path[MAX_PATH + 16];
        if (!GetSettingsPath(path, MAX_PATH + 16))
            ShowMessageBox(nullptr, BoxWarning, IDS_NO_SETTINGS_FOLDER);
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
