#include "app/service_main.h"

#include "app/run_application.h"
#include "ui/main_window_handle.h"

namespace {

constexpr DWORD ServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;

SERVICE_STATUS_HANDLE StatusHandle = nullptr;
DWORD CurrentState = SERVICE_STOPPED;

bool ReportState(DWORD state)
{
    CurrentState = state;
    SERVICE_STATUS status{};
    status.dwServiceType = ServiceType;
    status.dwCurrentState = state;
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    status.dwWaitHint = 1000;
    return SetServiceStatus(StatusHandle, &status) != FALSE;
}

void WINAPI ServiceControlHandler(DWORD control)
{
    if (control == SERVICE_CONTROL_STOP) {
        ReportState(SERVICE_STOP_PENDING);
        if (HWND window = MainWindowHandle)
            PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (control == SERVICE_CONTROL_INTERROGATE) {
        ReportState(CurrentState);
    }
}

void WINAPI ServiceMain(DWORD, LPWSTR*)
{
    StatusHandle = RegisterServiceCtrlHandlerW(ServiceName, ServiceControlHandler);
    if (StatusHandle && ReportState(SERVICE_RUNNING))
        RunApplication(GetModuleHandleW(nullptr));
    if (StatusHandle)
        ReportState(SERVICE_STOPPED);
    StatusHandle = nullptr;
}

}  // namespace

DWORD RunServiceDispatcher()
{
    SERVICE_TABLE_ENTRYW table[] = {
        {const_cast<wchar_t*>(ServiceName), ServiceMain},
        {nullptr, nullptr},
    };
    return StartServiceCtrlDispatcherW(table) ? 0 : GetLastError();
}

void SwitchToWinlogonDesktop()
{
    if (HWINSTA station = OpenWindowStationW(L"Winsta0", FALSE, GENERIC_ALL)) {
        SetProcessWindowStation(station);
        CloseWindowStation(station);
    }
    if (HDESK desktop = OpenDesktopW(L"Winlogon", 0, FALSE, GENERIC_ALL)) {
        SetThreadDesktop(desktop);
        CloseDesktop(desktop);
    }
}
