// Opening a saved log in the real main window: the opened rows read as the captured
// ones, and rows already in the list are replaced only after the question.
#include <gtest/gtest.h>

#include <string>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "log/filter_settings.h"
#include "log/log_file_format.h"
#include "log/log_file_writer.h"
#include "log/process_list.h"
#include "res/resource.h"
#include "ui/log_list/log_list_view.h"
#include "ui/log_list/log_row_commands.h"
#include "ui/log_list/log_tooltip.h"
#include "ui/log_list/open_log.h"
#include "ui/log_list/save_log.h"
#include "ui/main_window/main_window_data.h"
#include "ui/main_window/main_window_handle.h"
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

std::string ReadBytes(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string bytes(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

class OpenLog : public testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        Settings.FilterType = 1;
        Settings.AskBeforeDiscarding = 1;
        Capture = new TScriptedCapture(AllFeatures);
        Run = new TMainWindowRun(Capture);
        ASSERT_NE(Run->Window(), nullptr);
        Path = TempLog(L"rows.vlog");
        TextPath = TempLog(L"rows.txt");
    }
    void TearDown() override
    {
        Settings.AskBeforeDiscarding = 0;
        delete Run;
        delete Capture;
        DeleteFileW(Path.c_str());
        DeleteFileW(TextPath.c_str());
    }
    TMainWindowData* Data() { return GetMainWindowData(Run->Window()); }

    // Captures rows of every kind, then saves them with the process table as "Save as"
    // does for a ".vlog" name; keeps what the captured rows showed.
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
            entry->FsContext = 0xFFFFB00000001000ull;
            EditEntryTail(entry)->FcbHeader.NodeTypeCode = 0x0502;
            EditEntryTail(entry)->FcbHeader.FileSize = 4096 * (i + 1);
            entry->IrpFlags = 0x60900 + i;
            entry->FileObjectFlags = 0x40042;
            entry->TopLevelIrp = i == 1 ? LogMarker64 : 0;
            entry->SectionObjectPointer = 0xFFFFC00000002000ull;
            EditEntryTail(entry)->SectionPointers.SharedCacheMap = 0xFFFFD00000003000ull;
            EditEntryTail(entry)->FastIoOffset = 4096 * i;
            EditEntryTail(entry)->FastIoLength = 512;
            InjectEntry(entry);
        }
        Run->Fill();
        Captured = AllCells(Run->List());
        Run->OnUi([&] { CapturedTips = AllTips(Run->List()); });
        ASSERT_EQ(RowCount(Run->List()), 4);
        CapturedText = SavedText();
        DWORD error = 1;
        Run->OnUi([&] { error = WriteLogFileIn(SaveFormatOfPath(Path.c_str()), Run->List(), static_cast<uint32_t>(Settings.Columns), Path.c_str()); });
        ASSERT_EQ(error, 0u);
    }

    // What "Save as" writes for the rows as text.
    std::string SavedText()
    {
        DWORD error = 1;
        Run->OnUi([&] { error = WriteLogFile(Run->List(), static_cast<uint32_t>(Settings.Columns), TextPath.c_str()); });
        EXPECT_EQ(error, 0u);
        return ReadBytes(TextPath);
    }

    void ClearRows()
    {
        Run->OnUi([&] { ClearDisplay(Run->List(), &Data()->NextNumber); });
    }

    // Opens on the user-interface thread. Every box shown meanwhile is answered with
    // `button` and its text kept, in order; the open's end is waited for itself.
    bool OpenAnswering(int button, std::vector<std::wstring>* boxes) { return OpenAnswering(std::vector<int>{button}, boxes); }
    // The same, the boxes answered in turn with `buttons` (the last one for any further box).
    bool OpenAnswering(std::vector<int> buttons, std::vector<std::wstring>* boxes)
    {
        std::atomic<bool> done{false};
        bool opened = false;
        std::thread ui([&] {
            Run->OnUi([&] { opened = OpenLogFile(Run->Window(), Data(), Path.c_str()); });
            done = true;
        });
        for (DWORD waited = 0; !done && waited < 20000; waited += 20) {
            int button = buttons[boxes->size() < buttons.size() ? boxes->size() : buttons.size() - 1];
            std::wstring text = Run->AnswerMessageBox(button, 20);
            if (!text.empty())
                boxes->push_back(text);
        }
        ui.join();
        return opened;
    }

    TScriptedCapture* Capture = nullptr;
    TMainWindowRun* Run = nullptr;
    std::wstring Path;
    std::wstring TextPath;
    std::vector<std::wstring> Captured;
    std::vector<std::wstring> CapturedTips;
    std::string CapturedText;
};

