// The Wine variant of the program registered as an own-process service, started and
// stopped by Wine's service manager. Wine runs services under the user's own account,
// so the program knows itself started by the service manager from its parent process.
#include <gtest/gtest.h>

#include <string>

#include "app/install_gate.h"
#include "base/heap.h"
#include "config/settings.h"
#include "drivers/driver_service.h"
#include "support/boot_options.h"
#include "support/dialog_finder.h"
#include "support/driver_install.h"
#include "support/file_bytes.h"
#include "support/wait.h"
#include "ui/toolkit/message_box.h"

namespace {

constexpr const wchar_t* TestServiceName = L"VantrelServiceRunTest";
constexpr DWORD WaitMs = 30000;
// The test file system's volume, which the Wine build of the driver can attach to.
constexpr const wchar_t* TestVolumeSwitch = L"/attach:\\Device\\VantTestFs";
constexpr const wchar_t* ServiceTitle = L"Vantrel [running as system service] [using Vant driver] ";

std::wstring BesideMe(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.rfind(L'\\') + 1) + name;
}

std::wstring DriverFilePath()
{
    wchar_t path[MAX_PATH];
    GetInstalledDriverPath(L"Vant", path, MAX_PATH);
    return path;
}

bool VantKeyExists()
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\Vant", 0, KEY_READ, &key) != 0)
        return false;
    RegCloseKey(key);
    return true;
}

bool WaitForTitle(HWND window, const std::wstring& title)
{
    return WaitUntil([&] { return WindowText(window) == title; }, WaitMs);
}

