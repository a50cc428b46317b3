#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "config/startup_state.h"
#include "capture/vant_interface.h"
#include "drivers/driver_service.h"
#include "drivers/registry_values.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/process_list.h"
#include "support/driver_install.h"
#include "support/test_fs_command.h"
#include "support/wait.h"
#include "test_fs_protocol.h"

namespace {

constexpr const wchar_t* TestFsDevice = L"\\Device\\VantTestFs";

// The legacy back-end installed from this executable's resources and connected,
// above the test file system, for the whole suite.
class VantInterface : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        OsVersion = 0x0601;
        std::wstring error;
        ASSERT_TRUE(InstallTestFileSystem(&error)) << testing::PrintToString(error);
        DeviceNameMap.Create();
        ProcessList.Create();
        SetDefaultFilters();
        // A file kept open for the whole suite: its device controls mark how far the reader has come.
        SentinelFile = CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        Capture = new TVantInterface;
        Control.StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Control.MaxRecords = 10000;
        InstallResult = Capture->Install();
        if (InstallResult == 0)
            ConnectResult = Capture->Connect(Control);
    }
    static void TearDownTestSuite()
    {
        Control.Closing = 1;
        SetEvent(Control.StopEvent);
        Capture->DetachAll();
        CloseHandle(SentinelFile);
        Capture->Disconnect();
        delete Capture;
        CloseHandle(Control.StopEvent);
        RemoveTestDrivers();
        SetPathLists(nullptr, nullptr);
        ProcessList.Destroy();
        DeviceNameMap.Destroy();
    }
    void SetUp() override
    {
        ASSERT_EQ(InstallResult, 0u);
        ASSERT_EQ(ConnectResult, 0u);
        SetDefaultFilters();
        ASSERT_EQ(Capture->AttachByName(nullptr, TestFsDevice, true), 0u);
        Settle();  // what earlier tests left queued
    }
    void TearDown() override { Drain(); }

    // Entries that the reader thread has appended, waiting until `count` have come.
    std::vector<TLogEntry*> Collect(size_t count)
    {
        std::vector<TLogEntry*> entries;
        WaitUntil([&] {
            while (TLogEntry* entry = LogList.TakeFirst())
                entries.push_back(entry);
            return entries.size() >= count;
        });
        Taken.insert(Taken.end(), entries.begin(), entries.end());
        return entries;
    }
    // Takes what has been appended so far, without waiting.
    void Drain() { Collect(0); }

    // Waits until the reader has ingested everything the driver queued so far, whatever
    // the request filters let through: a process record is queued behind it, and process
    // records reach the process table (and raise its changed flag) past every request filter.
    static void WaitForIngestion()
    {
        LogList.TakeProcessListChanged();
        TESTFS_RESULT notified = Send(TESTFS_NOTIFY_PROCESS, 0, 0x1234, GetCurrentProcessId(), 1);
        EXPECT_EQ(notified.Information, 1u);
        EXPECT_TRUE(WaitUntil([] { return LogList.TakeProcessListChanged(); })) << "the process record never came";
    }

    // Waits until everything queued so far has been ingested: a request that the
    // default filters pass is sent and awaited. Returns what came before it.
    std::vector<TLogEntry*> Settle()
    {
        SetDefaultFilters();
        ProcessList.SetLoggingOfAll(true);
        const DWORD sentinel = 0x00223457;
        DWORD bytes = 0;
        DeviceIoControl(SentinelFile, sentinel, nullptr, 0, nullptr, 0, &bytes, nullptr);
        std::vector<TLogEntry*> before;
        bool arrived = WaitUntil([&] {
            while (TLogEntry* entry = LogList.TakeFirst()) {
                Taken.push_back(entry);
                if (entry->Kind == 1 && entry->MajorFunction == 0x0E && entry->Parameters[2] == sentinel)
                    return true;
                before.push_back(entry);
            }
            return false;
        });
        EXPECT_TRUE(arrived) << "the sentinel request never arrived";
        return before;
    }
    ~VantInterface() override
    {
        for (TLogEntry* entry : Taken)
            FreeLogEntry(entry);
    }

    // A read that reaches the driver before ReadFile returns.
    static void ReadSentinelFile()
    {
        char data[8];
        DWORD bytes = 0;
        OVERLAPPED at = {};
        EXPECT_TRUE(ReadFile(SentinelFile, data, sizeof(data), &bytes, &at));
    }
    static void OpenAndClose()
    {
        HANDLE file = CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    static TESTFS_RESULT Send(uint32_t commandCode, uint32_t infoClass, uint32_t length, int64_t offset = 0,
                              uint32_t count = 0)
    {
        return TestFsCommand(
            {.Command = commandCode, .Class = infoClass, .Length = length, .Offset = offset, .Count = count});
    }

    static TVantInterface* Capture;
    static HANDLE SentinelFile;
    static TReaderControl Control;
    static DWORD InstallResult;
    static DWORD ConnectResult;
    std::vector<TLogEntry*> Taken;
};

