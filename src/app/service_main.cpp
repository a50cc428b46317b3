#include "app/service_main.h"

#include "app/run_application.h"
#include "config/startup_state.h"
#include "ui/main_window/service_stop.h"

namespace {

constexpr DWORD ServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;

// The status record: the main function's thread and the handler's both report.
SERVICE_STATUS_HANDLE volatile StatusHandle = nullptr;
DWORD volatile CurrentState = SERVICE_STOPPED;

bool ReportState(DWORD state, DWORD exitCode = 0)
{
    CurrentState = state;
    SERVICE_STATUS status{};
    status.dwServiceType = ServiceType;
    status.dwCurrentState = state;
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    status.dwWin32ExitCode = exitCode;
    status.dwWaitHint = 1000;
    return SetServiceStatus(StatusHandle, &status) != FALSE;
}

void WINAPI ServiceControlHandler(DWORD control)
{
    if (control == SERVICE_CONTROL_STOP) {
        ReportState(SERVICE_STOP_PENDING);
        RequestServiceStop();
    } else if (control == SERVICE_CONTROL_INTERROGATE) {
        ReportState(CurrentState);
    }
}

void WINAPI ServiceMain(DWORD, LPWSTR*)
{
    // The run's own thread receives the stop request before the handler exists.
    ArmServiceStop();
    StatusHandle = RegisterServiceCtrlHandlerW(OwnServiceName, ServiceControlHandler);
    DWORD result = 0;
    if (StatusHandle && ReportState(SERVICE_RUNNING))
        result = RunApplication(GetModuleHandleW(nullptr));
    // The run's result is the service's: a failed installation or safe mode's 3 is
    // not a clean stop.
    if (StatusHandle)
        ReportState(SERVICE_STOPPED, result);
    StatusHandle = nullptr;
    DisarmServiceStop();
}

}  // namespace

DWORD RunServiceDispatcher()
{
    SERVICE_TABLE_ENTRYW table[] = {
        {const_cast<wchar_t*>(OwnServiceName), ServiceMain},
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
