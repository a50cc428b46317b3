// A small program that keeps the test file system busy the way an ordinary program
// keeps a volume busy: it opens, reads, writes, queries, lists directories, cleans up
// and closes, and reads through Fast I/O. The run command starts copies of it under
// several names, so that each appears as a process of its own; the name picks the mix.
//   demo_workload.exe <seconds>
#include <windows.h>

#include <cwchar>

#include "test_fs_protocol.h"

namespace {

struct TProfile {
    const wchar_t* ImageName;
    int PauseMilliseconds;
    bool Writes;
    const wchar_t* Masks[4];
};

const TProfile Profiles[] = {
    {L"ReportWriter.exe", 350, true, {L"Quarterly*.docx", L"~$*.docx", L"Budget 2026.xlsx", L"*.tmp"}},
    {L"PhotoIndexer.exe", 250, false, {L"IMG_*.jpg", L"*.png", L"Thumbs.db", L"desktop.ini"}},
    {L"BackupAgent.exe", 500, true, {L"*.bak", L"Projects", L"*.pst", L"backup-*.log"}},
};

const TProfile& ProfileOfThisProgram()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const wchar_t* name = wcsrchr(self, L'\\') ? wcsrchr(self, L'\\') + 1 : self;
    for (const TProfile& profile : Profiles)
        if (_wcsicmp(profile.ImageName, name) == 0)
            return profile;
    return Profiles[0];
}

void Send(uint32_t code, uint32_t infoClass, uint32_t length, int64_t offset = 0, const wchar_t* mask = nullptr)
{
    TESTFS_COMMAND command = {};
    command.Command = code;
    command.Class = infoClass;
    command.Length = length;
    command.Offset = offset;
    if (mask)
        wcsncpy(reinterpret_cast<wchar_t*>(command.Mask), mask, 31);
    TESTFS_RESULT result = {};
    HANDLE control = CreateFileW(L"\\\\.\\VantTestFsControl", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 0, nullptr);
    if (control == INVALID_HANDLE_VALUE)
        return;
    DWORD bytes = 0;
    DeviceIoControl(control, TESTFS_IOCTL_SEND, &command, sizeof(command), &result, sizeof(result), &bytes, nullptr);
    CloseHandle(control);
}

// One turn: what a program does with one of its files.
void Turn(const TProfile& profile, unsigned turn)
{
    HANDLE file = CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    Send(TESTFS_SEND_QUERY_INFORMATION, 5 /* FileStandardInformation */, 24);
    Send(TESTFS_SEND_QUERY_DIRECTORY, 3 /* FileBothDirectoryInformation */, 104, 0, profile.Masks[turn % 4]);
    char data[512];
    DWORD bytes = 0;
    OVERLAPPED at = {};
    at.Offset = (turn * 0x200) % 0x1800;
    ReadFile(file, data, (turn % 3 + 1) * 128, &bytes, &at);
    Send(TESTFS_FASTIO_READ, 0, 64, (turn * 0x40) % 0x1000);
    if (profile.Writes) {
        const char text[] = "Lorem ipsum dolor sit amet, consectetur adipiscing elit.";
        OVERLAPPED to = {};
        to.Offset = (turn * 0x80) % 0x1000;
        WriteFile(file, text, sizeof(text) - 1, &bytes, &to);
    }
    if (turn % 2)
        Send(TESTFS_FASTIO_QUERY_BASIC, 0, 40);
    if (turn % 5 == 0)
        Send(TESTFS_SEND_QUERY_INFORMATION, 9 /* FileNameInformation */, 64);
    Send(TESTFS_SEND_CLEANUP, 0, 0);
    CloseHandle(file);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    DWORD seconds = argc > 1 ? static_cast<DWORD>(_wtoi(argv[1])) : 20;
    const TProfile& profile = ProfileOfThisProgram();
    DWORD start = GetTickCount();
    for (unsigned turn = 0; GetTickCount() - start < seconds * 1000; ++turn) {
        Turn(profile, turn);
        Sleep(static_cast<DWORD>(profile.PauseMilliseconds));
    }
    return 0;
}
