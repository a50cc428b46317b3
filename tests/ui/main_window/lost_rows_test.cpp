// Records lost for want of memory are told: the title counts them, and an unattended
// run that lost any ends with an error and says in its error file what it saved.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "config/settings.h"
#include "config/unattended.h"
#include "log/log_list.h"
#include "support/file_bytes.h"
#include "ui/main_window/main_window_data.h"
#include "ui/main_window/status_bar.h"
#include "ui/main_window_fixture.h"

namespace {

constexpr uint32_t AllFeatures = 0x7F;

std::wstring Title(HWND window)
{
    wchar_t title[1024] = L"";
    GetWindowTextW(window, title, 1024);
    return title;
}

std::wstring TempFile(const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"vantrel-lost-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

TEST(LostRows, TheTitleCountsTheDroppedRecords)
{
    ResetProgramState();
    TScriptedCapture capture(AllFeatures);
    TMainWindowRun run(&capture);
    ASSERT_NE(run.Window(), nullptr);
    run.Fill();
    EXPECT_EQ(Title(run.Window()).find(L"dropped"), std::wstring::npos);
    for (int i = 0; i < 3; ++i)
        LogList.CountDropped();
    run.Fill();
    EXPECT_NE(Title(run.Window()).find(L"[3 records dropped for want of memory] "), std::wstring::npos)
        << Title(run.Window());
    // The status bar's part for losses says it too.
    std::wstring part;
    run.OnUi([&] {
        wchar_t text[256] = L"";
        if (HWND bar = GetMainWindowData(run.Window())->StatusBar)
            SendMessageW(bar, SB_GETTEXTW, StatusLost, reinterpret_cast<LPARAM>(text));
        part = text;
    });
    EXPECT_EQ(part, L"3 records dropped");
    run.Close();
}

// The run closes itself at its time, saves what it holds, and its result (the program's
// exit code) is 0 only when nothing was lost.
TEST(LostRows, AnUnattendedRunThatLostRecordsEndsWithAnErrorAndSaysSo)
{
    for (int dropped : {0, 2}) {
        ResetProgramState();
        Settings.Columns = 0x10001;
        std::wstring saved = TempFile(L"run.txt");
        std::wstring errors = saved + L".error.txt";
        DeleteFileW(saved.c_str());
        DeleteFileW(errors.c_str());
        Unattended = {};
        Unattended.RunSeconds = 2;
        wcscpy(Unattended.SavePath, saved.c_str());
        Unattended.SaveResult = ERROR_CANCELLED;
        TScriptedCapture capture(AllFeatures);
        TMainWindowRun run(&capture);
        ASSERT_NE(run.Window(), nullptr);
        InjectEntry(NewBareEntry(1, L"C:\\one"));
        run.Fill();
        InjectEntry(NewBareEntry(2, L"C:\\two"));  // still waiting at the close: saved too
        for (int i = 0; i < dropped; ++i)
            LogList.CountDropped();
        EXPECT_TRUE(run.WaitForEnd(20000));
        EXPECT_EQ(ReadFileBytes(saved), "#\tPath\r\n1\tC:\\one\r\n2\tC:\\two\r\n");
        if (dropped == 0) {
            EXPECT_EQ(Unattended.SaveResult, 0u);
            EXPECT_EQ(GetFileAttributesW(errors.c_str()), INVALID_FILE_ATTRIBUTES);
        } else {
            EXPECT_EQ(Unattended.SaveResult, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
            EXPECT_NE(ReadFileBytes(errors).find("2 rows were saved, 2 records were dropped and 0 still waited"),
                      std::string::npos)
                << ReadFileBytes(errors);
        }
        Unattended = {};
        Unattended.SaveResult = ERROR_CANCELLED;
        DeleteFileW(saved.c_str());
        DeleteFileW(errors.c_str());
    }
}

}  // namespace
