// The main window's tool commands: the dialogs they open, attaching by name, the
// driver choice's restart, and starting the file-testing tool.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/heap.h"
#include "base/window_messages.h"
#include "config/settings.h"
#include "config/startup_state.h"
#include "log/filter_settings.h"
#include "log/process_list.h"
#include "res/resource.h"
#include "support/dialog_finder.h"
#include "support/wait.h"
#include "ui/main_window/main_window_data.h"
#include "ui/main_window_fixture.h"
#include "ui/toolkit/message_box.h"

namespace {

constexpr uint32_t AllFeatures = 0x7F;
constexpr DWORD TimeoutMs = WaitLimitMs;

std::wstring SettingsPath()
{
    wchar_t path[MAX_PATH + 16];
    GetSettingsPath(path, MAX_PATH + 16);
    return path;
}

std::wstring OwnFolder()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.rfind(L'\\') + 1);
}

std::wstring SystemFolder()
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system) + L"\\";
}

std::wstring TargetOf(const wchar_t* drive)
{
    wchar_t target[MAX_PATH] = L"";
    QueryDosDeviceW(drive, target, MAX_PATH);
    return target;
}

bool WaitGone(HWND window)
{
    return WaitUntil([window] { return !IsWindow(window); });
}

class ToolCommands : public testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        SavedAvailable = AvailableDrivers;
        RestartRequested = false;
        DeleteFileW(SettingsPath().c_str());
    }
    void TearDown() override
    {
        delete Run;
        delete Capture;
        AvailableDrivers = SavedAvailable;
        RestartRequested = false;
        Settings.FilterType = 1;
        DeleteFileW(SettingsPath().c_str());
    }
    void Start(uint32_t features)
    {
        Capture = new TScriptedCapture(features);
        Run = new TMainWindowRun(Capture);
        ASSERT_NE(Run->Window(), nullptr);
    }
    HWND Open(UINT command, const wchar_t* caption)
    {
        PostMessageW(Run->Window(), WM_COMMAND, command, 0);
        return WaitForThreadDialog(Run->ThreadId(), caption, TimeoutMs);
    }
    TMainWindowData* Data() { return GetMainWindowData(Run->Window()); }

    TScriptedCapture* Capture = nullptr;
    TMainWindowRun* Run = nullptr;
    uint32_t SavedAvailable = 0;
};

TEST_F(ToolCommands, EachOpensItsDialogOverTheWindow)
{
    struct TCase {
        UINT Command;
        const wchar_t* Caption;
    };
    const TCase cases[] = {
        {IDM_ABOUT, L"About Vantrel"},
        {IDM_COMMAND_LINE, L"Vantrel command line switches"},
        {IDM_ATTACH_BY_NAME, L"Attach to a device by name"},
        {IDM_CHOOSE_DRIVER, L"Choose driver"},
        {IDM_MANUAL_CRASH, L"Configure manual system crash"},
    };
    Start(AllFeatures);
    for (const TCase& c : cases) {
        HWND dialog = Open(c.Command, c.Caption);
        ASSERT_NE(dialog, nullptr) << c.Command;
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), Run->Window()) << c.Command;
        EXPECT_NE(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0), 0) << c.Command;
        EXPECT_NE(SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0), 0) << c.Command;
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(WaitGone(dialog)) << c.Command;
    }
    // Cancelling any of them leaves the window running.
    Run->Sync();
    EXPECT_TRUE(IsWindow(Run->Window()));
    EXPECT_EQ(Capture->Calls(), std::vector<std::wstring>{L"Connect"});
}

TEST_F(ToolCommands, AttachByNameAttachesToTheEnteredName)
{
    struct TCase {
        const wchar_t* Entered;
        std::wstring Call;
    };
    // A bare drive letter, as the help text's "/attach:C", names the drive.
    const TCase cases[] = {
        {L"C:", L"Attach|C:|" + TargetOf(L"C:")},
        {L"c", L"Attach|c:|" + TargetOf(L"C:")},
        {L"\\Device\\NamedPipe", L"Attach||\\Device\\NamedPipe"},
    };
    Start(AllFeatures);
    for (const TCase& c : cases) {
        HWND dialog = Open(IDM_ATTACH_BY_NAME, L"Attach to a device by name");
        ASSERT_NE(dialog, nullptr);
        SetWindowTextW(GetDlgItem(dialog, IDC_ATTACH_NAME), c.Entered);
        ClickButton(dialog, IDOK);
        ASSERT_TRUE(WaitGone(dialog));
        Run->Sync();
        EXPECT_EQ(Capture->Calls().back(), c.Call) << c.Entered;
    }
}

