// The program from end to end under Wine: the variant of Vantrel.exe beside this test
// carries the Wine build of the legacy driver as its resource 125.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <commctrl.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/heap.h"
#include "config/settings.h"
#include "demo_files_protocol.h"
#include "drivers/driver_service.h"
#include "log/log_file_reader.h"
#include "minifilter/standin_prefix.h"
#include "res/resource.h"
#include "support/app_data_redirect.h"
#include "support/boot_options.h"
#include "support/dialog_finder.h"
#include "support/driver_install.h"
#include "support/file_bytes.h"
#include "support/wait.h"
#include "ui/toolkit/message_box.h"

namespace {

constexpr DWORD StartTimeoutMs = 30000;

std::wstring ProgramPath()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.rfind(L'\\') + 1) + L"Vantrel.exe";
}

std::wstring DriverFilePath()
{
    wchar_t path[MAX_PATH];
    GetInstalledDriverPath(L"Vant", path, MAX_PATH);
    return path;
}

// The access list of the instance mutex: exactly administrators and the system, allowed.
std::wstring InstanceMutexAccess()
{
    HANDLE mutex = OpenMutexW(READ_CONTROL, FALSE, L"Global\\VantrelGUIInstance");
    if (!mutex)
        return L"<cannot open: " + std::to_wstring(GetLastError()) + L">";
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor);
    CloseHandle(mutex);
    if (error != 0 || !dacl)
        return L"<no access list: " + std::to_wstring(error) + L">";
    std::wstring text;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)))
            continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            text += L"(not an allow entry)";
            continue;
        }
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        PSID sid = &ace->SidStart;
        bool all = (ace->Mask & MUTEX_ALL_ACCESS) == MUTEX_ALL_ACCESS || (ace->Mask & GENERIC_ALL);
        text += IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ? L"(administrators"
                : IsWellKnownSid(sid, WinLocalSystemSid)         ? L"(system"
                                                                 : L"(someone else";
        text += all ? L")" : L" with less)";
    }
    LocalFree(descriptor);
    return text;
}

bool ServiceKeyExists()
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\Vant", 0, KEY_READ, &key) != 0)
        return false;
    RegCloseKey(key);
    return true;
}

class ProgramTest : public testing::Test {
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
        // The test file system stands in for the system's: it also makes the
        // \FileSystem\Filters directory that a fresh prefix lacks and the driver needs.
        std::wstring error;
        ASSERT_TRUE(InstallTestFileSystem(&error)) << error;
    }
    void TearDown() override
    {
        if (Process.hProcess) {
            if (WaitForSingleObject(Process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(Process.hProcess, 99);
            CloseHandle(Process.hProcess);
            CloseHandle(Process.hThread);
        }
        // The program deletes the service key; the loaded driver stays until stopped.
        RemoveTestDrivers();
        SetBootOptions(nullptr);
        DeleteFileW(IniPath.c_str());
    }
    PROCESS_INFORMATION Start(const wchar_t* arguments = L"", const wchar_t* currentDirectory = nullptr)
    {
        std::wstring commandLine = L"\"" + ProgramPath() + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        EXPECT_TRUE(CreateProcessW(ProgramPath().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   currentDirectory, &startup, &process));
        return process;
    }
    static DWORD WaitForExit(const PROCESS_INFORMATION& process, DWORD timeoutMs = StartTimeoutMs)
    {
        if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0)
            return 0xDEADBEEF;
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        return code;
    }
    std::string ReadIni() { return ReadFileBytes(IniPath); }
    std::wstring IniPath;
    PROCESS_INFORMATION Process{};
};

