// What opening and saving a log file leave behind in the real main window: the numbers
// capture goes on with, the back-end a saved capture names, and the memory an open
// gives back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/create_capture_interface.h"
#include "config/settings.h"
#include "log/filter_settings.h"
#include "log/log_file_reader.h"
#include "log/log_file_writer.h"
#include "log/process_list.h"
#include "ui/log_list/log_row_commands.h"
#include "ui/log_list/open_log.h"
#include "ui/main_window/main_window_data.h"
#include "ui/main_window_fixture.h"

namespace {

// Bytes of the process heap's blocks in use.
int64_t HeapBytesInUse()
{
    HANDLE heap = GetProcessHeap();
    int64_t bytes = 0;
    HeapLock(heap);
    PROCESS_HEAP_ENTRY walk = {};
    while (HeapWalk(heap, &walk))
        if (walk.wFlags & PROCESS_HEAP_ENTRY_BUSY)
            bytes += walk.cbData;
    HeapUnlock(heap);
    return bytes;
}

class OpenedLogBounds : public testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        Settings.FilterType = DriverLegacy;
        Capture = new TScriptedCapture(0x7F);
        Run = new TMainWindowRun(Capture);
        ASSERT_NE(Run->Window(), nullptr);
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        Path = std::wstring(folder) + L"vantrel-bounds-" + std::to_wstring(GetCurrentProcessId()) + L".vlog";
    }
    void TearDown() override
    {
        delete Run;
        delete Capture;
        DeleteFileW(Path.c_str());
    }
    TMainWindowData* Data() { return GetMainWindowData(Run->Window()); }

    // A log of entries with these numbers and `processes` processes of long paths.
    void WriteLog(const std::vector<uint32_t>& numbers, uint32_t processes = 0)
    {
        TLogFileInfo info;
        FillLogFileInfo(info, DriverLegacy, FILETIME{});
        TLogFileWriter writer;
        ASSERT_EQ(writer.Begin(Path.c_str(), info), 0u);
        for (uint32_t number : numbers) {
            TLogEntry* entry = NewBareEntry(number, L"C:\\opened\\file.txt");
            entry->Kind = 1;
            entry->Number = number;
            entry->Status = 0;
            DWORD error = writer.WriteEntry(*entry);
            FreeLogEntry(entry);
            ASSERT_EQ(error, 0u);
        }
        std::wstring image = L"C:\\" + std::wstring(200, L'p') + L"\\tool.exe";
        for (uint32_t i = 0; i < processes; ++i)
            ASSERT_EQ(writer.WriteProcess(0x40000 + 4 * i, ProcessLogged, image.c_str(), image.c_str() + 204), 0u);
        ASSERT_EQ(writer.Finish(), 0u);
    }
    // Opens the file into an empty list (no question is asked then).
    bool Open()
    {
        bool opened = false;
        Run->OnUi([&] { opened = OpenLogFile(Run->Window(), Data(), Path.c_str()); });
        return opened;
    }
    void ClearRows()
    {
        Run->OnUi([&] { ClearDisplay(Run->List(), &Data()->NextNumber); });
    }

    TScriptedCapture* Capture = nullptr;
    TMainWindowRun* Run = nullptr;
    std::wstring Path;
};

// Capture switched on after an open numbers on from the highest number opened, wherever
// it stands among the rows, not from the row count or the last row.
TEST_F(OpenedLogBounds, CaptureNumbersOnFromTheHighestOpenedNumber)
{
    struct TCase {
        std::vector<uint32_t> Numbers;
        const wchar_t* Next;
    } cases[] = {
        {{7, 12, 9}, L"13"},
        {{40, 41}, L"42"},
        {{1}, L"2"},
    };
    for (const TCase& c : cases) {
        WriteLog(c.Numbers);
        ClearRows();
        ASSERT_TRUE(Open());
        int opened = static_cast<int>(c.Numbers.size());
        ASSERT_EQ(RowCount(Run->List()), opened);
        EXPECT_EQ(CellText(Run->List(), 0, 0), std::to_wstring(c.Numbers[0]));
        FilterSettings.CaptureEvents = 1;
        InjectEntry(NewBareEntry(99, L"C:\\after.txt"));
        Run->Fill();
        ASSERT_EQ(RowCount(Run->List()), opened + 1);
        EXPECT_EQ(CellText(Run->List(), opened, 0), c.Next) << c.Numbers.back();
    }
}

// "Save as" a log file names the back-end the settings run: FileTrace, the minifilter,
// and the legacy filter for any other choice; rows that name none take it too.
TEST_F(OpenedLogBounds, ASavedCaptureNamesItsBackend)
{
    InjectEntry(NewBareEntry(5, L"C:\\captured.txt"));
    Run->Fill();
    ASSERT_EQ(RowCount(Run->List()), 1);
    struct TCase {
        int FilterType;
        uint32_t Backend;
    } cases[] = {
        {static_cast<int>(DriverFileTrace), DriverFileTrace},
        {static_cast<int>(DriverMinifilter), DriverMinifilter},
        {static_cast<int>(DriverLegacy), DriverLegacy},
        {0, DriverLegacy},
        {static_cast<int>(DriverFileTrace) + 1, DriverLegacy},
    };
    for (const TCase& c : cases) {
        Settings.FilterType = c.FilterType;
        DWORD error = 1;
        Run->OnUi([&] { error = SaveRowsAsLogFile(Run->List(), Path.c_str()); });
        ASSERT_EQ(error, 0u) << c.FilterType;
        TLogFileContents contents;
        ASSERT_EQ(ReadLogFile(Path.c_str(), contents), 0u);
        EXPECT_EQ(contents.Info.Backend, c.Backend) << c.FilterType;
        ASSERT_EQ(contents.EntryCount, 1u);
        EXPECT_EQ(contents.Entries[0]->Backend, c.Backend) << c.FilterType;
        ReleaseLogFileContents(contents);
    }
    Settings.FilterType = DriverLegacy;
}

// Opening gives back what reading the file took: opened and cleared again and again,
// the heap stays where it was, within a limit far below what one open holds.
TEST_F(OpenedLogBounds, OpeningAgainAndAgainKeepsTheHeapWhereItWas)
{
    std::vector<uint32_t> numbers;
    for (uint32_t i = 1; i <= 2000; ++i)
        numbers.push_back(i);
    WriteLog(numbers, 300);
    ASSERT_TRUE(Open());  // the window's first open sets up what it keeps
    ClearRows();
    Run->Sync();
    int64_t before = HeapBytesInUse();
    ASSERT_TRUE(Open());
    int64_t held = HeapBytesInUse();
    ClearRows();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(Open());
        ClearRows();
    }
    Run->Sync();
    int64_t after = HeapBytesInUse();
    // The measure sees an open's rows: at least their entries' fixed fields.
    EXPECT_GT(held - before, int64_t{2000} * static_cast<int64_t>(sizeof(TLogFileEntry)));
    EXPECT_LT(after - before, int64_t{128} * 1024) << "before " << before << ", after " << after;
}

}  // namespace
