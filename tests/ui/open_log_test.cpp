// Opening a saved log in the real main window: the opened rows read as the captured
// ones, and rows already in the list are replaced only after the question.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "log/filter_settings.h"
#include "log/log_file_writer.h"
#include "log/process_list.h"
#include "res/resource.h"
#include "ui/log_list_view.h"
#include "ui/log_tooltip.h"
#include "ui/main_window_data.h"
#include "ui/main_window_handle.h"
#include "ui/open_log.h"
#include "ui/main_window_fixture.h"

namespace {

constexpr uint32_t AllFeatures = 0x7F;

std::wstring TempLog(const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"vantrel-open-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

int ColumnCount(HWND list)
{
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    return static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
}

std::vector<std::wstring> AllCells(HWND list)
{
    std::vector<std::wstring> cells;
    int columns = ColumnCount(list);
    for (int row = 0; row < RowCount(list); ++row)
        for (int column = 0; column < columns; ++column)
            cells.push_back(CellText(list, row, column));
    return cells;
}

// Every cell's tooltip, as the window answers it (run on the user-interface thread).
std::vector<std::wstring> AllTips(HWND list)
{
    std::vector<std::wstring> tips;
    int columns = ColumnCount(list);
    for (int row = 0; row < RowCount(list); ++row) {
        for (int column = 0; column < columns; ++column) {
            wchar_t text[2048] = {};
            LVITEMW cell = {};
            cell.iItem = row;
            cell.iSubItem = column;
            cell.pszText = text;
            cell.cchTextMax = 2048;
            cell.lParam = reinterpret_cast<LPARAM>(GetRowEntry(list, row));
            tips.push_back(GetCellToolTipText(&cell) ? std::wstring(text) : std::wstring(L"<none>"));
        }
    }
    return tips;
}

TEST(OpenLogCommandLine, ALogFileNameAloneIsFound)
{
    struct TCase {
        const wchar_t* CommandLine;
        const wchar_t* Expected;  // null: no file
    } cases[] = {
        {L"\"C:\\Program Files\\Vantrel.exe\" \"D:\\logs\\lab run.vlog\"", L"D:\\logs\\lab run.vlog"},
        {L"Vantrel.exe D:\\a.VLOG  ", L"D:\\a.VLOG"},
        {L"Vantrel.exe", nullptr},
        {L"Vantrel.exe D:\\a.txt", nullptr},
        {L"Vantrel.exe /attach:C: D:\\a.vlog", nullptr},
        {L"Vantrel.exe -psoff", nullptr},
        {L"\"Vantrel.exe", nullptr},
    };
    for (const TCase& c : cases) {
        wchar_t out[MAX_PATH];
        bool found = ExtractLoneLogFileName(c.CommandLine, out);
        EXPECT_EQ(found, c.Expected != nullptr) << c.CommandLine;
        if (c.Expected) {
            EXPECT_STREQ(out, c.Expected);
        }
    }
}

class OpenLog : public testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        Capture = new TScriptedCapture(AllFeatures);
        Run = new TMainWindowRun(Capture);
        ASSERT_NE(Run->Window(), nullptr);
        Path = TempLog(L"rows.vlog");
    }
    void TearDown() override
    {
        delete Run;
        delete Capture;
        DeleteFileW(Path.c_str());
    }
    TMainWindowData* Data() { return GetMainWindowData(Run->Window()); }

    // Captures rows of every kind, then saves them with the process table as "Save as"
    // does for a ".vlog" name.
    void CaptureAndSave()
    {
        ProcessList.Put(0x1234, L"C:\\Lab\\ReportWriter.exe", 7, ProcessLogged);
        const uint32_t kinds[] = {1, 2, 3, 1};
        for (uint32_t i = 0; i < 4; ++i) {
            uint8_t extra[24] = {1, 2, 3, 4, 5, 6, 7, 8};
            std::wstring path = L"C:\\lab\\file" + std::to_wstring(i) + L".txt";
            TLogEntry* entry = CreateLogEntry(i % 2 ? extra : nullptr, i % 2 ? 24 : 0, path.c_str(), path.size());
            entry->Sequence = 10 + i;
            entry->Kind = kinds[i];
            entry->MajorFunction = kinds[i] == 3 ? TransactionMajorFunction : (kinds[i] == 2 ? 1 : i);
            entry->ProcessId = 0x1234;
            entry->ThreadId = 0x88;
            entry->Status = i == 2 ? 0xC0000034 : 0;
            entry->Duration = 5 * i;
            entry->TimeSent.dwHighDateTime = 0x01DC6A00;
            entry->TimeSent.dwLowDateTime = 0x1000000 * i;
            entry->FileObject = 0xFFFFA00012340000ull + i;
            entry->FastIoOffset = 4096 * i;
            entry->FastIoLength = 512;
            InjectEntry(entry);
        }
        Run->Fill();
        Captured = AllCells(Run->List());
        Run->OnUi([&] { CapturedTips = AllTips(Run->List()); });
        ASSERT_EQ(RowCount(Run->List()), 4);
        DWORD error = 1;
        Run->OnUi([&] { error = SaveRowsAsLogFile(Run->List(), Path.c_str()); });
        ASSERT_EQ(error, 0u);
    }

