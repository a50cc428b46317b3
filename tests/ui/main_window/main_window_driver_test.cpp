// The main window over the legacy back-end and the Wine build of its driver, attached
// above the test file system: requests sent to the file system become rows.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "capture/vant_interface.h"
#include "config/startup_state.h"
#include "support/driver_install.h"
#include "ui/main_window_fixture.h"

namespace {

TEST(MainWindowWithDriver, RequestsBecomeRowsWithTheirTexts)
{
    ResetProgramState();
    std::wstring error;
    ASSERT_TRUE(InstallTestFileSystem(&error)) << testing::PrintToString(error);
    auto* capture = new TVantInterface;
    ASSERT_EQ(capture->Install(), 0u);

    // The program attaches where its command line says.
    auto* run = StartAttachedToTestFs(capture);
    ASSERT_NE(run->Window(), nullptr);
    HWND list = run->List();

    HANDLE file = CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char data[16];
    DWORD bytes = 0;
    EXPECT_TRUE(ReadFile(file, data, sizeof(data), &bytes, nullptr));
    EXPECT_TRUE(WriteFile(file, "written!", 8, &bytes, nullptr));
    CloseHandle(file);

    // Create, read, write and close, drained by the window's own timer.
    EXPECT_TRUE(WaitUntil([&] { return RowCount(list) >= 4; }));
    ASSERT_GE(RowCount(list), 4);
    struct TRow {
        const wchar_t* Request;
        const wchar_t* Detail;  // null: not checked
    };
    const TRow expected[] = {
        {L"IRP_MJ_CREATE", nullptr},
        {L"IRP_MJ_READ", L"Offset 00000000-00000000 ToRead 10 Read 10"},
        {L"IRP_MJ_WRITE", nullptr},
        {L"IRP_MJ_CLOSE", nullptr},
    };
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring exeName = wcsrchr(self, L'\\') + 1;
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(CellText(list, row, 0), std::to_wstring(row + 1)) << row;
        EXPECT_EQ(CellText(list, row, 3), exeName) << row;
        EXPECT_EQ(CellText(list, row, 4), std::to_wstring(GetCurrentThreadId())) << row;
        EXPECT_EQ(CellText(list, row, 6), L"IRP") << row;
        EXPECT_EQ(CellText(list, row, 8), expected[row].Request) << row;
        EXPECT_EQ(CellText(list, row, 16), L"\\Device\\VantTestFs") << row;
        EXPECT_EQ(CellText(list, row, 17), L"STATUS_SUCCESS") << row;
        EXPECT_EQ(CellText(list, row, 11).size(), 16u) << row;  // the file object
        if (expected[row].Detail) {
            EXPECT_EQ(CellText(list, row, 18), expected[row].Detail) << row;
        }
    }
    wchar_t title[128];
    GetWindowTextW(run->Window(), title, 128);
    EXPECT_STREQ(title, L"Vantrel [using Vant driver] ");

    run->Close();
    delete run;
    capture->Uninstall();
    delete capture;
    RemoveTestDrivers();
}

}  // namespace
