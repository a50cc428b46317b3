// The run command's building blocks: the demo's named files, sent through the legacy
// driver from the top of the volume's stack, and the program's device-name map that
// shows their paths under the demo volume's drive letter.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "demo_files_protocol.h"
#include "driver_services.h"
#include "log/device_name_map.h"

namespace {

constexpr uint8_t IrpMjCreate = 0x00;
constexpr uint8_t IrpMjClose = 0x02;
constexpr uint8_t IrpMjRead = 0x03;
constexpr uint8_t IrpMjWrite = 0x04;
constexpr uint8_t IrpMjQueryInformation = 0x05;
constexpr uint8_t IrpMjSetInformation = 0x06;
constexpr uint8_t IrpMjDirectoryControl = 0x0C;
constexpr uint8_t IrpMjCleanup = 0x12;
constexpr uint32_t StatusEndOfFile = 0xC0000011;
constexpr uint32_t StatusNoMoreFiles = 0x80000006;
constexpr uint32_t StatusObjectNameNotFound = 0xC0000034;
constexpr uint32_t StatusSharingViolation = 0xC0000043;
constexpr uint32_t FileDirectoryFile = 0x1;
constexpr uint32_t FileNameInformation = 9;
constexpr uint32_t FileStandardInformation = 5;
// File times count in 100 ns units, so one millisecond is 10,000 of them; this turns a requested
// delay into the unit of TShown::Duration.
constexpr int64_t TicksPerMillisecond = 10000;

const wchar_t Report[] = L"\\Users\\Demo\\Documents\\Quarterly report.docx";

// One logged request as the program shows it: its path under the drive letter.
struct TShown {
    uint32_t Type;
    uint8_t Major;
    uint32_t Status;
    uint64_t ProcessId;
    int64_t Duration;  // 100 ns units
    std::wstring Path;
};

// Each test starts with the driver attached to the test volume, the drive letter set and the log
// drained. A test then alternates between sending one command and calling Shown for the records it
// caused. A record left unread would be counted with the next step's and fail its size check.
class DemoFiles : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Client.Open());
        ASSERT_EQ(Client.SetMaxRecords(10000), 0u);
        ASSERT_EQ(Client.Attach(TestFsDevice), 0u);
        // The letter is set before Names is created, because the tests expect the map to turn the
        // volume's device name into T:.
        TESTFS_DEMO_COMMAND drive = {};
        drive.Command = TESTFS_DEMO_DRIVE;
        drive.Path[0] = L'T';
        ASSERT_EQ(Send(drive).Status, 0u);
        Names.Create();
        // Setup itself may leave records behind; reading them here lets the first Shown of a test
        // return only that test's requests.
        Client.ReadAll();
    }
    void TearDown() override
    {
        // Sends the close command directly instead of calling Close, which erases from Opened and
        // would invalidate this loop's iterator.
        for (uint64_t file : Opened)
            Simple(TESTFS_DEMO_CLOSE, file);
        Names.Destroy();
    }

    // Opens the test file system's control device for this one command and closes it again. The
    // control code itself must succeed; the outcome of the file request travels separately in the
    // result's Status, so an expected file error such as end of file does not fail here.
    static TESTFS_RESULT Send(const TESTFS_DEMO_COMMAND& command)
    {
        TESTFS_RESULT result = {};
        HANDLE control = CreateFileW(L"\\\\.\\VantTestFsControl", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        DWORD bytes = 0;
        BOOL sent = DeviceIoControl(control, TESTFS_IOCTL_SEND, const_cast<TESTFS_DEMO_COMMAND*>(&command),
                                    sizeof(command), &result, sizeof(result), &bytes, nullptr);
        EXPECT_TRUE(sent) << GetLastError();
        CloseHandle(control);
        return result;
    }
    static TESTFS_DEMO_COMMAND Command(uint32_t code, uint64_t file = 0, const wchar_t* path = nullptr)
    {
        // Zeroing the command matters twice: fields a caller doesn't set go out as 0, and wcsncpy
        // adds no terminator when the path reaches its limit, so the zeros already there end the
        // text.
        TESTFS_DEMO_COMMAND command = {};
        command.Command = code;
        command.File = file;
        if (path)
            wcsncpy(reinterpret_cast<wchar_t*>(command.Path), path, TESTFS_DEMO_MAX_PATH - 1);
        return command;
    }
    // Returns the file system's handle for the new file, or 0 when the open failed. A nonzero
    // failure is the status the open is meant to end with, and the check below demands exactly
    // that status.
    uint64_t Open(const wchar_t* path, int64_t size, uint32_t failure = 0, uint32_t options = 0)
    {
        TESTFS_DEMO_COMMAND command = Command(TESTFS_DEMO_OPEN, 0, path);
        command.Size = size;
        command.Failure = failure;
        command.Options = options;
        TESTFS_RESULT result = Send(command);
        EXPECT_EQ(result.Status, failure);
        // Only successful opens are recorded, so TearDown never sends a close for a handle that
        // was not given.
        if (result.Status == 0)
            Opened.push_back(result.Information);
        return result.Status == 0 ? result.Information : 0;
    }
    static uint32_t Transfer(uint32_t code, uint64_t file, int64_t offset, uint32_t length, uint32_t pend = 0)
    {
        TESTFS_DEMO_COMMAND command = Command(code, file);
        command.Offset = offset;
        command.Length = length;
        command.PendMilliseconds = pend;
        return Send(command).Status;
    }
    static TESTFS_RESULT Simple(uint32_t code, uint64_t file, const wchar_t* path = nullptr, uint32_t infoClass = 0,
                                uint32_t length = 0)
    {
        TESTFS_DEMO_COMMAND command = Command(code, file, path);
        command.Class = infoClass;
        command.Length = length;
        return Send(command);
    }
    void Close(uint64_t file)
    {
        Simple(TESTFS_DEMO_CLOSE, file);
        // Forgetting the handle keeps TearDown from closing the file a second time.
        std::erase(Opened, file);
    }

    // What was logged since the last call, paths translated as the program translates them.
    std::vector<TShown> Shown()
    {
        // The records point into this string, so it stays a named local until every field has been
        // copied into a TShown.
        std::string log = Client.ReadAll();
        std::vector<TShown> shown;
        for (const VANT_RECORD_HEADER* record : SplitRecords(log)) {
            std::wstring path = RecordPath(record);
            // Translation happens in place and the result can be shorter than the input:
            // \Device\VantTestFs has 18 characters and T: has 2, which leaves 16 stale characters
            // at the end. The string's own length doesn't follow, so it is cut back to the
            // terminator afterwards.
            path.push_back(L'\0');
            Names.Translate(path.data());
            path.resize(wcslen(path.c_str()));
            // The type decides which record layout applies. Records of other types are skipped and
            // don't count in the sizes the tests check.
            uint32_t type = record->Flags & VANT_RECORD_TYPE_MASK;
            if (type == VANT_RECORD_IRP) {
                auto* irp = reinterpret_cast<const VANT_IRP_RECORD*>(record);
                shown.push_back({type, irp->MajorFunction, irp->Status, irp->ProcessId,
                                 irp->TimeCompleted - irp->TimeSent, path});
            } else if (type == VANT_RECORD_FAST_IO) {
                auto* fast = reinterpret_cast<const VANT_FAST_IO_RECORD*>(record);
                // Fast I/O has no major code, and the 0 stored here equals IrpMjCreate; tests tell
                // the two apart by Type.
                shown.push_back({type, 0, fast->Status, fast->ProcessId, fast->TimeCompleted - fast->TimeSent,
                                 path});
            }
        }
        return shown;
    }
    // Checks that exactly one request was logged and has the given major code. With nothing logged
    // it returns an empty TShown, so the caller's comparisons fail without an access past the end
    // of the vector.
    TShown Only(const std::vector<TShown>& shown, uint8_t major)
    {
        EXPECT_EQ(shown.size(), 1u);
        if (shown.empty())
            return {};
        EXPECT_EQ(shown[0].Major, major);
        return shown[0];
    }

    TVantClient Client;
    TDeviceNameMap Names = {};
    std::vector<uint64_t> Opened;
};