    // Opens on the user-interface thread while this thread answers its boxes.
    bool OpenAnswering(int button, std::wstring* question)
    {
        bool opened = false;
        std::thread ui([&] { Run->OnUi([&] { opened = OpenLogFile(Run->Window(), Data(), Path.c_str()); }); });
        *question = Run->AnswerMessageBox(button);
        ui.join();
        return opened;
    }

    TScriptedCapture* Capture = nullptr;
    TMainWindowRun* Run = nullptr;
    std::wstring Path;
    std::vector<std::wstring> Captured;
    std::vector<std::wstring> CapturedTips;
};

TEST_F(OpenLog, OpenedRowsReadAsTheCapturedOnesAfterTheQuestion)
{
    CaptureAndSave();
    // Another machine: the process ids mean other processes here.
    ProcessList.Put(0x1234, L"C:\\elsewhere\\other.exe", 13, ProcessLogged);
    FilterSettings.CaptureEvents = 1;

    std::wstring question;
    ASSERT_TRUE(OpenAnswering(IDNO, &question));
    EXPECT_NE(question.find(L"Save the current rows first?"), std::wstring::npos) << question;
    EXPECT_EQ(FilterSettings.CaptureEvents, 0u);
    EXPECT_EQ(AllCells(Run->List()), Captured);
    std::vector<std::wstring> tips;
    Run->OnUi([&] { tips = AllTips(Run->List()); });
    EXPECT_EQ(tips, CapturedTips);
    EXPECT_NE(tips.size(), 0u);
    wchar_t title[512];
    GetWindowTextW(Run->Window(), title, 512);
    EXPECT_NE(std::wstring(title).find(L"vantrel-open-"), std::wstring::npos) << title;
    // Numbering goes on below the opened rows.
    EXPECT_EQ(Data()->NextNumber, 5u);
}

TEST_F(OpenLog, CancelKeepsTheRows)
{
    CaptureAndSave();
    Run->OnUi([&] { SendMessageW(Run->List(), LVM_DELETEITEM, 0, 0); });
    std::vector<std::wstring> before = AllCells(Run->List());
    std::wstring question;
    EXPECT_FALSE(OpenAnswering(IDCANCEL, &question));
    EXPECT_FALSE(question.empty());
    EXPECT_EQ(AllCells(Run->List()), before);
}

TEST_F(OpenLog, AnEmptyListOpensWithoutAQuestionAndAForeignFileIsRefused)
{
    CaptureAndSave();
    Run->OnUi([&] { SendMessageW(Run->List(), LVM_DELETEALLITEMS, 0, 0); });
    bool opened = false;
    Run->OnUi([&] { opened = OpenLogFile(Run->Window(), Data(), Path.c_str()); });
    EXPECT_TRUE(opened);
    EXPECT_EQ(AllCells(Run->List()), Captured);

    HANDLE file = CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, "#\tTime\r\n", 8, &written, nullptr);
    CloseHandle(file);
    Run->OnUi([&] { SendMessageW(Run->List(), LVM_DELETEALLITEMS, 0, 0); });
    std::wstring refusal;
    bool again = true;
    std::thread ui([&] { Run->OnUi([&] { again = OpenLogFile(Run->Window(), Data(), Path.c_str()); }); });
    refusal = Run->AnswerMessageBox(IDOK);
    ui.join();
    EXPECT_FALSE(again);
    EXPECT_NE(refusal.find(L"is not a Vantrel log file"), std::wstring::npos) << refusal;
}

}  // namespace