TEST_F(ProgramTest, InstallsRunsAndUninstallsItsDriver)
{
    Process = Start();
    // Dialog 107 shows while the worker installs the driver from resource 125.
    HWND progress = WaitForProcessDialog(Process.dwProcessId, L"Installing Vant filter driver ...", StartTimeoutMs);
    EXPECT_NE(progress, nullptr);
    HWND window = WaitForMainWindow(Process.dwProcessId, StartTimeoutMs);
    ASSERT_NE(window, nullptr);
    // Nobody but administrators and the system may open the instance mutex.
    EXPECT_EQ(InstanceMutexAccess(), L"(administrators)(system)");
    EXPECT_TRUE(IsServiceRunning(L"Vant"));
    EXPECT_TRUE(ServiceKeyExists());
    EXPECT_NE(GetFileAttributesW(DriverFilePath().c_str()), INVALID_FILE_ATTRIBUTES);

    // A second start brings the first to the front and ends with 0.
    PROCESS_INFORMATION second = Start(L"/attach:C:");
    EXPECT_EQ(WaitForExit(second), 0u);
    CloseHandle(second.hProcess);
    CloseHandle(second.hThread);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(GetForegroundWindow(), window);

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(Process), 0u);
    EXPECT_FALSE(ServiceKeyExists());
    std::string ini = ReadIni();
    EXPECT_NE(ini.find("[Options]\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\r\nFirstRun=false\r\n"), std::string::npos);
    // A first start's "FilterType" of 0 means the legacy driver and is kept as it was.
    EXPECT_NE(ini.find("\r\nFilterType=0\r\n"), std::string::npos);
    EXPECT_NE(ini.find("[ColumnWidths]\r\n"), std::string::npos);
}

TEST_F(ProgramTest, SigningDialogCanEndTheProgram)
{
    SetBootOptions(nullptr);
    Process = Start();
    HWND dialog = WaitForProcessDialog(Process.dwProcessId, L"Unsigned drivers are not allowed", StartTimeoutMs);
    ASSERT_NE(dialog, nullptr);
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(WaitForExit(Process), 0u);
    EXPECT_FALSE(ServiceExists(L"Vant"));
    EXPECT_EQ(ReadIni(), "<missing>");
}

// An instance whose window is not on this desktop (another session, a service) holds
// the mutex: a second start says so instead of ending without a word.
TEST_F(ProgramTest, AnInstanceElsewhereIsReported)
{
    HANDLE elsewhere = CreateMutexW(nullptr, FALSE, L"Global\\VantrelGUIInstance");
    ASSERT_NE(elsewhere, nullptr);
    Process = Start();
    HWND box = WaitForProcessDialog(Process.dwProcessId, L"Warning", StartTimeoutMs);
    ASSERT_NE(box, nullptr) << "the second start ended without a word";
    EXPECT_EQ(MessageBoxText(box),
              L"Another instance of Vantrel is running, but its window is not on this desktop: it runs in another "
              L"session or as a service, or it is still starting.\nOnly one instance can run at a time.");
    ClickButton(box, IDOK);
    EXPECT_EQ(WaitForExit(Process), 0u);
    CloseHandle(elsewhere);
    EXPECT_FALSE(ServiceExists(L"Vant"));
    EXPECT_EQ(ReadIni(), "<missing>");
}

// Without the application-data folder the elevated program must not take its settings
// from the current directory (a downloads folder, say): it runs with defaults and says so.
TEST_F(ProgramTest, WithoutTheApplicationDataFolderItRunsWithDefaultsAndSaysSo)
{
    wchar_t temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    std::wstring folder = std::wstring(temporary) + L"vantrel_program_cwd";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring planted = folder + L"\\Vantrel.ini";
    const std::string content = "[Options]\r\nFilterType=2\r\nAutoScroll=1\r\n";
    ASSERT_TRUE(WriteFileBytes(planted, content));
    {
        TAppDataRedirect redirect(L"Q:\\no such drive\\Application Data");
        ASSERT_TRUE(redirect.Active());
        Process = Start(L"", folder.c_str());
        HWND box = WaitForProcessDialog(Process.dwProcessId, L"Warning", StartTimeoutMs);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(MessageBoxText(box), L"The application data folder could not be found.\nVantrel runs with default "
                                       L"settings and will not save them.");
        ClickButton(box, IDOK);
        // The planted "FilterType=2" would have asked for the minifilter; the default is the legacy driver.
        EXPECT_NE(WaitForProcessDialog(Process.dwProcessId, L"Installing Vant filter driver ...", StartTimeoutMs),
                  nullptr);
        HWND window = WaitForMainWindow(Process.dwProcessId, StartTimeoutMs);
        ASSERT_NE(window, nullptr);
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(WaitForExit(Process), 0u);
    }
    EXPECT_EQ(ReadFileBytes(planted), content);
    EXPECT_EQ(ReadIni(), "<missing>");  // nor in the real folder, which it could not find
    DeleteFileW(planted.c_str());
    RemoveDirectoryW(folder.c_str());
}

