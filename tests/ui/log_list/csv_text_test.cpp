#include <gtest/gtest.h>

#include <string>

#include "ui/log_list/csv_text.h"

namespace {

std::wstring Field(const std::wstring& text)
{
    TTextBuffer out;
    AppendCsvField(out, text.data(), text.size());
    return std::wstring(out.Get(), out.Size());
}

TEST(CsvText, QuotesOnlyTheFieldsThatNeedIt)
{
    struct TCase {
        std::wstring Text;
        std::wstring Field;
    } cases[] = {
        {L"", L""},
        {L"IRP_MJ_READ", L"IRP_MJ_READ"},
        {L"C:\\Users\\Demo\\a b.txt", L"C:\\Users\\Demo\\a b.txt"},
        {L"Offset: 0, Length: 512", L"\"Offset: 0, Length: 512\""},
        {L"say \"hi\"", L"\"say \"\"hi\"\"\""},
        {L"\"", L"\"\"\"\""},
        {L"line one\r\nline two", L"\"line one\r\nline two\""},
        {L"a\nb", L"\"a\nb\""},
        {L"tab\there", L"tab\there"},
        {L"x,\"y\"\r", L"\"x,\"\"y\"\"\r\""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Field(c.Text), c.Field) << testing::PrintToString(c.Text);
}

// A cell that a spreadsheet would take for a formula is quoted with an apostrophe
// first; the same characters later in a cell, and other first characters, are not.
TEST(CsvText, CellsThatWouldStartAFormulaAreNeutralised)
{
    struct TCase {
        std::wstring Text;
        std::wstring Field;
    } cases[] = {
        {L"=cmd|' /C calc'!A0", L"\"'=cmd|' /C calc'!A0\""},
        {L"=HYPERLINK(\"http://x\",\"y\")", L"\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {L"+1", L"\"'+1\""},
        {L"-2+3", L"\"'-2+3\""},
        {L"@SUM(A1)", L"\"'@SUM(A1)\""},
        {L"\t=1", L"\"'\t=1\""},
        {L"\r=1", L"\"'\r=1\""},
        {L"=", L"\"'=\""},
        {L"a=b", L"a=b"},
        {L"C:\\x-y+z@w", L"C:\\x-y+z@w"},
        {L" =1", L" =1"},
        {L"'=1", L"'=1"},
        {L"\n=1", L"\"\n=1\""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Field(c.Text), c.Field) << testing::PrintToString(c.Text);
}

}  // namespace