// The whole life of a named file: every request shows the file's name under T:, on
// behalf of this process, with the file system's answers.
TEST_F(DemoFiles, ANamedFileShowsUnderTheDriveLetter)
{
    const std::wstring shownReport = std::wstring(L"T:") + Report;
    const uint64_t self = GetCurrentProcessId();
    uint64_t report = Open(Report, 0x3000);
    ASSERT_NE(report, 0u);
    {
        TShown create = Only(Shown(), IrpMjCreate);
        EXPECT_EQ(create.Path, shownReport);
        EXPECT_EQ(create.Status, 0u);
        EXPECT_EQ(create.ProcessId, self);
    }
    struct TCase {
        const char* What;
        uint32_t Code;
        int64_t Offset;
        uint32_t Length;
        uint32_t Pend;
        uint8_t Major;
        uint32_t Status;
    };
    // The rows depend on their order. The file starts 0x3000 bytes long, so the first read at
    // 0x3000 meets its end. The write then adds 0x800 bytes there, and the same read succeeds,
    // although it asks for 0x1000.
    const TCase cases[] = {
        {"read", TESTFS_DEMO_READ, 0, 0x1000, 0, IrpMjRead, 0},
        {"pended read", TESTFS_DEMO_READ, 0x1000, 0x1000, 60, IrpMjRead, 0},
        {"read at the end", TESTFS_DEMO_READ, 0x3000, 0x1000, 0, IrpMjRead, StatusEndOfFile},
        {"pended write", TESTFS_DEMO_WRITE, 0x3000, 0x800, 40, IrpMjWrite, 0},
        {"read of what was written", TESTFS_DEMO_READ, 0x3000, 0x1000, 0, IrpMjRead, 0},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Transfer(c.Code, report, c.Offset, c.Length, c.Pend), c.Status) << c.What;
        TShown shown = Only(Shown(), c.Major);
        EXPECT_EQ(shown.Path, shownReport) << c.What;
        EXPECT_EQ(shown.Status, c.Status) << c.What;
        EXPECT_EQ(shown.ProcessId, self) << c.What;
        if (c.Pend) {
            // Allows 5 ms for timer granularity: a 60 ms delay must show at least 55 ms, or
            // 550,000 units. Pend is unsigned, so without the condition above a row with 0 would
            // wrap to a huge minimum.
            EXPECT_GE(shown.Duration, (c.Pend - 5) * TicksPerMillisecond) << c.What;
        }
    }

    Transfer(TESTFS_DEMO_FASTIO_READ, report, 0, 0x100);
    {
        auto shown = Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Type, static_cast<uint32_t>(VANT_RECORD_FAST_IO));
        EXPECT_EQ(shown[0].Path, shownReport);
        EXPECT_EQ(shown[0].ProcessId, self);
    }

    // After a rename the driver asks the file system, which answers the file's new name.
    const wchar_t renamed[] = L"\\Users\\Demo\\Documents\\Final report.docx";
    EXPECT_EQ(Simple(TESTFS_DEMO_RENAME, report, renamed).Status, 0u);
    // The rename request is still logged under the old name, since its name is looked up before
    // the rename takes effect. The query after it is the first to show the new one.
    EXPECT_EQ(Only(Shown(), IrpMjSetInformation).Path, shownReport);
    EXPECT_EQ(Simple(TESTFS_DEMO_QUERY, report, nullptr, FileStandardInformation, 24).Status, 0u);
    EXPECT_EQ(Only(Shown(), IrpMjQueryInformation).Path, std::wstring(L"T:") + renamed);

    // Cleanup and close are separate requests, as in Windows, where cleanup follows the last
    // handle and close the last reference. Each must log a single record, and the name must last
    // until the close.
    Simple(TESTFS_DEMO_CLEANUP, report);
    EXPECT_EQ(Only(Shown(), IrpMjCleanup).Path, std::wstring(L"T:") + renamed);
    Close(report);
    EXPECT_EQ(Only(Shown(), IrpMjClose).Path, std::wstring(L"T:") + renamed);
}