TVantInterface* VantInterface::Capture = nullptr;
HANDLE VantInterface::SentinelFile = INVALID_HANDLE_VALUE;
TReaderControl VantInterface::Control = {};
DWORD VantInterface::InstallResult = 1;
DWORD VantInterface::ConnectResult = 1;

TEST_F(VantInterface, IsInstalledFromTheProgramsResources)
{
    EXPECT_TRUE(IsServiceRunning(L"Vant"));
    wchar_t installed[MAX_PATH];
    GetInstalledDriverPath(L"Vant", installed, MAX_PATH);
    EXPECT_GT(GetFileVersion64(installed), 0);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\Vant", 0, KEY_READ, &key), 0);
    wchar_t imagePath[MAX_PATH] = L"";
    DWORD bytes = sizeof(imagePath);
    RegQueryValueExW(key, L"ImagePath", nullptr, nullptr, reinterpret_cast<BYTE*>(imagePath), &bytes);
    RegCloseKey(key);
    EXPECT_STREQ(imagePath, L"\\SystemRoot\\System32\\drivers\\Vant.sys");
    // A second installation over the running driver changes nothing and succeeds.
    EXPECT_EQ(Capture->Install(), 0u);
    EXPECT_EQ(Capture->CheckVersion(), 0u);
}

TEST_F(VantInterface, RequestsBecomeLogEntries)
{
    HANDLE file = CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char data[16];
    DWORD bytes = 0;
    ASSERT_TRUE(ReadFile(file, data, sizeof(data), &bytes, nullptr));
    ASSERT_TRUE(WriteFile(file, "written!", 8, &bytes, nullptr));
    Send(TESTFS_SEND_QUERY_INFORMATION, 4, 40);
    Send(TESTFS_FASTIO_READ, 0, 20, 0x100);
    Send(TESTFS_FASTIO_DEVICE_CONTROL, 0x90018, 0);
    CloseHandle(file);

    auto entries = Collect(7);
    ASSERT_EQ(entries.size(), 7u);
    const uint32_t kinds[] = {1, 1, 1, 1, 2, 2, 1};
    const uint32_t majors[] = {0x00, 0x03, 0x04, 0x05, 2, 10, 0x02};
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i]->Kind, kinds[i]) << i;
        EXPECT_EQ(entries[i]->MajorFunction, majors[i]) << i;
        EXPECT_STREQ(entries[i]->Path, TestFsDevice) << i;
        EXPECT_NE(entries[i]->FileObject, 0u) << i;
        if (i > 0) {
            EXPECT_GT(entries[i]->Sequence, entries[i - 1]->Sequence) << i;
        }
    }
    const TLogEntry& read = *entries[1];
    EXPECT_EQ(read.Parameters[0], 16u);
    ASSERT_EQ(read.ExtraLength, 16u);
    EXPECT_EQ(EntryExtraData(read)[0], TESTFS_READ_BYTE(0));
    EXPECT_EQ(read.Information, 16u);
    EXPECT_EQ(entries[2]->ExtraLength, 8u);
    EXPECT_EQ(entries[3]->Parameters[1], 4u);  // FileBasicInformation
    EXPECT_EQ(entries[3]->ExtraLength, 40u);
    const TLogEntry& fastRead = *entries[4];
    EXPECT_EQ(EntryTail(fastRead).FastIoOffset, 0x100);
    EXPECT_EQ(EntryTail(fastRead).FastIoLength, 20u);
    EXPECT_EQ(fastRead.ExtraLength, 20u);
    EXPECT_EQ(fastRead.Irp, LogMarker64);
    EXPECT_EQ(fastRead.StackFlags, StackFlagsMarker);
    EXPECT_EQ(entries[5]->Parameters[2], 0x90018u);

    wchar_t details[256];
    Capture->FormatMoreInfo(fastRead, details, 256, true);
    EXPECT_STREQ(details, L"Offset 00000000-00000100 ToRead 14 Read 14");
    Capture->FormatMoreInfo(read, details, 256, true);
    EXPECT_STREQ(details, L"Offset 00000000-00000000 ToRead 10 Read 10");
}

