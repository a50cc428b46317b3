// Rows that no file holds are thrown away only after a question: closing, Clear
// Display, a driver restart and Open ask "Save the N rows of the log first?".
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "config/settings.h"
#include "config/startup_state.h"
#include "config/unattended.h"
#include "log/filter_settings.h"
#include "log/log_file_writer.h"
#include "log/log_list.h"
#include "res/resource.h"
#include "support/dialog_finder.h"
#include "support/file_bytes.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/open_log.h"
#include "ui/main_window/main_window_data.h"
#include "ui/main_window_fixture.h"

namespace {

constexpr uint32_t AllFeatures = 0x7F;

std::wstring TempFile(const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"vantrel-discard-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

std::wstring Title(HWND window)
{
    wchar_t title[1024] = L"";
    GetWindowTextW(window, title, 1024);
    return title;
}

class DiscardQuestion : public testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        Settings.AskBeforeDiscarding = 1;
        Settings.Columns = 0x10001;  // "#" and Path
        Capture = new TScriptedCapture(AllFeatures);
        Run = new TMainWindowRun(Capture);
        ASSERT_NE(Run->Window(), nullptr);
    }
    void TearDown() override
    {
        Settings.AskBeforeDiscarding = 0;
        Unattended.RunSeconds = 0;
        RestartRequested = false;
        delete Run;
        delete Capture;
        for (const std::wstring& file : Files)
            DeleteFileW(file.c_str());
    }
    TMainWindowData* Data() { return GetMainWindowData(Run->Window()); }

    // `shown` rows in the list and `waiting` entries still in the queue.
    void CaptureRows(int shown, int waiting)
    {
        for (int i = 0; i < shown; ++i)
            InjectEntry(NewBareEntry(100 + i, (L"C:\\shown-" + std::to_wstring(i)).c_str()));
        Run->Fill();
        for (int i = 0; i < waiting; ++i)
            InjectEntry(NewBareEntry(200 + i, (L"C:\\waiting-" + std::to_wstring(i)).c_str()));
    }

    // Posts `command` and answers the box it shows with `button`: the box's text, or
    // empty when none came.
    std::wstring PostAnswering(UINT message, WPARAM command, int button, DWORD waitMs = 3000)
    {
        PostMessageW(Run->Window(), message, command, 0);
        std::wstring text = Run->AnswerMessageBox(button, waitMs);
        // A close may end the window's thread, which then takes no more messages.
        if (message != WM_CLOSE && command != IDM_EXIT)
            Run->Sync();
        return text;
    }

