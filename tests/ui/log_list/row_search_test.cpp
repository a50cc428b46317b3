#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "base/text_buffer.h"
#include "config/log_columns.h"
#include "log/log_entry.h"
#include "log/log_rows.h"
#include "log/process_list.h"
#include "ui/log_list/log_cells.h"
#include "ui/log_list/row_search.h"
#include "ui/log_list/row_text.h"

namespace {

constexpr uint32_t AllColumns = 0x7FFFF;

// Rows of varied cells: paths of a few folders and names, numbers and pointers that
// change from row to row, unknown processes ("ID: n").
class RowSearch : public testing::Test {
protected:
    static void SetUpTestSuite() { ProcessList.Create(); }
    static void TearDownTestSuite() { ProcessList.Destroy(); }

    void SetUp() override
    {
        const wchar_t* folders[] = {L"C:\\Windows\\System32\\", L"D:\\Projekte\\Übersicht\\", L"C:\\Users\\dev\\"};
        const wchar_t* names[] = {L"kernel32.dll", L"Report.DOCX", L"main.cpp", L"~DF3A1B.tmp"};
        for (uint32_t i = 0; i < RowCount; ++i) {
            std::wstring path = std::wstring(folders[i % 3]) + names[(i / 3) % 4] + std::to_wstring(i % 17);
            TLogEntry* entry = CreateLogEntry(nullptr, 0, path.c_str(), path.size());
            entry->Number = i + 1;
            entry->Sequence = i;
            entry->ProcessId = 0x3FFF000 + i % 5;
            entry->ThreadId = 0x100 + i % 9;
            entry->Kind = 1 + i % 2;
            entry->MajorFunction = i % 28;
            entry->DeviceObject = 0xFFFFA00012340000ull + i;
            entry->Irp = i % 4 ? 0xFFFFA00000001000ull + i * 0x10 : LogMarker64;
            entry->IrpFlags = 0x00060900 + i % 3;
            entry->FileObject = LogMarker64;
            entry->FsContext = 0xFFFFA000000030B0ull;
            entry->Status = i % 6 ? 0 : 0xC0000034;
            Rows.Place(entry, false);
        }
    }

    // What Find means by a row's text, made the plain way.
    size_t Reference(size_t from, const wchar_t* text, bool caseSensitive, bool notContaining, uint32_t mask)
    {
        if (!AnyVisibleColumn(mask))
            return RowSearchNone;
        for (size_t row = from; row < Rows.Count(); ++row) {
            TTextBuffer joined;
            AppendRowText(*Rows.At(row), mask, L" ", joined);
            joined.Append(L"", 0);
            if (ContainsText(joined.Get(), text, caseSensitive) != notContaining)
                return row;
        }
        return RowSearchNone;
    }

