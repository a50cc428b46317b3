// The legacy driver's frames and modules end to end, through the program's reader: a
// request the test file system sends through the filter arrives with a kernel frame
// inside the file system's image, and an image mapped while the filter runs is named
// by the program's module table at the address where it was mapped.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "capture/vant_interface.h"
#include "config/startup_state.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/module_table.h"
#include "log/process_list.h"
#include "log/stack_table.h"
#include "support/driver_install.h"
#include "support/test_fs_command.h"
#include "support/wait.h"
#include "test_fs_protocol.h"

namespace {

class VantStackFrames : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        OsVersion = 0x0601;
        std::wstring error;
        ASSERT_TRUE(InstallTestFileSystem(&error)) << testing::PrintToString(error);
        DeviceNameMap.Create();
        ProcessList.Create();
        SetDefaultFilters();
        StackTable.Clear();
        ModuleTable.Clear();
        Capture = new TVantInterface;
        Control.StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Control.MaxRecords = 10000;
        InstallResult = Capture->Install();
        if (InstallResult == 0)
            ConnectResult = Capture->Connect(Control);
        // An image mapped after the filter started: the filter reports it.
        if (ConnectResult == 0 && !LoadTestImage(&error)) {
            ConnectResult = ERROR_SERVICE_NOT_ACTIVE;
            ADD_FAILURE() << testing::PrintToString(error);
        }
    }
    static void TearDownTestSuite()
    {
        Control.Closing = 1;
        SetEvent(Control.StopEvent);
        Capture->DetachAll();
        Capture->Disconnect();
        delete Capture;
        CloseHandle(Control.StopEvent);
        RemoveTestDrivers();
        SetPathLists(nullptr, nullptr);
        ProcessList.Destroy();
        DeviceNameMap.Destroy();
        StackTable.Clear();
        ModuleTable.Clear();
    }
    ~VantStackFrames() override
    {
        for (TLogEntry* entry : Taken)
            FreeLogEntry(entry);
    }

    static TVantInterface* Capture;
    static TReaderControl Control;
    static DWORD InstallResult;
    static DWORD ConnectResult;
    std::vector<TLogEntry*> Taken;
};

TVantInterface* VantStackFrames::Capture = nullptr;
TReaderControl VantStackFrames::Control = {};
DWORD VantStackFrames::InstallResult = 1;
DWORD VantStackFrames::ConnectResult = 1;

TEST_F(VantStackFrames, FramesComeWithTheirRequestAndModulesAreNamed)
{
    ASSERT_EQ(InstallResult, 0u);
    ASSERT_EQ(ConnectResult, 0u);
    ASSERT_EQ(Capture->AttachByName(nullptr, L"\\Device\\VantTestFs", true), 0u);
    ProcessList.SetLoggingOfAll(true);
    TESTFS_RESULT image = TestFsCommand({.Command = TESTFS_IMAGE_RANGE});
    ASSERT_NE(image.Answer, 0u);
    const uint64_t base = image.Information;
    const uint64_t end = base + image.Answer;

    // A query the file system builds and sends down through the filter itself, for a
    // file open on its volume.
    HANDLE file = CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    TestFsCommand({.Command = TESTFS_SEND_QUERY_INFORMATION, .Class = 5, .Length = 24});
    CloseHandle(file);
    TLogEntry* query = nullptr;
    WaitUntil([&] {
        while (TLogEntry* entry = LogList.TakeFirst()) {
            Taken.push_back(entry);
            if (entry->Kind == 1 && entry->MajorFunction == 0x05 && EntryStack(*entry) != NoStack)
                query = entry;
        }
        return query != nullptr;
    });
    ASSERT_NE(query, nullptr) << "no query with frames arrived";
    TStackFrames frames;
    ASSERT_TRUE(StackTable.Find(EntryStack(*query), frames));
    int inside = 0;
    for (uint32_t i = 0; i < frames.KernelFrames; ++i)
        inside += frames.Frames[i] >= base && frames.Frames[i] < end;
    EXPECT_GE(inside, 1) << "no kernel frame lies inside the test file system's image";

    // The image mapped after the filter started is named at its place, from its time on.
    std::wstring driver = std::wstring(L"\\Driver\\") + TESTFS_IMAGE_SERVICE;
    TESTFS_RESULT mapped = TestFsCommand({.Command = TESTFS_IMAGE_RANGE, .Text = driver.c_str()});
    ASSERT_NE(mapped.Answer, 0u);
    uint64_t time = uint64_t{query->TimeSent.dwHighDateTime} << 32 | query->TimeSent.dwLowDateTime;
    TModule module;
    ASSERT_TRUE(ModuleTable.Find(KernelModulesId, mapped.Information + mapped.Answer / 2, time, module));
    EXPECT_EQ(module.Base, mapped.Information);
    EXPECT_EQ(module.Size, mapped.Answer);
    const wchar_t* name = wcsrchr(module.Path, L'\\');
    EXPECT_EQ(_wcsicmp(name ? name + 1 : module.Path, TESTFS_IMAGE_FILE), 0)
        << testing::PrintToString(std::wstring(module.Path));
}

}  // namespace