// Opens that fail as real ones do show the name that was asked for, with the failure.
TEST_F(DemoFiles, AFailedOpenShowsTheNameAndTheFailure)
{
    const struct {
        const wchar_t* Path;
        uint32_t Failure;
    } cases[] = {
        {L"\\Backup\\2026-12-14\\backup-2026-12-14.log", StatusObjectNameNotFound},
        {L"\\Users\\Demo\\Documents\\Budget 2026.xlsx", StatusSharingViolation},
    };
    for (const auto& c : cases) {
        // Open checks the failure status itself and returns 0, so no handle is left to close.
        EXPECT_EQ(Open(c.Path, 0, c.Failure), 0u);
        TShown create = Only(Shown(), IrpMjCreate);
        EXPECT_EQ(create.Path, std::wstring(L"T:") + c.Path);
        EXPECT_EQ(create.Status, c.Failure);
    }
}

// A folder listed with a mask: one batch, then the end of the listing.
TEST_F(DemoFiles, AFolderListingEnds)
{
    const wchar_t folder[] = L"\\Users\\Demo\\Pictures\\2026\\Holiday";
    uint64_t directory = Open(folder, 0, 0, FileDirectoryFile);
    ASSERT_NE(directory, 0u);
    // Drops the record of the open, so that the loop's first check sees the listing alone.
    Shown();
    // The same request is sent twice on one handle: the first returns the batch, and the second
    // finds the listing used up.
    for (uint32_t expected : {0u, StatusNoMoreFiles}) {
        EXPECT_EQ(Simple(TESTFS_DEMO_LIST, directory, L"IMG_*.jpg", 3, 0x200).Status, expected);
        TShown list = Only(Shown(), IrpMjDirectoryControl);
        EXPECT_EQ(list.Path, std::wstring(L"T:") + folder);
        EXPECT_EQ(list.Status, expected);
    }
    // The file system names the folder itself when asked.
    TESTFS_RESULT name = Simple(TESTFS_DEMO_QUERY, directory, nullptr, FileNameInformation, 128);
    ASSERT_EQ(name.Status, 0u);
    // The answer is a 4-byte length in bytes followed by the name without a terminator. This
    // folder has 33 characters, so the length is 66 and the whole answer takes 70 of the 128 bytes
    // offered.
    uint32_t bytes = 0;
    memcpy(&bytes, name.Data, 4);
    // The length comes from the answer, so it is checked against the space left in Data before it
    // sizes the copy.
    ASSERT_LE(bytes, sizeof(name.Data) - 4);
    std::wstring answered(bytes / 2, L'\0');
    memcpy(answered.data(), name.Data + 4, bytes);
    EXPECT_EQ(answered, folder);
}