    static constexpr uint32_t RowCount = 1500;
    TLogRows Rows;
};

// A table of texts: in some rows, in none, across two cells, of digits only (which
// the numeric cells may hold), in another case, and hidden columns left out.
TEST_F(RowSearch, FindsWhatTheRowTextsHoldOnOneThreadAndOnMany)
{
    struct TCase {
        const wchar_t* Text;
        bool CaseSensitive;
        bool NotContaining;
        uint32_t Mask;
    } cases[] = {
        {L"main.cpp16", false, false, AllColumns},
        {L"MAIN.CPP16", false, false, AllColumns},
        {L"MAIN.CPP16", true, false, AllColumns},
        {L"übersicht\\report", false, false, AllColumns},
        {L"no such text anywhere", false, false, AllColumns},
        {L"nosuchtext", false, false, AllColumns},
        {L"FFFFA000123405DC", false, false, AllColumns},  // a DeviceObject cell only
        {L"ffffa000123405dc", false, false, AllColumns},
        {L"ffffa000123405dc", true, false, AllColumns},
        {L"00060902", false, false, AllColumns},
        {L"00060902 IRP", false, false, AllColumns},  // IRP Flags, space, TopLvlIrp is empty...
        {L"FastIO FFFFA", false, false, AllColumns},  // Type and the IRP cell beside it
        {L"FastIO FFFFA", false, false, AllColumns & ~0x80u},  // the IRP column hidden
        {L"ID: 67104772", false, false, AllColumns},
        {L"FFFFA000123405DC", false, false, AllColumns & ~0x20u},  // DeviceObject hidden
        {L"kernel32", false, true, AllColumns},
        {L"FFFFA000000030B0", false, true, AllColumns},  // every row holds it
        {L"C:\\", false, false, 0},  // no visible column
    };
    for (const TCase& c : cases) {
        for (size_t from : {size_t{0}, size_t{700}, size_t{RowCount - 1}}) {
            SCOPED_TRACE(testing::Message() << std::string(c.Text, c.Text + wcslen(c.Text)) << " from " << from);
            TRowSearch search{c.Text, c.CaseSensitive, c.NotContaining, c.Mask, nullptr, nullptr};
            size_t expected = Reference(from, c.Text, c.CaseSensitive, c.NotContaining, c.Mask);
            EXPECT_EQ(SearchRows(Rows, from, search, 1), expected);
            EXPECT_EQ(SearchRows(Rows, from, search, 4, 37), expected);
        }
    }
}

TEST_F(RowSearch, TheFirstQualifyingRowWinsWhateverThreadSeesItFirst)
{
    // Rows 1003 and 1400 hold the text; with many small chunks the later one is seen
    // by some thread long before the search ends.
    TRowSearch search{L"main.cpp0", false, false, AllColumns, nullptr, nullptr};
    size_t expected = Reference(0, search.Text, false, false, AllColumns);
    ASSERT_NE(expected, RowSearchNone);
    for (int round = 0; round < 20; ++round)
        ASSERT_EQ(SearchRows(Rows, 0, search, 8, 5), expected);
}

// A path holding a NUL is searched whole: what follows the NUL is found, by the
// path's cell alone and in the row's joined text.
TEST_F(RowSearch, FindsTextBehindANulInAPath)
{
    using namespace std::string_literals;
    std::wstring path = L"C:\\outer\0inner\\needle.txt"s;
    TLogEntry* entry = CreateLogEntry(nullptr, 0, path.c_str(), path.size());
    entry->Number = RowCount + 1;
    entry->Status = 0;
    Rows.Place(entry, false);
    for (const wchar_t* text : {L"needle.txt", L"inner\\needle.txt STATUS_SUCCESS"}) {
        TRowSearch search{text, false, false, AllColumns, nullptr, nullptr};
        EXPECT_EQ(SearchRows(Rows, 0, search, 1), RowCount) << text;
        EXPECT_EQ(SearchRows(Rows, 0, search, 4, 37), RowCount) << text;
    }
}

TEST_F(RowSearch, CancelEndsTheSearch)
{
    int asked = 0;
    auto cancelNow = [](void* context) { return ++*static_cast<int*>(context) >= 1; };
    TRowSearch search{L"no such text", false, false, AllColumns, cancelNow, &asked};
    EXPECT_EQ(SearchRows(Rows, 0, search, 1, 16), RowSearchCancelled);
    EXPECT_EQ(asked, 1);
    TRowSearch uncancelled{L"no such text", false, false, AllColumns, nullptr, nullptr};
    EXPECT_EQ(SearchRows(Rows, 0, uncancelled, 1, 16), RowSearchNone);
}

TEST(SearchFold, FoldsAsTheSystemDoes)
{
    for (wchar_t c : {L'a', L'z', L'A', L'0', L'ü', L'ß', L'\x3B1', L'\xD801', L'\xFF41'}) {
        wchar_t expected[2] = {c, 0};
        if (c < 0xD800 || c >= 0xE000)
            CharUpperBuffW(expected, 1);
        EXPECT_EQ(SearchFold(c), expected[0]) << static_cast<int>(c);
    }
}

}  // namespace
