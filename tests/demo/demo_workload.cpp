// A small program that keeps the test file system busy the way an ordinary program keeps
// a volume busy: it opens named files and folders, reads and writes at growing offsets,
// queries, lists folders, renames, deletes, cleans up and closes, and meets what real
// programs meet: a missing file, a file another program holds, the end of a file, and
// requests that take a while. The file system sends each request through the filters
// above it on this program's behalf. The run command starts copies of this program under
// several names, so that each appears as a process of its own; the name picks the mix.
//   demo_workload.exe <seconds>
#include <windows.h>

#include <cwchar>

#include "demo_files_protocol.h"

namespace {

constexpr uint32_t StatusEndOfFile = 0xC0000011;
constexpr uint32_t StatusObjectNameNotFound = 0xC0000034;
constexpr uint32_t StatusSharingViolation = 0xC0000043;
constexpr uint32_t FileDirectoryFile = 0x1;
constexpr uint32_t FileBothDirectoryInformation = 3;
constexpr uint32_t FileBasicInformation = 4;
constexpr uint32_t FileStandardInformation = 5;

HANDLE Control = INVALID_HANDLE_VALUE;

TESTFS_RESULT Send(TESTFS_DEMO_COMMAND& command)
{
    TESTFS_RESULT result = {};
    DWORD bytes = 0;
    if (!DeviceIoControl(Control, TESTFS_IOCTL_SEND, &command, sizeof(command), &result, sizeof(result), &bytes,
                         nullptr))
        result.Status = 0xC0000001;
    return result;
}

TESTFS_DEMO_COMMAND Command(uint32_t code, uint64_t file = 0, const wchar_t* path = nullptr)
{
    TESTFS_DEMO_COMMAND command = {};
    command.Command = code;
    command.File = file;
    if (path)
        wcsncpy(reinterpret_cast<wchar_t*>(command.Path), path, TESTFS_DEMO_MAX_PATH - 1);
    return command;
}

// The handle of the opened file, 0 when the open failed (as `failure` makes it).
uint64_t Open(const wchar_t* path, int64_t size, uint32_t failure = 0, uint32_t options = 0)
{
    TESTFS_DEMO_COMMAND command = Command(TESTFS_DEMO_OPEN, 0, path);
    command.Size = size;
    command.Options = options;
    command.Failure = failure;
    TESTFS_RESULT result = Send(command);
    return result.Status == 0 ? result.Information : 0;
}

uint32_t Transfer(uint32_t code, uint64_t file, int64_t offset, uint32_t length, uint32_t pend = 0)
{
    TESTFS_DEMO_COMMAND command = Command(code, file);
    command.Offset = offset;
    command.Length = length;
    command.PendMilliseconds = pend;
    return Send(command).Status;
}

void Query(uint64_t file, uint32_t infoClass, uint32_t length)
{
    TESTFS_DEMO_COMMAND command = Command(TESTFS_DEMO_QUERY, file);
    command.Class = infoClass;
    command.Length = length;
    Send(command);
}

void Simple(uint32_t code, uint64_t file, const wchar_t* path = nullptr)
{
    TESTFS_DEMO_COMMAND command = Command(code, file, path);
    Send(command);
}

void Finish(uint64_t file)
{
    Simple(TESTFS_DEMO_CLEANUP, file);
    Simple(TESTFS_DEMO_CLOSE, file);
}

// Lists a folder with a mask until the file system says there is no more.
void ListFolder(const wchar_t* folder, const wchar_t* mask)
{
    uint64_t directory = Open(folder, 0, 0, FileDirectoryFile);
    if (!directory)
        return;
    for (int batch = 0; batch < 2; ++batch) {
        TESTFS_DEMO_COMMAND command = Command(TESTFS_DEMO_LIST, directory, mask);
        command.Class = FileBothDirectoryInformation;
        command.Length = 0x1000;
        Send(command);
    }
    Finish(directory);
}

// Reads a whole file in chunks until the file system answers the end of the file; every
// third read waits for the disk.
void ReadToEnd(uint64_t file, uint32_t chunk, unsigned turn)
{
    for (int64_t offset = 0, read = 0; read < 64; offset += chunk, ++read)
        if (Transfer(TESTFS_DEMO_READ, file, offset, chunk, read % 3 == 2 ? 8 + (turn + read) % 30 : 0) ==
            StatusEndOfFile)
            break;
}

void ReportWriter(unsigned turn)
{
    ListFolder(L"\\Users\\Demo\\Documents", turn % 2 ? L"Quarterly*.docx" : L"*.xlsx");
    if (uint64_t report = Open(L"\\Users\\Demo\\Documents\\Quarterly report.docx", 0xB400 + turn % 5 * 0x800)) {
        Query(report, FileStandardInformation, 24);
        ReadToEnd(report, 0x2000, turn);
        Finish(report);
    }
    // Saving: the new text goes to a temporary file, which then takes the document's name.
    wchar_t temporary[64];
    swprintf(temporary, 64, L"\\Users\\Demo\\Documents\\~WRL%04u.tmp", turn % 10000);
    if (uint64_t saved = Open(temporary, 0)) {
        for (int chunk = 0; chunk < 4; ++chunk)
            Transfer(TESTFS_DEMO_WRITE, saved, chunk * 0x1000, 0x1000, chunk == 3 ? 25 : 0);
        Simple(TESTFS_DEMO_RENAME, saved, L"\\Users\\Demo\\Documents\\Quarterly report.docx");
        Query(saved, FileBasicInformation, 40);
        Finish(saved);
    }
    if (turn % 3 == 0)
        Open(L"\\Users\\Demo\\Documents\\Budget 2026.xlsx", 0x9000, StatusSharingViolation);
    if (turn % 4 == 1)
        Open(L"\\Users\\Demo\\AppData\\Roaming\\Microsoft\\Templates\\Normal.dotm", 0, StatusObjectNameNotFound);
}

void PhotoIndexer(unsigned turn)
{
    ListFolder(L"\\Users\\Demo\\Pictures\\2026\\Holiday", L"IMG_*.jpg");
    for (unsigned photo = 0; photo < 3; ++photo) {
        unsigned number = 4100 + (turn * 3 + photo) % 900;
        wchar_t name[80];
        swprintf(name, 80, L"\\Users\\Demo\\Pictures\\2026\\Holiday\\IMG_%04u.jpg", number);
        uint64_t image = Open(name, 0x200000 + number * 0x400);
        if (!image)
            continue;
        Query(image, FileBasicInformation, 40);
        Transfer(TESTFS_DEMO_READ, image, 0, 0x10000, 15 + number % 20);
        Transfer(TESTFS_DEMO_FASTIO_READ, image, 0x10000, 0x1000);
        Finish(image);
    }
    if (turn % 3 == 1)
        Open(L"\\Users\\Demo\\Pictures\\2026\\Holiday\\Thumbs.db", 0x6000, StatusSharingViolation);
    if (turn % 4 == 0) {
        if (uint64_t settings = Open(L"\\Users\\Demo\\Pictures\\2026\\Holiday\\desktop.ini", 282)) {
            Transfer(TESTFS_DEMO_READ, settings, 0, 0x1000);
            Transfer(TESTFS_DEMO_READ, settings, 282, 0x1000);
            Finish(settings);
        }
    }
}

void BackupAgent(unsigned turn)
{
    if (uint64_t budget = Open(L"\\Users\\Demo\\Documents\\Budget 2026.xlsx", 0x9000 + turn % 3 * 0x1000)) {
        Query(budget, FileStandardInformation, 24);
        ReadToEnd(budget, 0x4000, turn);
        Finish(budget);
    }
    if (uint64_t copy = Open(L"\\Backup\\2026-12-15\\Documents\\Budget 2026.xlsx", 0)) {
        for (int chunk = 0; chunk < 3; ++chunk)
            Transfer(TESTFS_DEMO_WRITE, copy, chunk * 0x4000, 0x4000, chunk == 1 ? 40 : 0);
        Finish(copy);
    }
    if (turn % 4 == 2) {
        if (uint64_t old = Open(L"\\Backup\\2026-12-01\\backup-2026-12-01.log", 0x2400)) {
            Simple(TESTFS_DEMO_DELETE, old);
            Finish(old);
        }
    }
    if (turn % 5 == 1)
        Open(L"\\Users\\Demo\\Documents\\Outlook.pst", 0x40000000, StatusSharingViolation);
    if (turn % 3 == 0)
        Open(L"\\Backup\\2026-12-14\\backup-2026-12-14.log", 0, StatusObjectNameNotFound);
}

// The backup's nightly pass: every photo of the archive, as fast as the file system goes,
// for `milliseconds`. Prints how many files it passed.
void Burst(DWORD milliseconds)
{
    DWORD start = GetTickCount();
    unsigned files = 0;
    for (unsigned year = 2015; GetTickCount() - start < milliseconds; year = year == 2025 ? 2015 : year + 1) {
        wchar_t folder[64];
        swprintf(folder, 64, L"\\Users\\Demo\\Pictures\\Archive\\%u\\DSC", year);
        TESTFS_DEMO_COMMAND command = Command(TESTFS_DEMO_WALK, 0, folder);
        wcsncpy(reinterpret_cast<wchar_t*>(command.Suffix), L".JPG", 15);
        command.Offset = 1;
        command.Count = 250;
        files += static_cast<unsigned>(Send(command).Information);
    }
    wprintf(L"Burst: %u files in %lu ms\n", files, static_cast<unsigned long>(GetTickCount() - start));
}

struct TProfile {
    const wchar_t* ImageName;
    void (*Turn)(unsigned turn);
    DWORD PauseMilliseconds;
};

const TProfile Profiles[] = {
    {L"ReportWriter.exe", ReportWriter, 400},
    {L"PhotoIndexer.exe", PhotoIndexer, 300},
    {L"BackupAgent.exe", BackupAgent, 500},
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

}  // namespace

// demo_workload.exe <seconds> [<burst start> <burst seconds>]: the backup agent walks the
// archive from <burst start> seconds on.
int wmain(int argc, wchar_t** argv)
{
    DWORD seconds = argc > 1 ? static_cast<DWORD>(_wtoi(argv[1])) : 20;
    DWORD burstAt = argc > 2 ? static_cast<DWORD>(_wtoi(argv[2])) : 0;
    DWORD burstSeconds = argc > 3 ? static_cast<DWORD>(_wtoi(argv[3])) : 0;
    Control = CreateFileW(L"\\\\.\\VantTestFsControl", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (Control == INVALID_HANDLE_VALUE)
        return 1;
    const TProfile& profile = ProfileOfThisProgram();
    bool burstDone = profile.Turn != BackupAgent || burstSeconds == 0;
    DWORD start = GetTickCount();
    for (unsigned turn = 0; GetTickCount() - start < seconds * 1000; ++turn) {
        if (!burstDone && GetTickCount() - start >= burstAt * 1000) {
            Burst(burstSeconds * 1000);
            burstDone = true;
        }
        profile.Turn(turn);
        Sleep(profile.PauseMilliseconds);
    }
    CloseHandle(Control);
    return 0;
}