// The system's own text for an error code, without its line break.
std::wstring SystemText(DWORD code)
{
    wchar_t text[512] = L"";
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  512, nullptr);
    std::wstring result(text, length);
    while (!result.empty() && (result.back() == L'\r' || result.back() == L'\n'))
        result.pop_back();
    return result;
}

// ---- An unattended capture ---------------------------------------------------------

// One command to the test file system's demo: a request on a named file of its volume.
TESTFS_RESULT SendDemo(uint32_t code, uint64_t file = 0, const wchar_t* path = nullptr, int64_t offset = 0,
                       uint32_t length = 0)
{
    TESTFS_DEMO_COMMAND command = {};
    command.Command = code;
    command.File = file;
    command.Offset = offset;
    command.Length = length;
    command.Size = 0x2000;
    if (code == TESTFS_DEMO_QUERY)
        command.Class = 5;  // FileStandardInformation
    if (path)
        wcsncpy(reinterpret_cast<wchar_t*>(command.Path), path, TESTFS_DEMO_MAX_PATH - 1);
    TESTFS_RESULT result = {};
    HANDLE control = CreateFileW(L"\\\\.\\VantTestFsControl", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 0, nullptr);
    DWORD bytes = 0;
    if (!DeviceIoControl(control, TESTFS_IOCTL_SEND, &command, sizeof(command), &result, sizeof(result), &bytes,
                         nullptr))
        result.Status = 0xFFFFFFFF;
    CloseHandle(control);
    return result;
}

// A CSV file as a spreadsheet program reads it: records end with CR LF outside quotes,
// fields are split at commas outside quotes, a quoted field's "" is one quote. False
// when the text breaks those rules (a bare CR or LF, a quote inside an unquoted field,
// an unterminated quote).
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& records)
{
    records.clear();
    std::vector<std::string> record;
    std::string field;
    bool quoted = false, wasQuoted = false;
    for (size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        if (quoted) {
            if (c != '"')
                field += c;
            else if (at + 1 < text.size() && text[at + 1] == '"')
                field += text[++at];
            else
                quoted = false;
            continue;
        }
        if (c == '"') {
            if (!field.empty() || wasQuoted)
                return false;
            quoted = wasQuoted = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
            wasQuoted = false;
        } else if (c == '\r') {
            if (at + 1 >= text.size() || text[at + 1] != '\n')
                return false;
            ++at;
            record.push_back(field);
            records.push_back(record);
            record.clear();
            field.clear();
            wasQuoted = false;
        } else if (c == '\n' || wasQuoted) {
            return false;
        } else {
            field += c;
        }
    }
    return !quoted && record.empty() && field.empty();
}