// The filters act in turn on what the driver reports: each drops its requests alone.
// Only requests that reach the driver before their call returns are used here: a
// close reaches it later, after the filter under test may have changed.
TEST_F(VantInterface, TheFiltersDropWhatTheyExclude)
{
    auto readOnce = ReadSentinelFile;
    readOnce();
    auto probe = Settle();
    ASSERT_EQ(probe.size(), 1u);
    EXPECT_EQ(probe[0]->MajorFunction, 0x03u);
    const uint64_t requester = probe[0]->ProcessId;

    // Each filter stays in force until the reader has ingested its request (a process
    // record queued behind it has come through), then Settle restores the defaults and
    // checks that nothing slipped through.
    FilterSettings.IrpFilter1 &= ~(1u << 3);  // IRP_MJ_READ
    readOnce();
    WaitForIngestion();
    EXPECT_TRUE(Settle().empty());

    FilterSettings.StatusFilter = ~StatusBitOther;  // the directory query ends with STATUS_NO_MORE_FILES
    Send(TESTFS_SEND_QUERY_DIRECTORY, 3, 64);
    WaitForIngestion();
    EXPECT_TRUE(Settle().empty());

    ProcessList.Lock(true);
    ASSERT_NE(ProcessList.Get(requester), nullptr);
    ProcessList.Get(requester)->ProcessFlags &= ~ProcessLogged;
    ProcessList.Unlock();
    readOnce();
    WaitForIngestion();
    EXPECT_TRUE(Settle().empty());

    ASSERT_EQ(SetPathLists(L"*\0", L"\\Device\\VantTest*\0"), 0u);
    readOnce();
    WaitForIngestion();
    EXPECT_TRUE(Settle().empty());

    // With capture off the driver's buffers are read and dropped: nothing comes back later.
    // Nothing else is queued (Settle took it all), so the next read that is dropped holds
    // this request.
    uint64_t dropped = Capture->Counters.UncapturedReads;
    FilterSettings.CaptureEvents = 0;
    readOnce();
    EXPECT_TRUE(WaitUntil([&] { return Capture->Counters.UncapturedReads > dropped; }));
    EXPECT_TRUE(Settle().empty());

    // And with the filters back, the same request is logged again.
    readOnce();
    EXPECT_EQ(Settle().size(), 1u);
}

