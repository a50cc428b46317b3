// The statistics window and the legacy options dialog over the Wine build of Vant.sys,
// attached above the test file system.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "capture/vant_interface.h"
#include "config/settings.h"
#include "config/startup_state.h"
#include "drivers/driver_option_keys.h"
#include "drivers/registry_values.h"
#include "kernel/legacy/vant_protocol.h"
#include "res/resource.h"
#include "support/dialog_finder.h"
#include "support/driver_install.h"
#include "support/wait.h"
#include "ui/dialogs/vant_options_dialog.h"
#include "ui/main_window/main_window_data.h"
#include "ui/main_window_fixture.h"

namespace {

constexpr const wchar_t* TestDevice = L"\\Device\\VantTestFs";

// Requests of the demo's kind on the test volume: an open, reads, a write, a close.
void RunRequests(int reads)
{
    HANDLE file = CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char data[16];
    DWORD bytes = 0;
    for (int i = 0; i < reads; ++i)
        EXPECT_TRUE(ReadFile(file, data, sizeof(data), &bytes, nullptr));
    EXPECT_TRUE(WriteFile(file, "written!", 8, &bytes, nullptr));
    CloseHandle(file);
}

std::wstring Field(HWND window, int id)
{
    return WindowText(GetDlgItem(window, id));
}

TEST(DriverStatisticsWithDriver, CountersMoveWithTheRequestsAndResetZeroesThem)
{
    ResetProgramState();
    std::wstring error;
    ASSERT_TRUE(InstallTestFileSystem(&error)) << testing::PrintToString(error);
    auto* capture = new TVantInterface;
    ASSERT_EQ(capture->Install(), 0u);
    auto* run = StartAttachedToTestFs(capture);
    ASSERT_NE(run->Window(), nullptr);
    HWND statistics = nullptr;
    HMENU volumes = nullptr;
    run->OnUi([&] {
        TMainWindowData* data = GetMainWindowData(run->Window());
        statistics = data->StatisticsWnd;
        volumes = data->VolumesMenu;
    });
    ASSERT_NE(statistics, nullptr);
    EXPECT_FALSE(IsWindowVisible(statistics));
    EXPECT_EQ(GetMenuState(volumes, IDM_DRIVER_STATISTICS, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED), 0u);

    PostMessageW(run->Window(), WM_COMMAND, IDM_DRIVER_STATISTICS, 0);
    run->Sync();
    EXPECT_TRUE(IsWindowVisible(statistics));
    EXPECT_EQ(GetMenuState(volumes, IDM_DRIVER_STATISTICS, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));

    // The window's own timer shows the driver's counts as the requests pass.
    RunRequests(5);
    HWND list = run->List();
    // The close is the last request; once its row is there, nothing more is under way.
    EXPECT_TRUE(WaitUntil([&] { return RowCount(list) >= 8 && CellText(list, RowCount(list) - 1, 8) == L"IRP_MJ_CLOSE"; }));
    // Every row is an IRP the driver counted.
    std::wstring rows = std::to_wstring(RowCount(list));
    EXPECT_TRUE(WaitUntil([&] { return Field(statistics, IDC_STAT_IRP_REQUESTS) == rows; }))
        << testing::PrintToString(Field(statistics, IDC_STAT_IRP_REQUESTS));
    EXPECT_NE(Field(statistics, IDC_STAT_NAME_LOOKUPS), L"0");
    std::wstring ratio = Field(statistics, IDC_STAT_HIT_RATIO);
    EXPECT_EQ(ratio.size(), 9u);
    EXPECT_EQ(ratio.back(), L'%');

    // Reset answers at once, without waiting for the next tick.
    SendMessageW(GetDlgItem(statistics, IDC_STAT_RESET), BM_CLICK, 0, 0);
    EXPECT_EQ(Field(statistics, IDC_STAT_IRP_REQUESTS), L"0");
    EXPECT_EQ(Field(statistics, IDC_STAT_NAME_LOOKUPS), L"0");
    EXPECT_EQ(Field(statistics, IDC_STAT_HIT_RATIO), L"    0.00%");

    // They move again with the next requests.
    RunRequests(1);
    EXPECT_TRUE(WaitUntil([&] { return Field(statistics, IDC_STAT_IRP_REQUESTS) != L"0"; }));

    // Closed while shown: its place and visibility are kept for the next start.
    RECT rect;
    GetWindowRect(statistics, &rect);
    run->Close();
    delete run;
    EXPECT_EQ(Settings.StatisticsWindow.Visible, 1u);
    EXPECT_EQ(Settings.StatisticsWindow.Left, rect.left);
    EXPECT_EQ(Settings.StatisticsWindow.Bottom, rect.bottom);
    capture->Uninstall();
    delete capture;
    RemoveTestDrivers();
}

// A legacy back-end that never reads: the driver's records stay queued, so that a test
// sees what the allowance does with them.
class TQuietVant : public TVantInterface {
public:
    DWORD ReadLoop() override
    {
        WaitForSingleObject(Reader->StopEvent, INFINITE);
        return 0;
    }
};

// The records queued in the driver, read through the back-end's own channel.
std::vector<VANT_RECORD_HEADER> TakeRecords(HANDLE device)
{
    std::vector<VANT_RECORD_HEADER> headers;
    std::string buffer(1 << 20, '\0');
    for (;;) {
        DWORD bytes = 0;
        if (!DeviceIoControl(device, VANT_IOCTL_READ_LOG, nullptr, 0, buffer.data(), static_cast<DWORD>(buffer.size()),
                             &bytes, nullptr) ||
            bytes == 0)
            return headers;
        for (DWORD at = 0; at + sizeof(VANT_RECORD_HEADER) <= bytes;) {
            VANT_RECORD_HEADER header;
            memcpy(&header, buffer.data() + at, sizeof(header));
            if (header.Length < sizeof(header))
                return headers;
            headers.push_back(header);
            at += header.Length;
        }
    }
}

// The record count through the dialog, OK pressed; the dialog's result.
INT_PTR SetMaxRecordsThroughTheDialog(const wchar_t* count)
{
    DWORD thread = GetCurrentThreadId();
    std::thread driver([&] {
        HWND dialog = WaitForThreadDialog(thread, L"Vantrel driver options", WaitLimitMs);
        if (!dialog)
            return;
        SetDlgItemTextW(dialog, IDC_MAX_RECORDS, count);
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        if (IsWindowVisible(dialog))
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    INT_PTR result = ShowVantOptions(nullptr);
    driver.join();
    return result;
}

TEST(VantOptionsWithDriver, TheDialogChangesTheRunningDriversAllowance)
{
    ResetProgramState();
    std::wstring error;
    ASSERT_TRUE(InstallTestFileSystem(&error)) << testing::PrintToString(error);
    auto* capture = new TQuietVant;
    ASSERT_EQ(capture->Install(), 0u);
    TReaderControl control{};
    control.MaxRecords = 10000;
    control.StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(capture->Connect(control), 0u);
    ASSERT_EQ(capture->AttachByName(L"", TestDevice, true), 0u);
    CaptureInterface = capture;
    // The options go to a key of the test's own; the driver hears of them through the dialog only.
    const wchar_t* root = L"Software\\VantrelTests\\DriverOptionsWithDriver";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, root, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    SetDriverOptionsRoot(key);
    TakeRecords(capture->Handle);

    // Three records at most: the fourth request gets the allowance-exceeded record,
    // the later ones none, until the queue is read.
    ASSERT_EQ(SetMaxRecordsThroughTheDialog(L"3"), IDOK);
    RunRequests(6);
    std::vector<VANT_RECORD_HEADER> records = TakeRecords(capture->Handle);
    ASSERT_EQ(records.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(records[i].Flags & VANT_FLAG_ALLOWANCE_EXCEEDED, 0u) << i;
    EXPECT_EQ(records[3].Flags & ~VANT_RECORD_TYPE_MASK, 0xA0000000u);

    // Back to the default: the same requests all arrive, none flagged.
    ASSERT_EQ(SetMaxRecordsThroughTheDialog(L"10000"), IDOK);
    // The close of the earlier file may still be on its way.
    TakeRecords(capture->Handle);
    RunRequests(6);
    records = TakeRecords(capture->Handle);
    EXPECT_GE(records.size(), 8u);
    for (const VANT_RECORD_HEADER& record : records)
        EXPECT_EQ(record.Flags & VANT_FLAG_ALLOWANCE_EXCEEDED, 0u);

    CaptureInterface = nullptr;
    SetDriverOptionsRoot(nullptr);
    RegCloseKey(key);
    DeleteKeyTree(HKEY_CURRENT_USER, root);
    capture->AttachByName(L"", TestDevice, false);
    SetEvent(control.StopEvent);
    capture->Disconnect();
    CloseHandle(control.StopEvent);
    capture->Uninstall();
    delete capture;
    RemoveTestDrivers();
}

}  // namespace
