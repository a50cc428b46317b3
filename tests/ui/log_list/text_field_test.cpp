#include <gtest/gtest.h>

#include <string>

#include "ui/log_list/text_field.h"

namespace {

std::wstring Field(const std::wstring& text)
{
    TTextBuffer out;
    AppendTextField(out, text.data(), text.size());
    return std::wstring(out.Get(), out.Size());
}

int HexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    return -1;
}

// The reader the rule describes.
std::wstring Read(const std::wstring& field)
{
    std::wstring text;
    for (size_t at = 0; at < field.size();) {
        size_t run = at;
        while (run < field.size() && field[run] == L'\\')
            ++run;
        size_t count = run - at;
        bool hex = run + 2 < field.size() && field[run] == L'x' && HexValue(field[run + 1]) >= 0 &&
                   HexValue(field[run + 2]) >= 0;
        if (count == 0 || !hex) {
            text.append(field, at, count == 0 ? 1 : count);
            at += count == 0 ? 1 : count;
            continue;
        }
        text.append(count / 2, L'\\');
        if (count % 2)
            text.push_back(static_cast<wchar_t>(HexValue(field[run + 1]) * 16 + HexValue(field[run + 2])));
        else
            text.append(field, run, 3);
        at = run + 3;
    }
    return text;
}

TEST(TextField, TabsLineBreaksAndNulsAreWrittenSoThatTheyCanBeReadBack)
{
    struct TCase {
        std::wstring Text;
        std::wstring Field;
    } cases[] = {
        {L"", L""},
        {L"C:\\Users\\Demo\\temp\\new report.txt", L"C:\\Users\\Demo\\temp\\new report.txt"},
        {L"a\tb", L"a\\x09b"},
        {L"line\r\nnext", L"line\\x0D\\x0Anext"},
        {std::wstring(L"C:\\a\0b", 6), L"C:\\a\\x00b"},
        {L"\t", L"\\x09"},
        {L"C:\\\t", L"C:\\\\\\x09"},         // a backslash before a written tab is doubled
        {L"C:\\x64\\bin", L"C:\\\\x64\\bin"},  // one the cell holds before x and two digits too
        {L"C:\\\\x0A", L"C:\\\\\\\\x0A"},
        {L"C:\\xyz\\x6", L"C:\\xyz\\x6"},     // not two digits: as it is
        {L"x09 \\", L"x09 \\"},
        {L"\\", L"\\"},
    };
    for (const TCase& c : cases) {
        std::wstring field = Field(c.Text);
        EXPECT_EQ(field, c.Field) << testing::PrintToString(c.Text);
        EXPECT_EQ(field.find_first_of(std::wstring(L"\t\r\n\0", 4)), std::wstring::npos);
        EXPECT_EQ(Read(field), c.Text) << testing::PrintToString(c.Text);
    }
}

}  // namespace