// The program attached to the demo volume with "/runtime:5" and "/saveas:...csv": it
// captures the requests made on a named file of the volume, closes itself after five
// seconds with exit code 0, removes its driver, and leaves a CSV file with a line for
// every row it held.
TEST_F(ProgramTest, AnUnattendedCaptureSavesItsRowsAsCsvAndEndsByItself)
{
    // The demo volume gets its drive letter before the program asks for it.
    wchar_t drive[] = L"T";
    ASSERT_EQ(SendDemo(TESTFS_DEMO_DRIVE, 0, drive).Status, 0u);
    wchar_t temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    std::wstring folder = std::wstring(temporary) + L"vantrel unattended";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring saved = folder + L"\\x.csv";
    DeleteFileW(saved.c_str());
    DeleteFileW((saved + L".error.txt").c_str());

    // The folder's name has a blank: the switch quotes the file name.
    Process = Start((L"/attach:T: /runtime:5 /saveas:\"" + saved + L"\"").c_str());
    HWND window = WaitForMainWindow(Process.dwProcessId, StartTimeoutMs);
    ASSERT_NE(window, nullptr) << "exit code " << WaitForExit(Process, 0);
    // Shown by the message loop, after the creation that attached to the volume.
    WaitUntil([&] { return IsWindowVisible(window) || !IsWindow(window); }, StartTimeoutMs);
    DWORD shownAt = GetTickCount();

    // The requests of a named file's life, each sent once through the volume's stack.
    const wchar_t name[] = L"\\Users\\Demo\\Documents\\Budget, \"final\".txt";
    struct TRequest {
        uint32_t Command;
        int64_t Offset;
        const char* Request;  // as the Request column names it
    };
    const TRequest requests[] = {
        {TESTFS_DEMO_OPEN, 0, "IRP_MJ_CREATE"},          {TESTFS_DEMO_READ, 0, "IRP_MJ_READ"},
        {TESTFS_DEMO_WRITE, 0x2000, "IRP_MJ_WRITE"},     {TESTFS_DEMO_READ, 0x9000, "IRP_MJ_READ"},
        {TESTFS_DEMO_QUERY, 0, "IRP_MJ_QUERY_INFORMATION"}, {TESTFS_DEMO_CLEANUP, 0, "IRP_MJ_CLEANUP"},
        {TESTFS_DEMO_CLOSE, 0, "IRP_MJ_CLOSE"},
    };
    uint64_t file = 0;
    for (const TRequest& r : requests) {
        TESTFS_RESULT result = SendDemo(r.Command, file, r.Command == TESTFS_DEMO_OPEN ? name : nullptr, r.Offset,
                                        0x800);
        EXPECT_NE(result.Status, 0xFFFFFFFFu) << r.Request;
        if (r.Command == TESTFS_DEMO_OPEN)
            file = result.Information;
    }
    ASSERT_NE(file, 0u);

    // The rows the list holds, as last seen before the window went; the save at the
    // close writes what the list holds then.
    LRESULT rowsSeen = -1;
    EXPECT_TRUE(WaitUntil(
        [&] {
            DWORD_PTR count = 0;
            if (SendMessageTimeoutW(FindWindowExW(window, nullptr, L"SysListView32", nullptr), LVM_GETITEMCOUNT, 0, 0,
                                    SMTO_ABORTIFHUNG, 1000, &count) &&
                IsWindow(window))
                rowsSeen = static_cast<LRESULT>(count);
            return !IsWindow(window);
        },
        StartTimeoutMs))
        << "the window closes by itself";
    EXPECT_EQ(WaitForExit(Process), 0u);
    DWORD ranFor = GetTickCount() - shownAt;
    EXPECT_GE(ranFor, 4000u);  // the five seconds run from the window's creation, a moment before it shows
    EXPECT_LT(ranFor, 20000u);
    // The service is deleted (its key is gone; Wine keeps a loaded driver until its host ends).
    EXPECT_FALSE(ServiceKeyExists());
    EXPECT_EQ(GetFileAttributesW((saved + L".error.txt").c_str()), INVALID_FILE_ATTRIBUTES);

    std::string bytes = ReadFileBytes(saved);
    ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF") << bytes.substr(0, 200);
    std::vector<std::vector<std::string>> records;
    ASSERT_TRUE(ParseCsv(bytes.substr(3), records)) << bytes.substr(0, 400);
    // The header: the titles of the visible columns, all nineteen at the defaults.
    const std::vector<std::string> header = {"#",         "Time sent",  "Dur.",       "Process",  "Thread ID",
                                             "DeviceObject", "Type",    "IRP",        "Request",  "IRP Flags",
                                             "TopLvlIrp", "FileObject", "FsContext",  "FsContext2", "FO Flags",
                                             "Sop",       "Path",       "Status",     "More info"};
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0], header);
    for (size_t line = 1; line < records.size(); ++line)
        EXPECT_EQ(records[line].size(), header.size()) << line;
    // One line for every row the program held.
    EXPECT_EQ(static_cast<LRESULT>(records.size() - 1), rowsSeen);
    EXPECT_GE(rowsSeen, static_cast<LRESULT>(std::size(requests)));
    // The file's requests, each once, in the order they were made, under the drive letter.
    std::vector<std::string> named;
    for (size_t line = 1; line < records.size(); ++line)
        if (records[line].size() == header.size() && records[line][16] == "T:\\Users\\Demo\\Documents\\Budget, \"final\".txt")
            named.push_back(records[line][8]);
    std::vector<std::string> expected;
    for (const TRequest& r : requests)
        expected.push_back(r.Request);
    EXPECT_EQ(named, expected);
    DeleteFileW(saved.c_str());
    RemoveDirectoryW(folder.c_str());
}