class ServiceRunTest : public testing::Test {
protected:
    void SetUp() override
    {
        RemoveTestDrivers();
        DeleteFileW(DriverFilePath().c_str());
        wchar_t path[MAX_PATH + 16];
        GetSettingsPath(path, MAX_PATH + 16);
        IniPath = path;
        DeleteFileW(IniPath.c_str());
        SetBootOptions(L" NOEXECUTE=OPTIN  TESTSIGNING");
        std::wstring error;
        ASSERT_TRUE(InstallTestFileSystem(&error)) << error;
        Manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(Manager, nullptr);
        DeleteLeftover();
    }
    void TearDown() override
    {
        if (Service) {
            SERVICE_STATUS status{};
            ControlService(Service, SERVICE_CONTROL_STOP, &status);
            WaitForState(SERVICE_STOPPED, 10000);
        }
        if (Process) {
            if (WaitForSingleObject(Process, WaitMs) == WAIT_TIMEOUT)
                TerminateProcess(Process, 99);
            CloseHandle(Process);
        }
        if (Service) {
            DeleteService(Service);
            CloseServiceHandle(Service);
        }
        if (Manager)
            CloseServiceHandle(Manager);
        RemoveTestDrivers();
        SetBootOptions(nullptr);
        DeleteFileW(IniPath.c_str());
    }
    void DeleteLeftover()
    {
        if (SC_HANDLE old = OpenServiceW(Manager, TestServiceName, SERVICE_ALL_ACCESS)) {
            SERVICE_STATUS status{};
            ControlService(old, SERVICE_CONTROL_STOP, &status);
            DeleteService(old);
            CloseServiceHandle(old);
        }
    }
    // Registers the program as the dialog would, and starts it. Returns its process id.
    DWORD StartProgramService(const wchar_t* program, const wchar_t* arguments = TestVolumeSwitch)
    {
        std::wstring binaryPath = L"\"" + BesideMe(program) + L"\" " + arguments;
        Service = CreateServiceW(Manager, TestServiceName, TestServiceName, SERVICE_ALL_ACCESS,
                                 SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_DEMAND_START,
                                 SERVICE_ERROR_IGNORE, binaryPath.c_str(), nullptr, nullptr, nullptr, nullptr,
                                 nullptr);
        EXPECT_NE(Service, nullptr) << GetLastError();
        if (!Service)
            return 0;
        EXPECT_TRUE(StartServiceW(Service, 0, nullptr)) << GetLastError();
        SERVICE_STATUS_PROCESS status = WaitForState(SERVICE_RUNNING, WaitMs);
        EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
        Process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, status.dwProcessId);
        EXPECT_NE(Process, nullptr);
        return status.dwProcessId;
    }
    SERVICE_STATUS_PROCESS QueryStatus()
    {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        QueryServiceStatusEx(Service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                             &needed);
        return status;
    }
    // Waits for the service manager to report `state`; the last status seen.
    SERVICE_STATUS_PROCESS WaitForState(DWORD state, DWORD timeoutMs)
    {
        SERVICE_STATUS_PROCESS status = {};
        WaitUntil(
            [&] {
                status = QueryStatus();
                return status.dwCurrentState == state;
            },
            timeoutMs);
        return status;
    }
    // Asks the service to stop; the state the handler reported.
    DWORD Stop()
    {
        SERVICE_STATUS status{};
        EXPECT_TRUE(ControlService(Service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
        return status.dwCurrentState;
    }
    std::string ReadIni() { return ReadFileBytes(IniPath); }

    std::wstring IniPath;
    SC_HANDLE Manager = nullptr;
    SC_HANDLE Service = nullptr;
    HANDLE Process = nullptr;
};

TEST_F(ServiceRunTest, StartedByTheServiceManagerItRunsAndAStopClosesItLikeItsCloseButton)
{
    // Wine has no "Winlogon" desktop: the window stays on the desktop the service got.
    DWORD processId = StartProgramService(L"Vantrel.exe", L"/attach:\\Device\\VantTestFs /winlogon");
    ASSERT_NE(processId, 0u);
    HWND window = WaitForMainWindow(processId, WaitMs);
    ASSERT_NE(window, nullptr);
    // The title is the last step of the window's creation.
    EXPECT_TRUE(WaitForTitle(window, ServiceTitle)) << WindowText(window);
    EXPECT_TRUE(IsServiceRunning(L"Vant"));
    EXPECT_EQ(QueryStatus().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

    EXPECT_EQ(Stop(), static_cast<DWORD>(SERVICE_STOP_PENDING));
    SERVICE_STATUS_PROCESS status = WaitForState(SERVICE_STOPPED, WaitMs);
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(status.dwWin32ExitCode, 0u);
    EXPECT_EQ(WaitForSingleObject(Process, WaitMs), WAIT_OBJECT_0);
    DWORD exitCode = 99;
    GetExitCodeProcess(Process, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    // The close steps stored the placement (a shown window's show command is
    // SW_SHOWNORMAL; the default is 5) and the driver went with the run.
    std::string ini = ReadIni();
    EXPECT_NE(ini.find("\r\nShowMode=1\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\r\nFirstRun=false\r\n"), std::string::npos) << ini;
    EXPECT_FALSE(VantKeyExists());
}

TEST_F(ServiceRunTest, AStopEndsABoxOverTheMainWindowAndThenClosesIt)
{
    // Wine's C: is a host folder that no driver can attach to: the window's creation
    // shows the attach error, owned by the main window, which is disabled meanwhile.
    DWORD processId = StartProgramService(L"Vantrel.exe", L"/attach:C:");
    ASSERT_NE(processId, 0u);
    HWND box = WaitForProcessDialog(processId, L"Error", WaitMs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box).rfind(L"Cannot attach to device", 0), 0u);
    HWND window = WaitForMainWindow(processId, 0);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowEnabled(window));

    EXPECT_EQ(Stop(), static_cast<DWORD>(SERVICE_STOP_PENDING));
    SERVICE_STATUS_PROCESS status = WaitForState(SERVICE_STOPPED, WaitMs);
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(status.dwWin32ExitCode, 0u);
    EXPECT_EQ(WaitForSingleObject(Process, WaitMs), WAIT_OBJECT_0);
    // The window ran to its end and closed through its close steps.
    EXPECT_NE(ReadIni().find("\r\nShowMode=1\r\n"), std::string::npos);
    EXPECT_FALSE(VantKeyExists());
}

// A folder where the driver's file belongs makes the installation fail.
class FailedServiceRunTest : public ServiceRunTest {
protected:
    void SetUp() override
    {
        ServiceRunTest::SetUp();
        ASSERT_TRUE(CreateDirectoryW(DriverFilePath().c_str(), nullptr));
    }
    void TearDown() override
    {
        ServiceRunTest::TearDown();
        RemoveDirectoryW(DriverFilePath().c_str());
    }
};

TEST_F(FailedServiceRunTest, AStopEndsTheQuestionAndTheServiceReportsTheInstallationError)
{
    DWORD processId = StartProgramService(L"Vantrel.exe");
    ASSERT_NE(processId, 0u);
    HWND box = WaitForProcessDialog(processId, L"Question", WaitMs);
    ASSERT_NE(box, nullptr);
    std::wstring question = MessageBoxText(box);

    EXPECT_EQ(Stop(), static_cast<DWORD>(SERVICE_STOP_PENDING));
    SERVICE_STATUS_PROCESS status = WaitForState(SERVICE_STOPPED, WaitMs);
    ASSERT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_NE(status.dwWin32ExitCode, 0u);
    wchar_t* errorText = GetErrorText(status.dwWin32ExitCode);
    EXPECT_EQ(question, L"Cannot install the filter driver\n" + std::wstring(errorText) + L"\nContinue anyway ?");
    HeapRelease(errorText);
    EXPECT_EQ(WaitForSingleObject(Process, WaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(ReadIni(), "<missing>");  // no main window ran
}

class GatedServiceRunTest : public ServiceRunTest {
protected:
    void SetUp() override
    {
        Reached = CreateEventW(nullptr, TRUE, FALSE, InstallReachedEventName);
        Gate = CreateEventW(nullptr, TRUE, FALSE, InstallGateEventName);
        ServiceRunTest::SetUp();
    }
    void TearDown() override
    {
        SetEvent(Gate);
        ServiceRunTest::TearDown();
        CloseHandle(Reached);
        CloseHandle(Gate);
    }
    HANDLE Reached = nullptr;
    HANDLE Gate = nullptr;
};

TEST_F(GatedServiceRunTest, AStopDuringTheInstallationEndsTheRunOnceTheWorkerIsDone)
{
    DWORD processId = StartProgramService(L"VantrelGated.exe");
    ASSERT_NE(processId, 0u);
    ASSERT_NE(WaitForProcessDialog(processId, L"Installing Vant filter driver ...", WaitMs), nullptr);
    ASSERT_EQ(WaitForSingleObject(Reached, WaitMs), WAIT_OBJECT_0);

    EXPECT_EQ(Stop(), static_cast<DWORD>(SERVICE_STOP_PENDING));
    // While the worker waits, the box waits for it: the capture interface it uses
    // belongs to the run. The handler's answer came after the stop was marked.
    EXPECT_EQ(QueryStatus().dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
    EXPECT_NE(WaitForProcessDialog(processId, L"Installing Vant filter driver ...", 0), nullptr);

    SetEvent(Gate);
    // A main window made after the stop would keep the service pending for ever.
    SERVICE_STATUS_PROCESS status = WaitForState(SERVICE_STOPPED, WaitMs);
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(status.dwWin32ExitCode, 0u);
    EXPECT_EQ(WaitForSingleObject(Process, WaitMs), WAIT_OBJECT_0);
    // The driver installed meanwhile was removed again.
    EXPECT_FALSE(VantKeyExists());
}

}  // namespace