TEST_F(ToolCommands, AttachByNameNeedsTheFeature)
{
    Start(AllFeatures & ~FeatureAttachByName);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_ATTACH_BY_NAME, 0);
    EXPECT_EQ(Run->AnswerMessageBox(IDOK), L"Currently loaded driver does not support this feature");
    Run->Sync();
    EXPECT_EQ(Capture->Calls(), std::vector<std::wstring>{L"Connect"});
}

TEST_F(ToolCommands, AttachSwitchWithABareDriveLetter)
{
    wchar_t program[] = L"Vantrel.exe";
    wchar_t bare[] = L"/attach:C";
    wchar_t* arguments[] = {program, bare};
    ArgList = arguments;
    ArgCount = 2;
    Start(AllFeatures);
    ArgList = nullptr;
    ArgCount = 0;
    std::vector<std::wstring> calls = Capture->Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1], L"Attach|C:|" + TargetOf(L"C:"));
}

TEST_F(ToolCommands, DriverChangeWithYesClosesTheWindowWithNoKeepsIt)
{
    for (int answer : {IDNO, IDYES}) {
        AvailableDrivers = 0x7;
        Settings.FilterType = 1;
        RestartRequested = false;
        Start(AllFeatures);
        HWND dialog = Open(IDM_CHOOSE_DRIVER, L"Choose driver");
        ASSERT_NE(dialog, nullptr);
        ClickButton(dialog, IDC_DRIVER_MINIFILTER);
        ClickButton(dialog, IDOK);
        // The question comes over the dialog, which is still open.
        HWND question = WaitForThreadDialog(Run->ThreadId(), L"Question", TimeoutMs);
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(MessageBoxText(question),
                  L"To apply changes, Vantrel applicaton needs to be restarted. Do you want to restart Vantrel ?");
        ClickButton(question, answer);
        ASSERT_TRUE(WaitGone(dialog));
        EXPECT_EQ(Settings.FilterType, 2) << answer;
        if (answer == IDYES) {
            // The close steps run, and the window's thread leaves its message loop.
            EXPECT_TRUE(WaitGone(Run->Window()));
            EXPECT_TRUE(RestartRequested);
        } else {
            Run->Sync();
            EXPECT_TRUE(IsWindow(Run->Window()));
            EXPECT_FALSE(RestartRequested);
        }
        delete Run;
        delete Capture;
        Run = nullptr;
        Capture = nullptr;
    }
}

// ---- The file-testing tool ----------------------------------------------------------

// A window of the user-interface thread standing in for the processes window: it
// records the messages the run command sends it.
struct TProcessesStandIn {
    HWND Window = nullptr;
    std::vector<std::pair<UINT, LPARAM>> Received;  // (message, lParam) of 0x1403 and 0x1404
    std::vector<WPARAM> IncludeFlags;
    HANDLE Logged = nullptr;  // signalled on 0x1404
};

TProcessesStandIn* StandIn = nullptr;

LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (StandIn && (message == WMU_PROCESSES_CHANGED || message == WMU_SET_PROCESS_LOGGING)) {
        StandIn->Received.push_back({message, lParam});
        StandIn->IncludeFlags.push_back(wParam);
        if (message == WMU_SET_PROCESS_LOGGING)
            SetEvent(StandIn->Logged);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class FileTestingTool : public ToolCommands {
protected:
    void SetUp() override
    {
        ToolCommands::SetUp();
        Beside = OwnFolder() + L"Korbinex.exe";
        DeleteFileW(Beside.c_str());
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        Elsewhere = std::wstring(temp) + L"vantrel-korbinex\\";
        CreateDirectoryW(Elsewhere.c_str(), nullptr);
        GetCurrentDirectoryW(MAX_PATH, SavedDirectory);
        SavedLogNew = FilterSettings.LogNewProcesses;
        Start(AllFeatures);  // the driver reports processes: no timer refreshes the table
    }
    void TearDown() override
    {
        if (Tool) {
            TerminateProcess(Tool, 0);
            WaitForSingleObject(Tool, TimeoutMs);
            CloseHandle(Tool);
        }
        if (StandIn) {
            Run->OnUi([this] {
                Data()->ProcessesWnd = nullptr;
                DestroyWindow(StandIn->Window);
            });
            CloseHandle(StandIn->Logged);
            delete StandIn;
            StandIn = nullptr;
        }
        SetCurrentDirectoryW(SavedDirectory);
        SetEnvironmentVariableW(L"PATH", SavedPath.empty() ? nullptr : SavedPath.c_str());
        DeleteFileW(Beside.c_str());
        DeleteFileW((Elsewhere + L"Korbinex.exe").c_str());
        RemoveDirectoryW(Elsewhere.c_str());
        FilterSettings.LogNewProcesses = SavedLogNew;
        Settings.AskBeforeDiscarding = 0;
        ProcessList.Lock(true);
        ProcessList.SetLoggingOfAll(true);
        ProcessList.Unlock();
        ToolCommands::TearDown();
    }
    static void Plant(const std::wstring& path, bool runnable)
    {
        if (runnable) {
            ASSERT_TRUE(CopyFileW((SystemFolder() + L"notepad.exe").c_str(), path.c_str(), FALSE));
            return;
        }
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, "not a program", 13, &written, nullptr);
        CloseHandle(file);
    }
    // Three rows in the list, shown.
    void FillRows()
    {
        for (uint32_t i = 1; i <= 3; ++i)
            InjectEntry(NewBareEntry(i, L"C:\\file.txt"));
        Run->Fill();
        ASSERT_EQ(RowCount(Run->List()), 3);
    }
    // The logging flag of every process the table holds, with the new-process switch.
    static std::vector<std::pair<uint64_t, uint32_t>> Flags()
    {
        std::vector<std::pair<uint64_t, uint32_t>> flags;
        ProcessList.Lock(true);
        for (TProcessEntry* entry = ProcessList.First(); entry; entry = ProcessList.Next())
            flags.push_back({entry->Pid, entry->ProcessFlags & ProcessLogged});
        ProcessList.Unlock();
        flags.push_back({~0ull, FilterSettings.LogNewProcesses});
        return flags;
    }
    void InstallStandIn()
    {
        StandIn = new TProcessesStandIn;
        StandIn->Logged = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Run->OnUi([this] {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = StandInProc;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = L"VantrelProcessesStandIn";
            RegisterClassW(&windowClass);
            StandIn->Window = CreateWindowExW(0, L"VantrelProcessesStandIn", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                              nullptr, GetModuleHandleW(nullptr), nullptr);
            Data()->ProcessesWnd = StandIn->Window;
        });
        ASSERT_NE(StandIn->Window, nullptr);
    }

    std::wstring Beside;
    std::wstring Elsewhere;
    std::wstring SavedPath;
    wchar_t SavedDirectory[MAX_PATH] = L"";
    uint32_t SavedLogNew = 1;
    HANDLE Tool = nullptr;
};

TEST_F(FileTestingTool, IsNotTakenFromTheCurrentFolderOrThePath)
{
    Plant(Elsewhere + L"Korbinex.exe", true);
    ASSERT_TRUE(SetCurrentDirectoryW(Elsewhere.c_str()));
    wchar_t path[32768] = L"";
    GetEnvironmentVariableW(L"PATH", path, 32768);
    SavedPath = path;
    SetEnvironmentVariableW(L"PATH", (Elsewhere + L";" + SavedPath).c_str());
    // SearchPathW, as the system's search order, would find the planted one.
    wchar_t found[MAX_PATH] = L"";
    ASSERT_NE(SearchPathW(nullptr, L"Korbinex.exe", nullptr, MAX_PATH, found, nullptr), 0u);
    FillRows();
    std::vector<std::pair<uint64_t, uint32_t>> before = Flags();

    PostMessageW(Run->Window(), WM_COMMAND, IDM_RUN_KORBINEX, 0);
    EXPECT_EQ(Run->AnswerMessageBox(IDOK), L"Korbinex.exe was found neither in Vantrel's own folder\n" + OwnFolder() +
                                               L"\nnor in the system folder\n" + SystemFolder() +
                                               L"\nIf you don't have it, see Help/About.");
    Run->Sync();
    EXPECT_EQ(RowCount(Run->List()), 3);
    EXPECT_EQ(Flags(), before);
}

TEST_F(FileTestingTool, AFailedStartLeavesRowsAndProcessFlags)
{
    Plant(Beside, false);
    // What the system says when that file is started.
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_FALSE(CreateProcessW(Beside.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                                &startup, &process));
    wchar_t* reason = GetErrorText(GetLastError());
    std::wstring expected = L"Error spawning Korbinex.exe\n(" + std::wstring(reason) + L")";
    HeapRelease(reason);
    // Some processes logged, some not, and new ones not logged: none of it may change.
    FilterSettings.LogNewProcesses = 0;
    ProcessList.Lock(true);
    ProcessList.SetLoggingOfAll(true);
    if (TProcessEntry* own = ProcessList.Get(GetCurrentProcessId()))
        own->ProcessFlags &= ~ProcessLogged;
    ProcessList.Unlock();
    FillRows();
    std::vector<std::pair<uint64_t, uint32_t>> before = Flags();
    ASSERT_GE(before.size(), 3u);

    PostMessageW(Run->Window(), WM_COMMAND, IDM_RUN_KORBINEX, 0);
    EXPECT_EQ(Run->AnswerMessageBox(IDOK), expected);
    Run->Sync();
    EXPECT_EQ(RowCount(Run->List()), 3);
    EXPECT_EQ(Data()->NextNumber, 4u);
    EXPECT_EQ(Flags(), before);
}