// "/config:" before capture: the configuration's request filter (no writes), its
// columns (Request and Path) and its display rule (no closes) decide what an
// unattended run captures, shows and saves.
TEST_F(ProgramTest, AConfigurationOnTheCommandLineDecidesWhatAnUnattendedRunCaptures)
{
    wchar_t drive[] = L"T";
    ASSERT_EQ(SendDemo(TESTFS_DEMO_DRIVE, 0, drive).Status, 0u);
    wchar_t temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    std::wstring folder = std::wstring(temporary) + L"vantrel configured";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring configuration = folder + L"\\x.vconfig";
    std::wstring saved = folder + L"\\y.csv";
    DeleteFileW(saved.c_str());
    DeleteFileW((saved + L".error.txt").c_str());
    ASSERT_TRUE(WriteFileBytes(configuration, "Format=1\r\n"
                                              "IrpFilter1=0x1FFFFFEF\r\n"
                                              "Columns=0x10100\r\n"
                                              "Rule=on,exclude,#000000,Request,is,IRP_MJ_CLOSE\r\n"));

    Process = Start((L"/attach:T: /config:\"" + configuration + L"\" /runtime:5 /saveas:\"" + saved + L"\"").c_str());
    HWND window = WaitForMainWindow(Process.dwProcessId, StartTimeoutMs);
    ASSERT_NE(window, nullptr) << "exit code " << WaitForExit(Process, 0);
    WaitUntil([&] { return IsWindowVisible(window) || !IsWindow(window); }, StartTimeoutMs);
    const wchar_t name[] = L"\\Users\\Demo\\configured.txt";
    const uint32_t commands[] = {TESTFS_DEMO_OPEN,  TESTFS_DEMO_READ,    TESTFS_DEMO_WRITE, TESTFS_DEMO_READ,
                                 TESTFS_DEMO_QUERY, TESTFS_DEMO_CLEANUP, TESTFS_DEMO_CLOSE};
    uint64_t file = 0;
    for (uint32_t command : commands) {
        TESTFS_RESULT result = SendDemo(command, file, command == TESTFS_DEMO_OPEN ? name : nullptr, 0, 0x800);
        if (command == TESTFS_DEMO_OPEN)
            file = result.Information;
    }
    ASSERT_NE(file, 0u);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(window); }, StartTimeoutMs)) << "the window closes by itself";
    EXPECT_EQ(WaitForExit(Process), 0u);
    EXPECT_EQ(GetFileAttributesW((saved + L".error.txt").c_str()), INVALID_FILE_ATTRIBUTES);

    std::string bytes = ReadFileBytes(saved);
    ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF") << bytes.substr(0, 200);
    std::vector<std::vector<std::string>> records;
    ASSERT_TRUE(ParseCsv(bytes.substr(3), records));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0], (std::vector<std::string>{"Request", "Path"}));
    std::vector<std::string> named;
    for (size_t line = 1; line < records.size(); ++line)
        if (records[line].size() == 2 && records[line][1] == "T:\\Users\\Demo\\configured.txt")
            named.push_back(records[line][0]);
    EXPECT_EQ(named, (std::vector<std::string>{"IRP_MJ_CREATE", "IRP_MJ_READ", "IRP_MJ_READ",
                                               "IRP_MJ_QUERY_INFORMATION", "IRP_MJ_CLEANUP"}));
    for (const std::wstring& path : {saved, configuration})
        DeleteFileW(path.c_str());
    RemoveDirectoryW(folder.c_str());
}