TEST_F(OpenLog, OpenedRowsReadAsTheCapturedOnesAndCaptureGoesOnBelowThem)
{
    CaptureAndSave();
    // Another machine: the process ids mean other processes here.
    ProcessList.Put(0x1234, L"C:\\elsewhere\\other.exe", 13, ProcessLogged);
    FilterSettings.CaptureEvents = 1;
    Run->OnUi([&] { CheckMenuItem(GetMenu(Run->Window()), IDM_CAPTURE_EVENTS, MF_BYCOMMAND | MF_CHECKED); });

    std::vector<std::wstring> boxes;
    ASSERT_TRUE(OpenAnswering(IDNO, &boxes));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], L"Save the 4 rows of the log first?");
    // Capture stops, and its menu item says so.
    EXPECT_EQ(FilterSettings.CaptureEvents, 0u);
    EXPECT_EQ(GetMenuState(GetMenu(Run->Window()), IDM_CAPTURE_EVENTS, MF_BYCOMMAND) & MF_CHECKED, 0u);
    // The same cells, tooltips (More info among them) and saved text as the captured rows.
    EXPECT_EQ(AllCells(Run->List()), Captured);
    std::vector<std::wstring> tips;
    Run->OnUi([&] { tips = AllTips(Run->List()); });
    EXPECT_EQ(tips, CapturedTips);
    EXPECT_EQ(SavedText(), CapturedText);
    wchar_t title[1024];
    GetWindowTextW(Run->Window(), title, 1024);
    EXPECT_NE(std::wstring(title).find(L" - vantrel-open-"), std::wstring::npos) << title;
    EXPECT_NE(std::wstring(title).find(L"rows.vlog, captured "), std::wstring::npos) << title;

    // Capture switched on again: the new row comes below the opened ones, numbered on.
    FilterSettings.CaptureEvents = 1;
    InjectEntry(NewBareEntry(99, L"C:\\after.txt"));
    Run->Fill();
    ASSERT_EQ(RowCount(Run->List()), 5);
    EXPECT_EQ(CellText(Run->List(), 4, 16), L"C:\\after.txt");
    EXPECT_EQ(CellText(Run->List(), 4, 0), L"5");
    EXPECT_EQ(CellText(Run->List(), 3, 0), Captured[3 * 19]);
}

// The question comes only when there are rows; Cancel keeps them, No replaces them.
TEST_F(OpenLog, TheQuestionBeforeReplacingRows)
{
    CaptureAndSave();
    // Other rows than the file's: one row deleted.
    Run->OnUi([&] {
        ListView_SetItemState(Run->List(), 0, LVIS_SELECTED, LVIS_SELECTED);
        DeleteSelectedRows(Run->Window(), Run->List());
    });
    std::vector<std::wstring> before = AllCells(Run->List());
    ASSERT_EQ(RowCount(Run->List()), 3);

    std::vector<std::wstring> boxes;
    EXPECT_FALSE(OpenAnswering(IDCANCEL, &boxes));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(AllCells(Run->List()), before);

    // Yes, then the save dialog cancelled: the rows the user wanted kept stay.
    boxes.clear();
    // (The save dialog has no message text: only the question is kept.)
    EXPECT_FALSE(OpenAnswering({IDYES, IDCANCEL}, &boxes));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], L"Save the 3 rows of the log first?");
    EXPECT_EQ(AllCells(Run->List()), before);

    boxes.clear();
    EXPECT_TRUE(OpenAnswering(IDNO, &boxes));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(AllCells(Run->List()), Captured);

    // An empty list opens without a question.
    ClearRows();
    boxes.clear();
    EXPECT_TRUE(OpenAnswering(IDCANCEL, &boxes));
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    EXPECT_EQ(AllCells(Run->List()), Captured);
}

// A cut file loads its whole entries and says how many and where it stopped.
TEST_F(OpenLog, ACutFileLoadsTheWholeEntriesAndSaysWhereItStopped)
{
    CaptureAndSave();
    std::string bytes = ReadBytes(Path);
    // The third entry record's start: after the header and two entry records.
    size_t offset = sizeof(TLogFileHeader);
    for (int record = 0; record < 2; ++record) {
        TLogRecordHeader header;
        memcpy(&header, bytes.data() + offset, sizeof(header));
        offset += sizeof(header) + header.BodyBytes;
    }
    WriteBytes(Path, bytes.substr(0, offset + 40));
    ClearRows();

    std::vector<std::wstring> boxes;
    ASSERT_TRUE(OpenAnswering(IDOK, &boxes));
    ASSERT_EQ(boxes.size(), 1u);
    std::wstring expected = L"\nends early or is damaged at byte " + std::to_wstring(offset) +
                            L".\nThe 2 whole entries before that point were loaded.";
    EXPECT_NE(boxes[0].find(expected), std::wstring::npos) << boxes[0];
    EXPECT_EQ(AllCells(Run->List()), std::vector<std::wstring>(Captured.begin(), Captured.begin() + 2 * 19));
}