TEST_F(FileTestingTool, ASuccessfulStartLogsOnlyTheNewProcess)
{
    Plant(Beside, true);
    FillRows();
    InstallStandIn();
    PostMessageW(Run->Window(), WM_COMMAND, IDM_RUN_KORBINEX, 0);
    ASSERT_EQ(WaitForSingleObject(StandIn->Logged, TimeoutMs), WAIT_OBJECT_0);
    Run->Sync();
    // The table changed, then the new process's row is to be checked.
    ASSERT_EQ(StandIn->Received.size(), 2u);
    EXPECT_EQ(StandIn->Received[0].first, WMU_PROCESSES_CHANGED);
    EXPECT_EQ(StandIn->Received[1].first, WMU_SET_PROCESS_LOGGING);
    EXPECT_EQ(StandIn->IncludeFlags[1], 1u);
    DWORD pid = static_cast<DWORD>(StandIn->Received[1].second);
    Tool = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    ASSERT_NE(Tool, nullptr);
    wchar_t image[MAX_PATH] = L"";
    DWORD length = MAX_PATH;
    QueryFullProcessImageNameW(Tool, 0, image, &length);
    EXPECT_EQ(lstrcmpiW(image, Beside.c_str()), 0) << image;

    EXPECT_EQ(RowCount(Run->List()), 0);
    EXPECT_EQ(Data()->NextNumber, 1u);
    EXPECT_EQ(FilterSettings.LogNewProcesses, 1u);
    std::vector<std::pair<uint64_t, uint32_t>> flags = Flags();
    size_t logged = 0;
    for (size_t i = 0; i + 1 < flags.size(); ++i)
        if (flags[i].second) {
            ++logged;
            EXPECT_EQ(flags[i].first, pid);
        }
    EXPECT_EQ(logged, 1u);
}

// The tool's run clears the display: rows never saved are put to the user first, and
// Cancel starts nothing; No starts the tool over an emptied display.
TEST_F(FileTestingTool, RowsNotSavedAreAskedForBeforeTheDisplayIsCleared)
{
    Plant(Beside, true);
    FillRows();
    std::vector<std::pair<uint64_t, uint32_t>> before = Flags();
    Settings.AskBeforeDiscarding = 1;

    PostMessageW(Run->Window(), WM_COMMAND, IDM_RUN_KORBINEX, 0);
    EXPECT_EQ(Run->AnswerMessageBox(IDCANCEL), L"Save the 3 rows of the log first?");
    Run->Sync();
    EXPECT_EQ(RowCount(Run->List()), 3);
    EXPECT_EQ(Flags(), before);

    InstallStandIn();
    PostMessageW(Run->Window(), WM_COMMAND, IDM_RUN_KORBINEX, 0);
    EXPECT_EQ(Run->AnswerMessageBox(IDNO), L"Save the 3 rows of the log first?");
    Settings.AskBeforeDiscarding = 0;
    ASSERT_EQ(WaitForSingleObject(StandIn->Logged, TimeoutMs), WAIT_OBJECT_0);
    Run->Sync();
    ASSERT_EQ(StandIn->Received.size(), 2u);
    Tool = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(StandIn->Received[1].second));
    EXPECT_EQ(RowCount(Run->List()), 0);
}

TEST_F(FileTestingTool, WithoutTheProcessesWindowTheTableStillChanges)
{
    Plant(Beside, true);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_RUN_KORBINEX, 0);
    // The command has run once the window has handled what was posted after it.
    Run->Sync();
    DWORD pid = 0;
    ProcessList.Lock(true);
    for (TProcessEntry* entry = ProcessList.First(); entry; entry = ProcessList.Next())
        if ((entry->ProcessFlags & ProcessLogged) && lstrcmpiW(entry->ImagePath, Beside.c_str()) == 0)
            pid = static_cast<DWORD>(entry->Pid);
    ProcessList.Unlock();
    ASSERT_NE(pid, 0u);
    Tool = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    std::vector<std::pair<uint64_t, uint32_t>> flags = Flags();
    for (size_t i = 0; i + 1 < flags.size(); ++i)
        EXPECT_EQ(flags[i].second != 0, flags[i].first == pid) << flags[i].first;
}

}  // namespace
