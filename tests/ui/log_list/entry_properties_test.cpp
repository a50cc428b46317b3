/*
 * Checks the property pages of a single log entry: the request page, with the entry's fields one
 * per line, and the process page, with what the process table holds about the entry's process. The
 * fixture makes entries, a test alters them, and BuildRequestProperties or BuildProcessProperties
 * turns them into text. That text is cut into lines and compared with fixed strings or with what
 * LogCellText and GetCellToolTipText give for the same entry. The process table is a global shared
 * by the suite, so it is created before the first test, and rows put there outlive their test.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/heap.h"
#include "base/text_buffer.h"
#include "capture/create_capture_interface.h"
#include "config/settings.h"
#include "log/log_entry.h"
#include "log/process_list.h"
#include "ui/log_list/entry_properties.h"
#include "ui/log_list/log_cells.h"
#include "ui/log_list/log_tooltip.h"

namespace {

// Every field of a log entry, by the name its page line starts with.
const wchar_t* const FieldNames[] = {
    L"Number", L"Sequence", L"TimeSent", L"Duration", L"ProcessId", L"ThreadId", L"Kind", L"MajorFunction",
    L"MinorFunction", L"StackFlags", L"DeviceObject", L"Transaction", L"Irp", L"IrpFlags", L"TopLevelIrp",
    L"FileObject", L"FsContext", L"FsContext2", L"SectionObjectPointer", L"FileObjectFlags", L"Parameters[0]",
    L"Parameters[5]", L"FcbHeader.NodeTypeCode", L"FcbHeader.NodeByteSize", L"FcbHeader.Flags",
    L"FcbHeader.IsFastIoPossible", L"FcbHeader.Flags2", L"FcbHeader.Resource", L"FcbHeader.PagingIoResource",
    L"FcbHeader.AllocationSize", L"FcbHeader.FileSize", L"FcbHeader.ValidDataLength",
    L"SectionPointers.DataSectionObject", L"SectionPointers.SharedCacheMap", L"SectionPointers.ImageSectionObject",
    L"FastIoOffset", L"DesiredAccess", L"FastIoLength", L"FastIoWait", L"Backend", L"Status", L"Information",
    L"Path", L"MoreInfo", L"Data"};

// Breaks at CR, LF or a run of them, so a text with "\n" alone and one with "\r\n" give the same
// lines. Blank lines are dropped.
std::vector<std::wstring> Lines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(start, end - start);
        // Cuts blanks and control characters, tabs among them. A field with an empty value,
        // "Name<TAB>", comes out as "Name" and FieldLine then reports it missing, so finding a
        // field also proves that it has a value.
        while (!line.empty() && line.back() <= L' ')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        start = end;
        while (start < text.size() && (text[start] == L'\r' || text[start] == L'\n'))
            ++start;
    }
    return lines;
}

// The page line of a field: "name<TAB>value[<TAB>decoded]".
std::wstring FieldLine(const std::wstring& page, const wchar_t* name)
{
    // The tab is part of the prefix: without it a search for FsContext could stop at FsContext2,
    // or one for Version at Version.ProductName. The first matching line wins.
    for (const std::wstring& line : Lines(page))
        if (line.rfind(std::wstring(name) + L"\t", 0) == 0)
            return line;
    // Starts with "<", so it fails a comparison with the whole field line or with its start, and
    // the failure message names the field.
    return L"<missing " + std::wstring(name) + L">";
}

// Each line of `decoded` stands in the page behind a tab, in its order.
void ExpectDecodedLines(const std::wstring& page, const std::wstring& decoded, const char* what)
{
    std::vector<std::wstring> lines = Lines(decoded);
    // With no lines the loop below would pass without checking anything, as when Tip finds no
    // tooltip. The assertion leaves only this helper; the calling test goes on.
    ASSERT_FALSE(lines.empty()) << what;
    size_t from = 0;
    for (const std::wstring& line : lines) {
        // The tab in front and the line break behind make this a match of the whole last column,
        // not of a part of it. Lines has cut trailing blanks from the wanted text, so the page
        // must hold the line without them too.
        size_t at = page.find(L"\t" + line + L"\r\n", from);
        ASSERT_NE(at, std::wstring::npos) << what << ": " << std::string(line.begin(), line.end());
        // Searching on from past this match keeps the order strict: a line that stands twice in
        // the decoded text must stand twice in the page.
        from = at + 1;
    }
}

// Plays the list asking for a cell's tooltip: the buffer first holds the cell's own text, which
// GetCellToolTipText may replace. A false return becomes an empty string, so the cell's own text
// is not mistaken for a tip.
std::wstring Tip(const TLogEntry& entry, uint32_t column)
{
    wchar_t text[1024] = L"";
    TEntryDescription described{};
    wchar_t scratch[CellScratchUnits];
    // At most 1023 characters go into a zeroed buffer of 1024, so the text stays terminated even
    // when it is cut.
    wcsncpy(text, LogCellText(entry, column, described, scratch), 1023);
    LVITEMW cell{};
    cell.iSubItem = static_cast<int>(column);
    cell.pszText = text;
    cell.cchTextMax = 1024;
    cell.lParam = reinterpret_cast<LPARAM>(&entry);
    return GetCellToolTipText(&cell) ? text : L"";
}

std::wstring Cell(const TLogEntry& entry, uint32_t column)
{
    TEntryDescription described{};
    wchar_t scratch[CellScratchUnits];
    // The text is copied into a string before described and scratch, which are lent to
    // LogCellText, go out of scope.
    return LogCellText(entry, column, described, scratch);
}

// Owns the entries in Made until TearDown, so tests may keep plain pointers to them. What the
// process test puts under 0x1238, the id that Make also uses, may still be in the table when
// another test runs; the common checks therefore compare the page with Cell and Tip, not with a
// fixed process name.
class EntryPropertiesTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ProcessList.Create(); }
    static void TearDownTestSuite() { ProcessList.Destroy(); }
    // The rows come from a legacy filter's log file while FileTrace runs: they are
    // described as their own back-end described them, with no capture running.
    void SetUp() override
    {
        // Settings is global, so the old value is kept here and put back by TearDown for the tests
        // that follow.
        SavedFilterType = Settings.FilterType;
        Settings.FilterType = DriverFileTrace;
    }
    void TearDown() override
    {
        Settings.FilterType = SavedFilterType;
        for (TLogEntry* entry : Made)
            FreeLogEntry(entry);
    }
    TLogEntry* Make(uint32_t kind, const void* extra = nullptr, uint32_t extraLength = 0)
    {
        // 15 is the path's length in characters without its terminator. The extra bytes, if given,
        // are what the page shows as Data.
        TLogEntry* entry = CreateLogEntry(extra, extraLength, L"C:\\Lab\\data.bin", 15);
        Made.push_back(entry);
        entry->Backend = LogBackendLegacy;
        entry->Kind = kind;
        entry->Number = 7;
        // The low half of the FILETIME comes first, the high half second.
        entry->TimeSent = {0x2A6B1234u, 0x01D8F000u};  // a day in 2022, UTC
        entry->Sequence = 300;
        entry->ProcessId = 0x1238;
        entry->ThreadId = 0x99;
        entry->DeviceObject = 0xFFFFA00012345678ull;
        entry->Irp = 0xFFFFA00011110000ull;
        entry->IrpFlags = 0x00000884;
        entry->TopLevelIrp = 4;
        entry->FileObject = 0xFFFFA00022220000ull;
        entry->FsContext = 0xFFFFA00033330000ull;
        entry->FsContext2 = 0xFFFFA00044440000ull;
        entry->SectionObjectPointer = 0xFFFFA00055550000ull;
        // Three flags at once: 0x00040000, 0x40 and 0x2. The last is FO_SYNCHRONOUS_IO, which the
        // marker test looks for by name.
        entry->FileObjectFlags = 0x00040042;
        entry->StackFlags = 0x01;
        EditEntryTail(entry)->FcbHeader.Flags = 0x10;
        EditEntryTail(entry)->FcbHeader.IsFastIoPossible = 1;
        EditEntryTail(entry)->FcbHeader.AllocationSize = 0x1000;
        EditEntryTail(entry)->FcbHeader.FileSize = 0x0FFF;
        EditEntryTail(entry)->SectionPointers.DataSectionObject = 0xFFFFA00066660000ull;
        entry->Status = 0;
        entry->Information = 0x200;
        return entry;
    }
    // Serves entries of different kinds because the expected texts are computed from the same
    // entry by Cell and Tip. It therefore proves that page and list agree, while the fixed wording
    // is checked in other tests.
    void ExpectEveryFieldAndTip(const TLogEntry& entry)
    {
        TTextBuffer text;
        BuildRequestProperties(entry, nullptr, text);
        std::wstring page = text.Get();
        for (const wchar_t* name : FieldNames)
            EXPECT_EQ(FieldLine(page, name).rfind(std::wstring(name) + L"\t", 0), 0u) << std::string(name, name + wcslen(name));
        // The cells' own texts, and the tooltips' and the More info's texts in full.
        EXPECT_NE(FieldLine(page, L"ProcessId").find(Cell(entry, ColumnProcess)), std::wstring::npos);
        EXPECT_NE(FieldLine(page, L"Kind").find(Cell(entry, ColumnType)), std::wstring::npos);
        // The blank in front means that the page has something before the time of day, which is
        // all that the cell shows.
        EXPECT_NE(FieldLine(page, L"TimeSent").find(L" " + Cell(entry, ColumnTimeSent)), std::wstring::npos);
        EXPECT_NE(FieldLine(page, L"MajorFunction").find(Cell(entry, ColumnRequest)), std::wstring::npos);
        EXPECT_NE(FieldLine(page, L"Status").find(Cell(entry, ColumnStatus)), std::wstring::npos);
        // An equality, unlike the containment checks above: the page may add nothing to this
        // cell's text. As FieldLine trims its line, the cell's text must not end in a blank
        // either.
        EXPECT_EQ(FieldLine(page, L"MoreInfo"), L"MoreInfo\t" + Cell(entry, ColumnMoreInfo));
        ExpectDecodedLines(page, Tip(entry, ColumnProcess), "process tip");
        // An entry with the marker has no IRP flags, so its cell has no tooltip and Tip gives an
        // empty string. ExpectDecodedLines would fail on that, hence the separate branch.
        if (entry.IrpFlags != LogMarker32)
            ExpectDecodedLines(page, Tip(entry, ColumnIrpFlags), "IRP flags tip");
        else
            EXPECT_EQ(Tip(entry, ColumnIrpFlags), L"");
        ExpectDecodedLines(page, Tip(entry, ColumnTopLevelIrp), "top-level IRP tip");
        ExpectDecodedLines(page, Tip(entry, ColumnFsContext), "FCB tip");
        ExpectDecodedLines(page, Tip(entry, ColumnFileObjectFlags), "file object flags tip");
        ExpectDecodedLines(page, Tip(entry, ColumnSop), "section pointers tip");
        ExpectDecodedLines(page, Tip(entry, ColumnMoreInfo), "More info");
        // The request tip lists the IRP's stack flags, so it is asked for with kind 1 alone.
        if (entry.Kind == 1)
            ExpectDecodedLines(page, Tip(entry, ColumnRequest), "request tip");
    }

    int32_t SavedFilterType = 0;
    std::vector<TLogEntry*> Made;
};

TEST_F(EntryPropertiesTest, RequestPageHoldsEveryFieldWithTheTooltipsAndMoreInfoOfEachKind)
{
    TLogEntry* create = Make(1);
    create->MajorFunction = 0;
    create->Parameters[1] = 0x01000060;
    create->Parameters[2] = 0x00030080;
    EditEntryTail(create)->DesiredAccess = 0x00120089;
    create->Information = 1;
    ExpectEveryFieldAndTip(*create);

    const uint8_t data[] = {'A', 0x00, 0x7F, 0x80, 'b', 'c'};
    TLogEntry* fastRead = Make(2, data, sizeof data);
    fastRead->MajorFunction = 2;  // FASTIO_READ
    // Needs more than 32 bits: the high half is 1 and the low half 0x400.
    EditEntryTail(fastRead)->FastIoOffset = 0x100000400;
    EditEntryTail(fastRead)->FastIoLength = 0x200;
    fastRead->IrpFlags = LogMarker32;
    ExpectEveryFieldAndTip(*fastRead);

    TLogEntry* commit = Make(3);
    commit->MajorFunction = TransactionMajorFunction;
    commit->MinorFunction = 0x4;
    EditEntryTail(commit)->Transaction = 0xFFFFA00077770000ull;
    ExpectEveryFieldAndTip(*commit);
}

TEST_F(EntryPropertiesTest, MarkersDataAndFlagsAreShownByName)
{
    // Covers the cases of the dump's character column: letters, a zero byte, 0x7F and a byte above
    // the ASCII range.
    const uint8_t data[] = {'A', 0x00, 0x7F, 0x80, 'b', 'c'};
    TLogEntry* entry = Make(2, data, sizeof data);
    entry->MajorFunction = 3;  // FASTIO_WRITE
    entry->IrpFlags = LogMarker32;
    entry->DeviceObject = LogMarker64;
    entry->Status = StatusMarker;
    entry->StackFlags = StackFlagsMarker;
    TTextBuffer text;
    BuildRequestProperties(*entry, nullptr, text);
    std::wstring page = text.Get();
    // The number's width follows the field: eight digits for a 32-bit word, sixteen for a pointer,
    // two for the stack flags. The pointer marker fills the low half alone, hence
    // 00000000FFFFFFFF.
    EXPECT_EQ(FieldLine(page, L"IrpFlags"), L"IrpFlags\tFFFFFFFF\t(does not apply)");
    EXPECT_EQ(FieldLine(page, L"DeviceObject"), L"DeviceObject\t00000000FFFFFFFF\t(does not apply)");
    EXPECT_EQ(FieldLine(page, L"Status"), L"Status\tCFFFFFFF\t(does not apply)");
    EXPECT_EQ(FieldLine(page, L"StackFlags"), L"StackFlags\tFF\t(does not apply)");
    EXPECT_EQ(FieldLine(page, L"Data"), L"Data\t6 bytes");
    // Two tabs leave the name and value columns empty; then come the offset 0000 and the bytes in
    // hexadecimal. In the character column 00, 7F and 80 turn into dots, which gives "A...bc".
    EXPECT_NE(page.find(L"\t\t0000  41 00 7F 80 62 63 "), std::wstring::npos);
    EXPECT_NE(page.find(L" A...bc\r\n"), std::wstring::npos);
    // A flag word by name: the FO flags of the entry.
    EXPECT_NE(FieldLine(page, L"FileObjectFlags").find(L"FO_SYNCHRONOUS_IO"), std::wstring::npos);
}

// A path holding a NUL is shown whole, the NUL as the text format writes it.
TEST_F(EntryPropertiesTest, APathHoldingANulIsShownWhole)
{
    using namespace std::string_literals;
    // The s suffix takes the literal's full length: 17 characters with the NUL at index 6. A
    // string built from the bare pointer would end at "C:\Lab", and for the same reason the size
    // is passed along with c_str() below.
    std::wstring path = L"C:\\Lab\0hidden.bin"s;
    TLogEntry* entry = CreateLogEntry(nullptr, 0, path.c_str(), path.size());
    Made.push_back(entry);
    TTextBuffer text;
    BuildRequestProperties(*entry, nullptr, text);
    EXPECT_EQ(FieldLine(text.Get(), L"Path"), L"Path\tC:\\Lab\\x00hidden.bin");
}

TEST_F(EntryPropertiesTest, ProcessPageTellsWhatTheTableKnows)
{
    TLogEntry* opened = Make(1);
    // 7 is the index at which the file name starts, as "C:\Lab\" has seven characters. The two
    // flags together are the 00000003 expected below.
    ASSERT_TRUE(ProcessList.Put(0x1238, L"C:\\Lab\\ReportWriter.exe", 7, ProcessLogged | ProcessExited));
    TTextBuffer text;
    BuildProcessProperties(*opened, text);
    std::wstring page = text.Get();
    EXPECT_EQ(FieldLine(page, L"Name"), L"Name\tReportWriter.exe");
    EXPECT_EQ(FieldLine(page, L"ImagePath"), L"ImagePath\tC:\\Lab\\ReportWriter.exe");
    EXPECT_EQ(FieldLine(page, L"ProcessFlags"), L"ProcessFlags\t00000003\tlogged, (exited)");
    EXPECT_NE(FieldLine(page, L"Version").find(L"log file"), std::wstring::npos);
    // Put is given no parent and no times, so these are unknown. The exit time still reads
    // "(exited)", because the flag tells that much.
    EXPECT_EQ(FieldLine(page, L"ParentPid"), L"ParentPid\t(unknown)");
    EXPECT_EQ(FieldLine(page, L"CreateTime"), L"CreateTime\t(unknown)");
    EXPECT_EQ(FieldLine(page, L"ExitTime"), L"ExitTime\t(exited)");

    // A row of this run: the image's version resource, here this test program's own.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    TLogEntry* captured = Make(1);
    // Replaces the LogBackendLegacy set by Make, so the row no longer counts as one read from a
    // log file.
    captured->Backend = 0;
    captured->ProcessId = 0x123C;
    // The third argument is again the index of the file name, here one past the last backslash.
    ASSERT_TRUE(ProcessList.Put(0x123C, self, static_cast<uint32_t>(wcsrchr(self, L'\\') + 1 - self), ProcessLogged));
    TProcessEntry* known = ProcessList.Get(0x123C);
    known->ParentKnown = true;
    // Written straight into the table's entry, since Put takes no parent. 0x1238 is 4664 in
    // decimal, the form expected on the page.
    known->ParentPid = 0x1238;
    TTextBuffer own;
    BuildProcessProperties(*captured, own);
    page = own.Get();
    EXPECT_EQ(FieldLine(page, L"ProcessFlags"), L"ProcessFlags\t00000001\tlogged");
    EXPECT_EQ(FieldLine(page, L"ParentPid"), L"ParentPid\t4664");
    EXPECT_EQ(FieldLine(page, L"ExitTime"), L"ExitTime\t(running)");
    // Any value will do here; if there is none, the whole page is printed.
    EXPECT_EQ(FieldLine(page, L"FileVersion").rfind(L"FileVersion\t", 0), 0u) << std::string(page.begin(), page.end());
    EXPECT_NE(FieldLine(page, L"Version.ProductName").find(L"Vantrel"), std::wstring::npos);

    TLogEntry* unknown = Make(1);
    // No test puts this id into the table, so the lookup must fail.
    unknown->ProcessId = 0x3FFFFF0;
    TTextBuffer none;
    BuildProcessProperties(*unknown, none);
    EXPECT_NE(FieldLine(none.Get(), L"Name").find(L"does not know"), std::wstring::npos);
}

}  // namespace