TEST_F(VantInterface, AttachesAndDetachesByName)
{
    HMENU menu = CreatePopupMenu();
    ASSERT_EQ(Capture->FillVolumesMenu(menu), 0u);
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    wchar_t text[64] = L"";
    GetMenuStringW(menu, 41027, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(text, TestFsDevice);
    EXPECT_EQ(GetMenuState(menu, 41027, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));

    // Requests on a detached device are not seen. A read completes before its call returns
    // (a close would reach the device only later, perhaps once it is attached again), so
    // the read is judged once the device is attached again, by the sentinel behind it.
    ASSERT_EQ(Capture->AttachByName(nullptr, TestFsDevice, false), 0u);
    ReadSentinelFile();
    // The menu keeps the device, unchecked; filling it again adds nothing.
    DestroyMenu(menu);
    menu = CreatePopupMenu();
    ASSERT_EQ(Capture->FillVolumesMenu(menu), 0u);
    EXPECT_EQ(GetMenuState(menu, 41027, MF_BYCOMMAND) & MF_CHECKED, 0u);
    ASSERT_EQ(Capture->FillVolumesMenu(menu), 0u);
    EXPECT_EQ(GetMenuItemCount(menu), 1);
    DestroyMenu(menu);

    EXPECT_EQ(Capture->AttachByName(nullptr, L"\\Device\\VantrelNoSuchDevice", true), 2u);
    ASSERT_EQ(Capture->AttachByName(nullptr, TestFsDevice, true), 0u);
    EXPECT_TRUE(Settle().empty());
    OpenAndClose();
    auto entries = Collect(2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->MajorFunction, 0x00u);
    EXPECT_EQ(entries[1]->MajorFunction, 0x02u);

    EXPECT_EQ(Capture->DetachAll(), 0u);
    ReadSentinelFile();
    ASSERT_EQ(Capture->AttachByName(nullptr, TestFsDevice, true), 0u);
    EXPECT_TRUE(Settle().empty());
}

TEST_F(VantInterface, StatisticsAndOptionsReachTheDriver)
{
    OpenAndClose();
    Collect(2);
    TDriverStatistics statistics;
    ASSERT_EQ(Capture->GetStatistics(statistics), 0u);
    EXPECT_GE(statistics.Counters[0], 2u);
    ASSERT_EQ(Capture->ResetStatistics(), 0u);
    ASSERT_EQ(Capture->GetStatistics(statistics), 0u);
    EXPECT_EQ(statistics.Counters[0], 0u);
    // Counted again from zero: exactly the open and the close (both records awaited).
    OpenAndClose();
    EXPECT_EQ(Collect(2).size(), 2u);
    ASSERT_EQ(Capture->GetStatistics(statistics), 0u);
    EXPECT_EQ(statistics.Counters[0], 2u);
    EXPECT_EQ(statistics.Counters[1], 0u);  // no Fast I/O

    EXPECT_EQ(Capture->SetOptions(10000, 1000), 0u);
    EXPECT_EQ(Capture->SetNameQueryMethod(1), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(Capture->SetNewVolumes(true), 0u);
    EXPECT_TRUE(Capture->GetNewVolumes());
    EXPECT_EQ(Capture->SetNewVolumes(false), 0u);
    EXPECT_FALSE(Capture->GetNewVolumes());
    EXPECT_EQ(Capture->SetControlDevices(true), 0u);
    EXPECT_TRUE(Capture->GetControlDevices());
    EXPECT_EQ(Capture->SetControlDevices(false), 0u);
}

TEST(VantUninstall, RemovesTheFileAndTheServiceKey)
{
    OsVersion = 0x0601;
    std::wstring error;
    ASSERT_TRUE(InstallTestFileSystem(&error)) << testing::PrintToString(error);
    TVantInterface capture;
    ASSERT_EQ(capture.Install(), 0u);
    // A loaded driver's file cannot be deleted here: stop it first, as a restart would.
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceW(manager, L"Vant", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(StopService(service), 0u);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);

    // A driver that starts with the system is left alone.
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\Vant", 0, KEY_ALL_ACCESS, &key), 0);
    WriteRegistryDword(key, L"Start", 2);
    EXPECT_EQ(capture.Uninstall(), 0u);
    wchar_t installed[MAX_PATH];
    GetInstalledDriverPath(L"Vant", installed, MAX_PATH);
    EXPECT_NE(GetFileAttributesW(installed), INVALID_FILE_ATTRIBUTES);
    WriteRegistryDword(key, L"Start", 3);
    RegCloseKey(key);

    EXPECT_EQ(capture.Uninstall(), 0u);
    EXPECT_EQ(GetFileAttributesW(installed), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\Vant", 0, KEY_READ, &key), 0);
    RemoveTestDrivers();
}

}  // namespace
