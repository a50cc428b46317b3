#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "config/settings.h"
#include "config/startup_state.h"
#include "res/resource.h"
#include "support/dialog_finder.h"
#include "support/queue_marker.h"
#include "support/wait.h"
#include "ui/dialogs/unsigned_drivers_dialog.h"
#include "ui/toolkit/dialog_helpers.h"

namespace {

constexpr const wchar_t* Caption = L"Unsigned drivers are not allowed";

// Marks the dialog thread's queue, so that a test knows a posted click was handled.
TQueueMarker* Marker = nullptr;

// Runs dialog 134 on this thread while `drive` works it from another thread.
template <typename TDrive>
INT_PTR RunDialog(TDrive drive)
{
    TQueueMarker marker;
    Marker = &marker;
    DWORD thread = GetCurrentThreadId();
    std::thread driver([&] {
        HWND dialog = WaitForThreadDialog(thread, Caption, WaitLimitMs);
        drive(dialog);
    });
    INT_PTR result = ShowUnsignedDriversDialog();
    driver.join();
    Marker = nullptr;
    return result;
}

// Waits until the posted click has been handled.
void Settle()
{
    EXPECT_TRUE(Marker && Marker->Settle());
}

TEST(UnsignedDriversDialog, OkWaitsForAChoiceAndRestartFollowsTestSigning)
{
    bool ok[4] = {}, restart[4] = {};
    int checked = -2;
    HWND firstRadio = nullptr;
    INT_PTR result = RunDialog([&](HWND dialog) {
        if (!dialog)
            return;
        firstRadio = GetDlgItem(dialog, IDC_SIGNING_FILETRACE);
        ok[0] = IsControlEnabled(dialog, IDOK);
        restart[0] = IsControlEnabled(dialog, IDC_SIGNING_RESTART);
        ClickButton(dialog, IDC_SIGNING_ENABLE);
        Settle();
        ok[1] = IsControlEnabled(dialog, IDOK);
        restart[1] = IsControlEnabled(dialog, IDC_SIGNING_RESTART);
        ClickButton(dialog, IDC_SIGNING_EXIT);
        Settle();
        ok[2] = IsControlEnabled(dialog, IDOK);
        restart[2] = IsControlEnabled(dialog, IDC_SIGNING_RESTART);
        checked = GetCheckedRadio(dialog, IDC_SIGNING_FILETRACE);
        ClickButton(dialog, IDOK);
    });
    EXPECT_FALSE(ok[0]);
    EXPECT_FALSE(restart[0]);
    EXPECT_TRUE(ok[1]);
    EXPECT_TRUE(restart[1]);
    EXPECT_TRUE(ok[2]);
    EXPECT_FALSE(restart[2]);
    EXPECT_EQ(checked, 3);  // "Exit Vantrel" is the fourth of the group
    EXPECT_EQ(result, 0);   // and ends the program
    EXPECT_NE(firstRadio, nullptr);
}

TEST(UnsignedDriversDialog, ChoicesDecideTheResult)
{
    struct TCase {
        int Radio;
        INT_PTR Result;
        int32_t FilterType;
    };
    const TCase cases[] = {
        {IDC_SIGNING_FILETRACE, IDOK, 3},
        {IDC_SIGNING_JUST_RUN, IDOK, 1},
        {IDC_SIGNING_EXIT, 0, 1},
    };
    for (const TCase& c : cases) {
        Settings.FilterType = 1;
        INT_PTR result = RunDialog([&](HWND dialog) {
            ClickButton(dialog, c.Radio);
            Settle();
            ClickButton(dialog, IDOK);
        });
        EXPECT_EQ(result, c.Result) << c.Radio;
        EXPECT_EQ(Settings.FilterType, c.FilterType) << c.Radio;
    }
}

TEST(UnsignedDriversDialog, EscapeEndsTheProgram)
{
    INT_PTR result = RunDialog([](HWND dialog) {
        ClickButton(dialog, IDC_SIGNING_JUST_RUN);
        Settle();
        // Escape reaches the dialog as IDCANCEL through its message loop.
        HWND focus = GetDlgItem(dialog, IDC_SIGNING_JUST_RUN);
        PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageW(focus, WM_KEYUP, VK_ESCAPE, 0);
    });
    EXPECT_EQ(result, 0);
}

TEST(UnsignedDriversDialog, FailedBcdeditKeepsTheDialogOpen)
{
    // Wine has no bcdedit.exe in its system folder. A planted one in the current
    // folder must not be started instead: the error is "file not found".
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::wstring planted = std::wstring(folder) + L"\\bcdedit.exe";
    CopyFileW(L"C:\\windows\\system32\\notepad.exe", planted.c_str(), FALSE);
    std::wstring errorText;
    bool stillOpen = false;
    INT_PTR result = RunDialog([&](HWND dialog) {
        DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
        ClickButton(dialog, IDC_SIGNING_ENABLE);
        Settle();
        ClickButton(dialog, IDOK);
        HWND box = WaitForThreadDialog(thread, L"Error", WaitLimitMs);
        if (box) {
            errorText = MessageBoxText(box);
            ClickButton(box, IDOK);
        }
        Settle();
        stillOpen = IsWindow(dialog) && IsWindowVisible(dialog);
        ClickButton(dialog, IDCANCEL);
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    DeleteFileW(planted.c_str());
    EXPECT_EQ(errorText, L"Error launching Bcdedit.exe (error code: 2).\nCannot enable unsigned drivers");
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, 0);
}

TEST(CheckDriverSigning, OlderSystemsAndTestSignedBootsGoOn)
{
    uint32_t savedVersion = OsVersion;
    OsVersion = 0x0502;
    EXPECT_TRUE(CheckDriverSigning());  // no dialog: it would block this test
    // Vista and newer go on without a question when the current boot allows test-signed
    // drivers; a dialog that appears all the same is answered with "Exit" and fails the test.
    OsVersion = 0x0601;
    HKEY control = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control", 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, &control),
              0);
    const wchar_t options[] = L" NOEXECUTE=OPTIN  TESTSIGNING";
    ASSERT_EQ(RegSetValueExW(control, L"SystemStartOptions", 0, REG_SZ, reinterpret_cast<const BYTE*>(options),
                             sizeof(options)),
              0);
    DWORD thread = GetCurrentThreadId();
    std::atomic<bool> finished{false};
    bool asked = false;
    std::thread watcher([&] {
        while (!finished.load()) {
            if (HWND dialog = WaitForThreadDialog(thread, Caption, 100)) {
                asked = true;
                ClickButton(dialog, IDC_SIGNING_EXIT);
                ClickButton(dialog, IDOK);
            }
        }
    });
    EXPECT_TRUE(CheckDriverSigning());
    finished.store(true);
    watcher.join();
    EXPECT_FALSE(asked);
    RegDeleteValueW(control, L"SystemStartOptions");
    RegCloseKey(control);
    OsVersion = savedVersion;
}

}  // namespace
