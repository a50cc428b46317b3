#include "ui/log_list/csv_text.h"

namespace {

bool NeedsQuotes(const wchar_t* text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        wchar_t c = text[i];
        if (c == L',' || c == L'"' || c == L'\r' || c == L'\n' || c == L'\0')
            return true;
    }
    return false;
}

// The first characters with which a spreadsheet starts a formula (a tab or a carriage
// return before one is skipped by some).
bool StartsFormula(const wchar_t* text, size_t length)
{
    if (length == 0)
        return false;
    switch (text[0]) {
    case L'=':
    case L'+':
    case L'-':
    case L'@':
    case L'\t':
    case L'\r':
        return true;
    }
    return false;
}

}  // namespace

void AppendCsvField(TTextBuffer& out, const wchar_t* text, size_t length)
{
    bool formula = StartsFormula(text, length);
    if (!formula && !NeedsQuotes(text, length)) {
        out.Append(text, length);
        return;
    }
    out.Append(formula ? L"\"'" : L"\"", formula ? 2 : 1);
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == L'"') {
            out.Append(text + start, i + 1 - start);  // the quote itself
            out.Append(L"\"", 1);                     // and its double
            start = i + 1;
        }
    }
    out.Append(text + start, length - start);
    out.Append(L"\"", 1);
}