    // Answers the save dialog on the user-interface thread with `path` (a ".txt" name).
    std::thread SaveDialogAnswer(const std::wstring& path)
    {
        Files.push_back(path);
        DWORD thread = Run->ThreadId();
        return std::thread([thread, path] {
            HWND dialog = WaitForThreadDialog(thread, L"Save log to file", 10000);
            if (!dialog)
                return;
            for (int id : {0x480, 0x47C})
                if (HWND field = GetDlgItem(dialog, id))
                    SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
    }

    TScriptedCapture* Capture = nullptr;
    TMainWindowRun* Run = nullptr;
    std::vector<std::wstring> Files;
};

TEST_F(DiscardQuestion, CloseAsksCancelKeepsTheWindowNoClosesIt)
{
    CaptureRows(3, 2);
    // The waiting entries count: they would be lost as well.
    EXPECT_EQ(PostAnswering(WM_COMMAND, IDM_EXIT, IDCANCEL), L"Save the 5 rows of the log first?");
    ASSERT_TRUE(IsWindow(Run->Window()));
    EXPECT_EQ(RowCount(Run->List()), 3);
    EXPECT_EQ(LogList.Waiting(), 2u);
    // The close button's way, answered No: the window goes.
    EXPECT_EQ(PostAnswering(WM_CLOSE, 0, IDNO), L"Save the 5 rows of the log first?");
    EXPECT_TRUE(Run->WaitForEnd());
}

// A logoff asks as a close does; Cancel refuses the end of the session, No lets it end.
TEST_F(DiscardQuestion, TheEndOfTheSessionAsksAndCancelRefusesIt)
{
    CaptureRows(2, 0);
    for (auto [button, answer] : {std::pair{IDCANCEL, FALSE}, std::pair{IDNO, TRUE}}) {
        LRESULT result = -1;
        HWND window = Run->Window();
        std::thread ask([&] { result = SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF); });
        EXPECT_EQ(Run->AnswerMessageBox(button), L"Save the 2 rows of the log first?");
        ask.join();
        EXPECT_EQ(result, answer) << button;
        EXPECT_EQ(RowCount(Run->List()), 2);
    }
}

TEST_F(DiscardQuestion, ClearDisplayAsksAndTheTitleForgetsTheOpenedFile)
{
    // A file opened first: its rows are saved already, so clearing them asks nothing.
    std::wstring log = TempFile(L"opened.vlog");
    Files.push_back(log);
    TLogFileInfo info;
    FillLogFileInfo(info, 1, FILETIME{});
    TLogFileWriter writer;
    ASSERT_EQ(writer.Begin(log.c_str(), info), 0u);
    TLogEntry* entry = NewBareEntry(1, L"C:\\from-file");
    entry->Number = 1;
    ASSERT_EQ(writer.WriteEntry(*entry), 0u);
    FreeLogEntry(entry);
    ASSERT_EQ(writer.Finish(), 0u);
    bool opened = false;
    Run->OnUi([&] { opened = OpenLogFile(Run->Window(), Data(), log.c_str()); });
    ASSERT_TRUE(opened);
    ASSERT_NE(Title(Run->Window()).find(L"opened.vlog"), std::wstring::npos) << Title(Run->Window());

    // Captured rows below the opened one are not saved: Ctrl+X asks.
    FilterSettings.CaptureEvents = 1;
    CaptureRows(2, 0);
    ASSERT_EQ(RowCount(Run->List()), 3);
    EXPECT_EQ(PostAnswering(WM_COMMAND, IDM_CLEAR_DISPLAY, IDCANCEL), L"Save the 3 rows of the log first?");
    EXPECT_EQ(RowCount(Run->List()), 3);
    EXPECT_NE(Title(Run->Window()).find(L"opened.vlog"), std::wstring::npos);
    EXPECT_EQ(PostAnswering(WM_COMMAND, IDM_CLEAR_DISPLAY, IDNO), L"Save the 3 rows of the log first?");
    EXPECT_EQ(RowCount(Run->List()), 0);
    EXPECT_EQ(Title(Run->Window()).find(L"opened.vlog"), std::wstring::npos) << Title(Run->Window());
    // Nothing left to lose: the next clear and the close ask nothing.
    EXPECT_EQ(PostAnswering(WM_COMMAND, IDM_CLEAR_DISPLAY, IDCANCEL, 1000), L"");
}

// "Yes" saves through "Save as" first, with the entries still waiting in the queue;
// a log saved whole is not asked about again.
TEST_F(DiscardQuestion, YesSavesEveryRowAndTheWaitingEntriesFirst)
{
    CaptureRows(2, 3);
    std::wstring saved = TempFile(L"yes.txt");
    std::thread answer = SaveDialogAnswer(saved);
    EXPECT_EQ(PostAnswering(WM_COMMAND, IDM_CLEAR_DISPLAY, IDYES, 10000), L"Save the 5 rows of the log first?");
    answer.join();
    EXPECT_TRUE(WaitUntil([&] { return RowCount(Run->List()) == 0; }));
    EXPECT_EQ(ReadFileBytes(saved), "#\tPath\r\n1\tC:\\shown-0\r\n2\tC:\\shown-1\r\n3\tC:\\waiting-0\r\n"
                                    "4\tC:\\waiting-1\r\n5\tC:\\waiting-2\r\n");

    // Saved through the menu, the rows can go without a question.
    CaptureRows(1, 0);
    std::wstring again = TempFile(L"again.txt");
    std::thread second = SaveDialogAnswer(again);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_SAVE_AS, 0);
    second.join();
    EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(again).size() > 0; }));
    Run->Sync();
    EXPECT_EQ(ReadFileBytes(again), "#\tPath\r\n1\tC:\\shown-0\r\n");
    EXPECT_EQ(PostAnswering(WM_CLOSE, 0, IDCANCEL, 1000), L"");
    EXPECT_TRUE(Run->WaitForEnd());
}