// A configuration with a line the program cannot read ends an unattended run before
// any driver is installed: the problem file names the line, and nothing is saved.
TEST_F(ProgramTest, ADamagedConfigurationEndsTheRunBeforeCaptureNamingItsLine)
{
    wchar_t temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    std::wstring configuration = std::wstring(temporary) + L"vantrel-damaged.vconfig";
    std::wstring saved = std::wstring(temporary) + L"vantrel-damaged.csv";
    DeleteFileW(saved.c_str());
    DeleteFileW((saved + L".error.txt").c_str());
    ASSERT_TRUE(WriteFileBytes(configuration, "Format=1\r\n"
                                              "IrpFilter1=0x1FFFFFEF\r\n"
                                              "Rule=on,exclude,#000000,Duration,more,slow\r\n"));
    Process = Start((L"/config:" + configuration + L" /runtime:5 /saveas:" + saved).c_str());
    EXPECT_EQ(WaitForExit(Process), static_cast<DWORD>(ERROR_BAD_CONFIGURATION));
    EXPECT_FALSE(ServiceKeyExists());
    EXPECT_EQ(GetFileAttributesW(saved.c_str()), INVALID_FILE_ATTRIBUTES);
    std::string problem = ReadFileBytes(saved + L".error.txt");
    EXPECT_NE(problem.find("line 3 cannot be understood"), std::string::npos) << problem;
    EXPECT_NE(problem.find("Rule=on,exclude,#000000,Duration,more,slow"), std::string::npos) << problem;
    // Nothing of the file was taken, so the settings were not saved either.
    EXPECT_EQ(ReadIni().find("IrpFilter1=536870895"), std::string::npos);
    for (const std::wstring& path : {saved + L".error.txt", configuration})
        DeleteFileW(path.c_str());
}

// A folder where the driver's file belongs makes the installation fail.
class FailedInstallTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(CreateDirectoryW(DriverFilePath().c_str(), nullptr));
    }
    void TearDown() override
    {
        RemoveDirectoryW(DriverFilePath().c_str());
        ProgramTest::TearDown();
    }
    // Answers the installation question; returns the box's text.
    std::wstring Answer(int button)
    {
        HWND box = WaitForProcessDialog(Process.dwProcessId, L"Question", StartTimeoutMs);
        if (!box)
            return L"<no question>";
        std::wstring text = MessageBoxText(box);
        ClickButton(box, button);
        return text;
    }
};

TEST_F(FailedInstallTest, AnsweringNoEndsWithTheInstallationError)
{
    Process = Start();
    std::wstring text = Answer(IDNO);
    // The driver's file cannot be written over a folder: the run ends with that error.
    DWORD code = WaitForExit(Process);
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(text, L"Cannot install the filter driver\n" + SystemText(ERROR_ACCESS_DENIED) + L"\nContinue anyway ?");
    EXPECT_EQ(WaitForMainWindow(Process.dwProcessId, 0), nullptr);
    EXPECT_EQ(ReadIni(), "<missing>");  // settings are saved only after a run of the window
}

TEST_F(FailedInstallTest, AnsweringYesGoesOn)
{
    Process = Start();
    Answer(IDYES);
    // Without its driver the window cannot connect, and says so.
    HWND box = WaitForProcessDialog(Process.dwProcessId, L"Error", StartTimeoutMs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box).rfind(L"Error connecting to the filter driver", 0), 0u);
    ClickButton(box, IDOK);
    HWND window = WaitForMainWindow(Process.dwProcessId, StartTimeoutMs);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(Process), 0u);
    EXPECT_NE(ReadIni().find("FirstRun=false"), std::string::npos);
}

// Choosing another driver and agreeing to restart runs the start-up loop again in the
// same process: the legacy driver goes, the minifilter comes, over the stand-in filter
// manager and library.
class DriverChoiceTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        std::wstring error;
        ASSERT_TRUE(InstallStandIns(&error)) << error;
    }
    void TearDown() override
    {
        ProgramTest::TearDown();
        RemoveStandIns();
    }
};

