#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "base/text_buffer.h"
#include "capture/record_builder.h"
#include "capture/vant_records.h"
#include "log/log_file_reader.h"
#include "log/log_file_writer.h"
#include "log/log_rows.h"
#include "log/process_tree.h"
#include "support/log_model_test.h"
#include "ui/log_list/entry_properties.h"
#include "ui/log_list/log_cells.h"
#include "ui/log_list/log_tooltip.h"

namespace {

// An id no process of this machine has: the driver's records alone tell of it.
constexpr uint64_t SharedPid = 0x3F10000;

class ProcessInstances : public TLogModelTest {
protected:
    void Start(std::vector<uint8_t>& buffer, const char* image)
    {
        VANT_PROCESS_RECORD record = {};
        record.Header.Flags = VANT_RECORD_PROCESS;
        record.ProcessId = SharedPid;
        record.Created = 1;
        strcpy(reinterpret_cast<char*>(record.ImageName), image);
        AppendRecord(buffer, record);
    }
    void Exit(std::vector<uint8_t>& buffer)
    {
        VANT_PROCESS_RECORD record = {};
        record.Header.Flags = VANT_RECORD_PROCESS;
        record.ProcessId = SharedPid;
        AppendRecord(buffer, record);
    }
    void Request(std::vector<uint8_t>& buffer, uint32_t sequence)
    {
        VANT_IRP_RECORD record = {};
        record.Header.Flags = VANT_RECORD_IRP;
        record.Header.Sequence = sequence;
        record.ProcessId = SharedPid;
        AppendRecord(buffer, record, L"\\Device\\HarddiskVolume1\\shared.txt");
    }
    // Two programs in turn under one id, one request each, as the legacy driver reports them.
    std::vector<TLogEntry*> TwoProcessesInTurn()
    {
        std::vector<uint8_t> buffer;
        Start(buffer, "first.exe");
        Request(buffer, 1);
        Exit(buffer);
        Start(buffer, "second.exe");
        Request(buffer, 2);
        TVantIngestCounters counters = {};
        IngestVantBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), nullptr, nullptr, counters);
        return TakeAll();
    }
    static std::wstring Tooltip(TLogEntry* entry)
    {
        wchar_t text[1024] = L"";
        LVITEMW cell = {};
        cell.iSubItem = ColumnProcess;
        cell.lParam = reinterpret_cast<LPARAM>(entry);
        cell.pszText = text;
        cell.cchTextMax = 1024;
        EXPECT_TRUE(GetCellToolTipText(&cell));
        return text;
    }
    static std::wstring ProcessPage(const TLogEntry& entry)
    {
        TTextBuffer text;
        BuildProcessProperties(entry, text);
        return text.Get();
    }
};

// Each row keeps the process that issued it: the cell (one description for both rows,
// as the list paints them), its tooltip, the Process page, and the rows of a log file.
TEST_F(ProcessInstances, AReusedIdKeepsEachRowsOwnProcess)
{
    std::vector<TLogEntry*> entries = TwoProcessesInTurn();
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_NE(EntryProcessInstance(*entries[0]), 0u);
    EXPECT_NE(EntryProcessInstance(*entries[0]), EntryProcessInstance(*entries[1]));

    TEntryDescription described = {};
    wchar_t scratch[CellScratchUnits];
    EXPECT_STREQ(LogCellText(*entries[0], ColumnProcess, described, scratch), L"first.exe");
    EXPECT_STREQ(LogCellText(*entries[1], ColumnProcess, described, scratch), L"second.exe");
    EXPECT_STREQ(LogCellText(*entries[0], ColumnProcess, described, scratch), L"first.exe");
    EXPECT_NE(Tooltip(entries[0]).find(L"first.exe"), std::wstring::npos) << Tooltip(entries[0]);
    EXPECT_NE(Tooltip(entries[1]).find(L"second.exe"), std::wstring::npos) << Tooltip(entries[1]);
    std::wstring first = ProcessPage(*entries[0]);
    EXPECT_NE(first.find(L"Name\tfirst.exe\r\n"), std::wstring::npos) << first;
    EXPECT_NE(first.find(L"(exited)"), std::wstring::npos) << first;
    EXPECT_NE(first.find(L"ReportedBy\tthe legacy filter"), std::wstring::npos) << first;
    EXPECT_NE(ProcessPage(*entries[1]).find(L"Name\tsecond.exe\r\n"), std::wstring::npos);

    // Two nodes in the tree, one row each.
    TLogRows rows;
    for (TLogEntry* entry : entries)
        ASSERT_NE(rows.Place(entry, false), SIZE_MAX);
    Taken.clear();  // the rows hold them now
    TProcessTree tree;
    ASSERT_TRUE(tree.Build(rows, ProcessList));
    ASSERT_EQ(tree.Count(), 2u);
    EXPECT_STREQ(tree.Node(0).Name(), L"first.exe");
    EXPECT_STREQ(tree.Node(1).Name(), L"second.exe");
    EXPECT_EQ(tree.Node(0).HeldRows, 1u);

    // Saved and opened into another table: the rows still name their own.
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"instances_ui.vlog";
    TLogFileInfo info;
    FillLogFileInfo(info, LogBackendLegacy, FILETIME{});
    TLogFileWriter writer;
    ASSERT_EQ(writer.Begin(path.c_str(), info), 0u);
    for (TLogEntry* entry : entries)
        ASSERT_EQ(writer.WriteEntry(*entry), 0u);
    ASSERT_EQ(writer.WriteProcesses(ProcessList), 0u);
    ASSERT_EQ(writer.Finish(), 0u);

    TLogFileContents contents;
    ASSERT_EQ(ReadLogFile(path.c_str(), contents), 0u);
    ProcessList.Destroy();
    ProcessList.Create();
    ApplyLoadedProcesses(contents, ProcessList);
    ASSERT_EQ(contents.EntryCount, 2u);
    TEntryDescription opened = {};
    EXPECT_STREQ(LogCellText(*contents.Entries[0], ColumnProcess, opened, scratch), L"first.exe");
    EXPECT_STREQ(LogCellText(*contents.Entries[1], ColumnProcess, opened, scratch), L"second.exe");
    ReleaseLogFileContents(contents);
    DeleteFileW(path.c_str());
}

}  // namespace