// Rows a view filter hides are lost with the others: "Yes" saves them too.
TEST_F(DiscardQuestion, YesSavesTheRowsAViewFilterHides)
{
    CaptureRows(3, 0);
    Run->OnUi([&] {
        TLogRows* rows = LogRowsOf(Run->List());
        rows->ShowOnly([](const TLogEntry& entry, void*) { return entry.Sequence == 101; }, nullptr);
        SyncRowCount(Run->List(), false);
    });
    ASSERT_EQ(RowCount(Run->List()), 1);
    std::wstring saved = TempFile(L"filtered.txt");
    std::thread answer = SaveDialogAnswer(saved);
    EXPECT_EQ(PostAnswering(WM_COMMAND, IDM_CLEAR_DISPLAY, IDYES, 10000), L"Save the 3 rows of the log first?");
    answer.join();
    EXPECT_TRUE(WaitUntil([&] { return RowCount(Run->List()) == 0; }));
    EXPECT_EQ(ReadFileBytes(saved), "#\tPath\r\n1\tC:\\shown-0\r\n2\tC:\\shown-1\r\n3\tC:\\shown-2\r\n");
}

// Open with "save first" keeps the queue's entries in the saved file, not only the rows.
TEST_F(DiscardQuestion, OpenWithYesSavesTheWaitingEntriesToo)
{
    std::wstring log = TempFile(L"other.vlog");
    Files.push_back(log);
    TLogFileInfo info;
    FillLogFileInfo(info, 1, FILETIME{});
    TLogFileWriter writer;
    ASSERT_EQ(writer.Begin(log.c_str(), info), 0u);
    ASSERT_EQ(writer.Finish(), 0u);
    CaptureRows(1, 2);
    std::wstring saved = TempFile(L"before-open.txt");
    std::thread answer = SaveDialogAnswer(saved);
    bool opened = false;
    std::thread ui([&] { Run->OnUi([&] { opened = OpenLogFile(Run->Window(), Data(), log.c_str()); }); });
    EXPECT_EQ(Run->AnswerMessageBox(IDYES), L"Save the 3 rows of the log first?");
    ui.join();
    answer.join();
    EXPECT_TRUE(opened);
    EXPECT_EQ(ReadFileBytes(saved), "#\tPath\r\n1\tC:\\shown-0\r\n2\tC:\\waiting-0\r\n3\tC:\\waiting-1\r\n");
    EXPECT_EQ(LogList.Waiting(), 0u);
}

// With the setting off, in an unattended run, and for a restart already agreed to, no
// question comes.
TEST_F(DiscardQuestion, NoQuestionWhenItIsSwitchedOffOrNobodyIsThere)
{
    CaptureRows(2, 0);
    Settings.AskBeforeDiscarding = 0;
    EXPECT_EQ(PostAnswering(WM_COMMAND, IDM_CLEAR_DISPLAY, IDCANCEL, 1000), L"");
    EXPECT_EQ(RowCount(Run->List()), 0);

    Settings.AskBeforeDiscarding = 1;
    CaptureRows(2, 0);
    Unattended.RunSeconds = 60;
    EXPECT_EQ(PostAnswering(WM_COMMAND, IDM_CLEAR_DISPLAY, IDCANCEL, 1000), L"");
    EXPECT_EQ(RowCount(Run->List()), 0);
    Unattended.RunSeconds = 0;
}

// A driver change with a restart asks too; Cancel keeps the window and drops the restart.
TEST_F(DiscardQuestion, ARestartForAnotherDriverAsksFirst)
{
    AvailableDrivers = 0x7;
    Settings.FilterType = 1;
    CaptureRows(2, 0);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_CHOOSE_DRIVER, 0);
    HWND dialog = WaitForThreadDialog(Run->ThreadId(), L"Choose driver", WaitLimitMs);
    ASSERT_NE(dialog, nullptr);
    ClickButton(dialog, IDC_DRIVER_MINIFILTER);
    ClickButton(dialog, IDOK);
    HWND restart = WaitForThreadDialog(Run->ThreadId(), L"Question", WaitLimitMs);
    ASSERT_NE(restart, nullptr);
    ClickButton(restart, IDYES);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));
    EXPECT_EQ(Run->AnswerMessageBox(IDCANCEL), L"Save the 2 rows of the log first?");
    Run->Sync();
    EXPECT_TRUE(IsWindow(Run->Window()));
    EXPECT_FALSE(RestartRequested);
    EXPECT_EQ(RowCount(Run->List()), 2);
    AvailableDrivers = 1;
}

}  // namespace