// A walk opens, queries, reads, cleans up and closes each file, every request named.
TEST_F(DemoFiles, AWalkNamesEveryFile)
{
    TESTFS_DEMO_COMMAND walk = Command(TESTFS_DEMO_WALK, 0, L"\\Users\\Demo\\Pictures\\Archive\\2019\\DSC");
    wcsncpy(reinterpret_cast<wchar_t*>(walk.Suffix), L".JPG", 15);
    // Offset carries the first file number and Count how many files follow: 98 and 3 give
    // DSC00098, DSC00099 and DSC00100, which also covers the change from two digits to three.
    walk.Offset = 98;
    walk.Count = 3;
    EXPECT_EQ(Send(walk).Information, 3u);
    auto shown = Shown();
    ASSERT_EQ(shown.size(), 15u);
    // The five requests of one file in order; 0xFF stands for the read, which arrives as Fast I/O
    // and has no major code. For record 7, 7 / 5 = 1 selects DSC00099.JPG and 7 % 5 = 2 selects
    // that read.
    const uint8_t majors[] = {IrpMjCreate, IrpMjQueryInformation, 0xFF, IrpMjCleanup, IrpMjClose};
    for (size_t i = 0; i < shown.size(); ++i) {
        wchar_t expected[80];
        swprintf(expected, 80, L"T:\\Users\\Demo\\Pictures\\Archive\\2019\\DSC%05u.JPG", static_cast<unsigned>(98 + i / 5));
        EXPECT_EQ(shown[i].Path, expected) << i;
        if (majors[i % 5] == 0xFF)
            EXPECT_EQ(shown[i].Type, static_cast<uint32_t>(VANT_RECORD_FAST_IO)) << i;
        else
            EXPECT_EQ(shown[i].Major, majors[i % 5]) << i;
        EXPECT_EQ(shown[i].Status, 0u) << i;
    }
}

// A handle the file system never gave is refused, not followed.
TEST_F(DemoFiles, AnUnknownHandleIsRefused)
{
    // Send can't be used here, because it expects the control code to succeed, while this one must
    // fail as a whole.
    TESTFS_DEMO_COMMAND command = Command(TESTFS_DEMO_READ, 0x12345678);
    command.Length = 16;
    TESTFS_RESULT result = {};
    HANDLE control = CreateFileW(L"\\\\.\\VantTestFsControl", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 0, nullptr);
    DWORD bytes = 0;
    EXPECT_FALSE(DeviceIoControl(control, TESTFS_IOCTL_SEND, &command, sizeof(command), &result, sizeof(result),
                                 &bytes, nullptr));
    CloseHandle(control);
    // An empty log shows that no read was sent through the driver for the unknown handle.
    EXPECT_TRUE(Shown().empty());
}

}  // namespace
