// The run command's helper inside Wine:
//   demo_control.exe install W H [summaries]
//                                  the test file system, a boot configuration that allows test-signed
//                                  drivers, and settings that fit the window to a W x H desktop; with
//                                  "summaries", the four summary windows open at start, one in each
//                                  quarter of the desktop
//   demo_control.exe close         prints how many rows the program's log shows, then closes it as its
//                                  user would
//   demo_control.exe save PATH     saves the program's log as text through its own "Save as" command
//   demo_control.exe remove        the test file system (the program removes its own driver when it ends)
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "demo_files_protocol.h"
#include "support/driver_install.h"

namespace {

// The demo's settings: the window over the whole desktop, the default column set
// (so that Path and More info are on the screen) and the newest rows in view.
void WriteDemoSettings(int width, int height, bool summaries)
{
    wchar_t path[MAX_PATH + 16];
    if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, TRUE))
        return;
    wcscat(path, L"\\Vantrel.ini");
    wchar_t number[16];
    const struct {
        const wchar_t* Section;
        const wchar_t* Key;
        int Value;
    } values[] = {
        {L"MainWindow", L"Left", 0},       {L"MainWindow", L"Top", 0},     {L"MainWindow", L"Right", width},
        // With the summaries, the main window starts minimized: the summaries stand over the
        // desktop, and Wine's virtual desktop would raise the main window above them.
        {L"MainWindow", L"Bottom", height}, {L"MainWindow", L"ShowMode", summaries ? SW_SHOWMINIMIZED : 1},
        {L"Options", L"AutoScroll", 1},
        {L"Options", L"Columns", 0x7130F},
    };
    for (const auto& value : values) {
        swprintf(number, 16, L"%d", value.Value);
        WritePrivateProfileStringW(value.Section, value.Key, number, path);
    }
    const wchar_t* windows[] = {L"FileSummaryWindow", L"ProcessSummaryWindow", L"CountByValueWindow",
                                L"ActivityWindow"};
    for (int quarter = 0; quarter < 4; ++quarter) {
        int left = quarter % 2 * width / 2;
        int top = quarter / 2 * height / 2;
        const struct {
            const wchar_t* Key;
            int Value;
        } place[] = {{L"Left", left + 1},           {L"Top", top + 1},
                     {L"Right", left + width / 2},  {L"Bottom", top + height / 2},
                     {L"Visible", summaries ? 1 : 0}};
        for (const auto& value : place) {
            swprintf(number, 16, L"%d", value.Value);
            WritePrivateProfileStringW(windows[quarter], value.Key, number, path);
        }
    }
}

// The demo volume gets the drive letter T:, so that the program shows its files as a user
// knows them ("T:\Users\Demo\...").
int SetDemoDrive()
{
    HANDLE control = CreateFileW(L"\\\\.\\VantTestFsControl", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (control == INVALID_HANDLE_VALUE) {
        fwprintf(stderr, L"Cannot open the test file system: %lu\n", GetLastError());
        return 1;
    }
    TESTFS_DEMO_COMMAND command = {};
    command.Command = TESTFS_DEMO_DRIVE;
    command.Path[0] = L'T';
    TESTFS_RESULT result = {};
    DWORD bytes = 0;
    BOOL sent = DeviceIoControl(control, TESTFS_IOCTL_SEND, &command, sizeof(command), &result, sizeof(result), &bytes,
                                nullptr);
    CloseHandle(control);
    if (!sent || result.Status != 0) {
        fwprintf(stderr, L"Cannot give the demo volume its drive letter: %08X\n", static_cast<unsigned>(result.Status));
        return 1;
    }
    return 0;
}

int Install(int width, int height, bool summaries)
{
    WriteDemoSettings(width, height, summaries);
    // The program asks for a test-signing boot on Windows Vista and newer; this prefix
    // plays one.
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control", 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) == 0) {
        const wchar_t options[] = L" TESTSIGNING";
        RegSetValueExW(key, L"SystemStartOptions", 0, REG_SZ, reinterpret_cast<const BYTE*>(options), sizeof(options));
        RegCloseKey(key);
    }
    std::wstring error;
    if (!InstallTestFileSystem(&error)) {
        fwprintf(stderr, L"Cannot install the test file system: %ls\n", error.c_str());
        return 1;
    }
    return SetDemoDrive();
}

HWND FindProgramWindow()
{
    // The program runs on the desktop that explorer made for it.
    if (HDESK desktop = OpenDesktopW(L"Vantrel", 0, FALSE, GENERIC_ALL))
        SetThreadDesktop(desktop);
    HWND window = nullptr;
    for (int waited = 0; waited < 30000 && !window; waited += 100) {
        window = FindWindowW(L"VantrelGUIWindow", nullptr);
        if (!window)
            Sleep(100);
    }
    if (!window)
        fwprintf(stderr, L"The program's window was not found\n");
    return window;
}

// Chooses "Save as ..." in the program and answers its save dialog with `path`, as a
// user would type it.
int Save(const wchar_t* path)
{
    HWND window = FindProgramWindow();
    if (!window)
        return 1;
    DeleteFileW(path);
    PostMessageW(window, WM_COMMAND, 40003, 0);
    HWND dialog = nullptr;
    for (int waited = 0; waited < 30000 && !dialog; waited += 100) {
        dialog = FindWindowW(L"#32770", L"Save log to file");
        if (!dialog)
            Sleep(100);
    }
    if (!dialog) {
        fwprintf(stderr, L"The save dialog did not appear\n");
        return 1;
    }
    // The file-name field: an edit in older dialogs, a combo box's edit in newer ones.
    for (int id : {0x480, 0x47C})
        if (HWND field = GetDlgItem(dialog, id))
            SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    for (int waited = 0; waited < 30000; waited += 100) {
        if (!IsWindow(dialog) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
            return 0;
        Sleep(100);
    }
    fwprintf(stderr, L"The log was not saved\n");
    return 1;
}

int Close()
{
    HWND window = FindProgramWindow();
    if (!window)
        return 1;
    HWND list = FindWindowExW(window, nullptr, L"SysListView32", nullptr);
    LRESULT rows = list ? SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) : 0;
    printf("%ld\n", static_cast<long>(rows));
    fflush(stdout);
    PostMessageW(window, WM_CLOSE, 0, 0);
    for (int waited = 0; waited < 30000 && IsWindow(window); waited += 100)
        Sleep(100);
    return IsWindow(window) ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"install")
        return Install(argc > 2 ? _wtoi(argv[2]) : 1024, argc > 3 ? _wtoi(argv[3]) : 768,
                       argc > 4 && std::wstring(argv[4]) == L"summaries");
    if (command == L"close")
        return Close();
    if (command == L"save" && argc > 2)
        return Save(argv[2]);
    if (command == L"remove") {
        RemoveTestDrivers();
        return 0;
    }
    fwprintf(stderr, L"usage: demo_control.exe install|save PATH|close|remove\n");
    return 2;
}