// A main window of the process other than `old`.
HWND WaitForNewMainWindow(DWORD processId, HWND old, DWORD timeoutMs)
{
    HWND window = nullptr;
    WaitUntil(
        [&] {
            window = WaitForMainWindow(processId, 0);
            return window && window != old;
        },
        timeoutMs);
    return window != old ? window : nullptr;
}

TEST_F(DriverChoiceTest, YesRestartsWithTheMinifilterInTheSameProcess)
{
    Process = Start();
    HWND window = WaitForMainWindow(Process.dwProcessId, StartTimeoutMs);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(WindowText(window), L"Vantrel [using Vant driver] ");
    EXPECT_TRUE(IsServiceRunning(L"Vant"));

    PostMessageW(window, WM_COMMAND, IDM_CHOOSE_DRIVER, 0);
    HWND dialog = WaitForProcessDialog(Process.dwProcessId, L"Choose driver", StartTimeoutMs);
    ASSERT_NE(dialog, nullptr);
    // The filter manager runs here: the minifilter can be chosen.
    EXPECT_TRUE(IsControlEnabled(dialog, IDC_DRIVER_MINIFILTER));
    ClickButton(dialog, IDC_DRIVER_MINIFILTER);
    ClickButton(dialog, IDOK);
    HWND question = WaitForProcessDialog(Process.dwProcessId, L"Question", StartTimeoutMs);
    ASSERT_NE(question, nullptr);
    ClickButton(question, IDYES);

    HWND next = WaitForNewMainWindow(Process.dwProcessId, window, StartTimeoutMs);
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(WaitForSingleObject(Process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WindowText(next), L"Vantrel [using MSpy driver] ");
    EXPECT_TRUE(IsServiceRunning(L"MSpy"));
    // The first turn uninstalled its driver and saved the settings before the second began.
    EXPECT_FALSE(ServiceKeyExists());
    EXPECT_NE(ReadIni().find("\r\nFilterType=2\r\n"), std::string::npos);

    PostMessageW(next, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(Process), 0u);
    EXPECT_FALSE(ServiceExists(L"MSpy"));
    EXPECT_NE(ReadIni().find("\r\nFilterType=2\r\n"), std::string::npos);
}


// From end to end: a capture on the demo volume saved as a log file by "/saveas", and
// the program started again only to open that file: the same rows, and no driver.
class LogFileProgramTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        Log = std::wstring(folder) + L"vantrel-e2e-capture.vlog";
        Text = std::wstring(folder) + L"vantrel-e2e-opened.txt";
        DeleteFileW(Log.c_str());
        DeleteFileW(Text.c_str());
        // The demo volume shows its files under T:, as the run command shows them.
        wchar_t drive[] = L"T";
        ASSERT_EQ(SendDemo(TESTFS_DEMO_DRIVE, 0, drive).Status, 0u);
    }
    void TearDown() override
    {
        ProgramTest::TearDown();
        DeleteFileW(Log.c_str());
        DeleteFileW(Text.c_str());
    }
    // The program's main window once it is on the screen (its creation has ended).
    HWND WaitForShownWindow()
    {
        HWND window = nullptr;
        WaitUntil([&] {
            window = WaitForMainWindow(Process.dwProcessId, 0);
            return window && IsWindowVisible(window);
        });
        return window;
    }
    static int ListRows(HWND window)
    {
        HWND list = FindWindowExW(window, nullptr, WC_LISTVIEWW, nullptr);
        return list ? static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : -1;
    }
    void EndProcess()
    {
        CloseHandle(Process.hProcess);
        CloseHandle(Process.hThread);
        Process = {};
    }
    std::wstring Log;
    std::wstring Text;
};

// The lines of a text file the program saved (ANSI, CR LF), split into TAB-separated cells.
std::vector<std::vector<std::string>> ReadSavedRows(const std::wstring& path)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(ReadFileBytes(path));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> cells;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            cells.push_back(line.substr(start, tab - start));
        cells.push_back(line.substr(start));
        rows.push_back(cells);
    }
    return rows;
}