// Another format, or a newer version of this one, is refused and leaves the rows alone.
TEST_F(OpenLog, AForeignOrNewerFileIsRefused)
{
    CaptureAndSave();
    std::string log = ReadBytes(Path);
    std::string newer = log;
    newer[offsetof(TLogFileHeader, FormatVersion)] = static_cast<char>(LogFileVersion + 1);
    struct TCase {
        std::string Bytes;
        std::wstring Message;
    } cases[] = {
        {"#\tTime\r\n1\t10:00:00\r\n", L"\nis not a Vantrel log file."},
        {std::string(), L"\nis not a Vantrel log file."},
        {newer, L"\nwas saved by a newer version of Vantrel (log format " + std::to_wstring(LogFileVersion + 1) +
                    L") and cannot be opened by this one."},
    };
    ClearRows();
    for (const TCase& c : cases) {
        WriteBytes(Path, c.Bytes);
        std::vector<std::wstring> boxes;
        EXPECT_FALSE(OpenAnswering(IDOK, &boxes));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], Path + c.Message);
        EXPECT_EQ(RowCount(Run->List()), 0);
    }
}

// Rows captured by another back-end read as that back-end showed them: FileTrace names
// a Fast I/O request as an IRP, the legacy filter by its Fast I/O name.
TEST_F(OpenLog, OpenedRowsKeepTheirBackendsWayOfNamingRequests)
{
    struct TCase {
        uint32_t Backend;
        const wchar_t* Request;
    } cases[] = {
        {1, L"FASTIO_WRITE"},
        {3, L"IRP_MJ_READ"},
    };
    // The minifilter runs here; its back-end would name the request an IRP.
    Settings.FilterType = 2;
    for (const TCase& c : cases) {
        TLogFileInfo info;
        FillLogFileInfo(info, c.Backend, FILETIME{});
        TLogFileWriter writer;
        ASSERT_EQ(writer.Begin(Path.c_str(), info), 0u);
        TLogEntry* entry = NewBareEntry(1, L"C:\\x");
        entry->Kind = 2;
        entry->MajorFunction = 3;
        entry->Number = 1;
        ASSERT_EQ(writer.WriteEntry(*entry), 0u);
        FreeLogEntry(entry);
        ASSERT_EQ(writer.Finish(), 0u);
        ClearRows();
        std::vector<std::wstring> boxes;
        ASSERT_TRUE(OpenAnswering(IDOK, &boxes));
        EXPECT_EQ(CellText(Run->List(), 0, 8), c.Request) << c.Backend;
        // Saved again, each row keeps its own back-end.
        DWORD error = 1;
        Run->OnUi([&] { error = WriteLogFileIn(SaveFormatOfPath(Path.c_str()), Run->List(), static_cast<uint32_t>(Settings.Columns), Path.c_str()); });
        ASSERT_EQ(error, 0u);
        ClearRows();
        ASSERT_TRUE(OpenAnswering(IDOK, &boxes));
        EXPECT_EQ(CellText(Run->List(), 0, 8), c.Request) << c.Backend;
    }
}

// Captured rows are numbered on after the largest opened number; a file that holds the
// last number there is cannot be continued and is refused, leaving the rows alone.
TEST_F(OpenLog, NumberingGoesOnPastTheLargestOpenedNumberOrTheFileIsRefused)
{
    struct TCase {
        uint32_t Largest;
        bool Opens;
    } cases[] = {
        {0xFFFFFFFEu, true},
        {0xFFFFFFFFu, false},
    };
    for (const TCase& c : cases) {
        TLogFileInfo info;
        FillLogFileInfo(info, 1, FILETIME{});
        TLogFileWriter writer;
        ASSERT_EQ(writer.Begin(Path.c_str(), info), 0u);
        for (uint32_t number : {c.Largest, 5u}) {
            TLogEntry* entry = NewBareEntry(number, L"C:\\opened");
            entry->Number = number;
            ASSERT_EQ(writer.WriteEntry(*entry), 0u);
            FreeLogEntry(entry);
        }
        ASSERT_EQ(writer.Finish(), 0u);
        ClearRows();
        InjectEntry(NewBareEntry(1, L"C:\\before"));
        Run->Fill();
        Settings.AskBeforeDiscarding = 0;
        std::vector<std::wstring> boxes;
        EXPECT_EQ(OpenAnswering(IDOK, &boxes), c.Opens) << c.Largest;
        Settings.AskBeforeDiscarding = 1;
        if (!c.Opens) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find(L"cannot be opened: a row of it has the highest number"), std::wstring::npos)
                << boxes[0];
            ASSERT_EQ(RowCount(Run->List()), 1);
            EXPECT_EQ(CellText(Run->List(), 0, 16), L"C:\\before");
            continue;
        }
        EXPECT_TRUE(boxes.empty());
        FilterSettings.CaptureEvents = 1;
        InjectEntry(NewBareEntry(2, L"C:\\after"));
        Run->Fill();
        ASSERT_EQ(RowCount(Run->List()), 3);
        EXPECT_EQ(CellText(Run->List(), 2, 0), L"4294967295");
    }
}

}  // namespace