TEST_F(LogFileProgramTest, ACaptureSavedAsALogFileOpensAgainWithTheSameRowsAndNoDriver)
{
    Process = Start((L"/attach:\\Device\\VantTestFs /saveas:" + Log).c_str());
    HWND window = WaitForShownWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsServiceRunning(L"Vant"));
    // A program using the demo volume for two seconds.
    std::wstring workload = ProgramPath();
    workload = workload.substr(0, workload.rfind(L'\\') + 1) + L"demo_workload.exe";
    std::wstring workloadLine = L"\"" + workload + L"\" 2";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION worker{};
    ASSERT_TRUE(CreateProcessW(workload.c_str(), workloadLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &worker));
    EXPECT_EQ(WaitForExit(worker), 0u);
    CloseHandle(worker.hProcess);
    CloseHandle(worker.hThread);
    EXPECT_TRUE(WaitUntil([&] { return ListRows(window) > 0; }));
    // The close saves the log file ("/saveas") and removes the driver.
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForExit(Process), 0u);
    EndProcess();
    EXPECT_FALSE(ServiceKeyExists());
    // Wine keeps a loaded driver's service until it is stopped: the slate is wiped, so
    // that a driver installed by the next starts would show.
    RemoveTestDrivers();
    DeleteFileW(DriverFilePath().c_str());
    ASSERT_FALSE(ServiceExists(L"Vant"));

    TLogFileContents contents;
    ASSERT_EQ(ReadLogFile(Log.c_str(), contents), 0u);
    std::vector<std::wstring> paths;
    std::vector<std::string> numbers;
    for (size_t i = 0; i < contents.EntryCount; ++i) {
        paths.push_back(contents.Entries[i]->Path);
        numbers.push_back(std::to_string(contents.Entries[i]->Number));
    }
    ReleaseLogFileContents(contents);
    ASSERT_GT(paths.size(), 0u);
    size_t onDemoVolume = 0;
    for (const std::wstring& path : paths)
        onDemoVolume += path.rfind(L"T:\\", 0) == 0 ? 1 : 0;
    EXPECT_GT(onDemoVolume, paths.size() / 2);

    // Every column shown, so that the saved text holds the number and the path.
    WritePrivateProfileStringW(L"Options", L"Columns", L"524287", IniPath.c_str());
    // Started again with "/open:" (the rows also saved as text at its close), and with the
    // file's name alone, as a double-click passes it: no driver is installed.
    struct TCase {
        std::wstring Arguments;
        bool SavesText;
    } cases[] = {
        {L"/open:" + Log + L" /saveas:" + Text, true},
        {L"\"" + Log + L"\"", false},
    };
    for (const TCase& c : cases) {
        Process = Start(c.Arguments.c_str());
        window = WaitForShownWindow();
        ASSERT_NE(window, nullptr) << c.Arguments;
        EXPECT_TRUE(WaitUntil([&] { return ListRows(window) == static_cast<int>(paths.size()); }))
            << ListRows(window) << " rows of " << paths.size();
        EXPECT_FALSE(ServiceExists(L"Vant"));
        EXPECT_EQ(GetFileAttributesW(DriverFilePath().c_str()), INVALID_FILE_ATTRIBUTES);
        std::wstring title = WindowText(window);
        EXPECT_EQ(title.rfind(L"Vantrel - vantrel-e2e-capture.vlog, captured ", 0), 0u) << title;
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(WaitForExit(Process), 0u);
        EndProcess();
        EXPECT_FALSE(ServiceExists(L"Vant"));
        if (!c.SavesText)
            continue;
        std::vector<std::vector<std::string>> rows = ReadSavedRows(Text);
        ASSERT_EQ(rows.size(), paths.size() + 1);
        size_t pathColumn = 0;
        while (pathColumn < rows[0].size() && rows[0][pathColumn] != "Path")
            ++pathColumn;
        ASSERT_LT(pathColumn, rows[0].size());
        for (size_t row = 0; row < paths.size(); ++row) {
            ASSERT_LT(pathColumn, rows[row + 1].size());
            std::wstring shown(rows[row + 1][pathColumn].begin(), rows[row + 1][pathColumn].end());
            EXPECT_EQ(shown, paths[row]) << row;
            EXPECT_EQ(rows[row + 1][0], numbers[row]) << row;
        }
    }
}

}  // namespace
