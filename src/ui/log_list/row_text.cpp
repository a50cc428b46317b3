#include "ui/log_list/row_text.h"

#include <commctrl.h>
#include <cwchar>

#include "base/heap.h"
#include "base/resource_string.h"
#include "config/log_columns.h"
#include "ui/log_list/log_cells.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/text_field.h"
#include "ui/toolkit/text_helpers.h"

namespace {

// Appends `part`; on failure frees the text and returns null.
wchar_t* Append(wchar_t* text, const wchar_t* part)
{
    wchar_t* joined = JoinStrings(text, part, nullptr);
    if (!joined)
        HeapRelease(text);
    return joined;
}

wchar_t FoldCase(wchar_t c)
{
    return static_cast<wchar_t>(reinterpret_cast<UINT_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(c)))));
}

// A copy of the row's joined text on the heap.
wchar_t* RowTextCopy(HWND list, int row, uint32_t mask, const wchar_t* separator)
{
    TLogEntry* entry = GetRowEntry(list, row);
    if (!entry)
        return nullptr;
    TTextBuffer text;
    AppendRowText(*entry, mask, separator, text);
    text.Append(L"", 0);  // an empty row still has its terminator
    if (text.OutOfMemory())
        return nullptr;
    size_t bytes = (text.Size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(HeapAllocZero(bytes));
    if (copy)
        memcpy(copy, text.Get(), bytes);
    return copy;
}

}  // namespace

bool AnyVisibleColumn(uint32_t mask)
{
    for (const TColumnInfo& column : LogColumns)
        if (mask & column.Bit)
            return true;
    return false;
}

void AppendRowText(const TLogEntry& entry, uint32_t mask, const wchar_t* separator, TTextBuffer& out)
{
    TEntryDescription described;
    described.Entry = nullptr;
    described.RememberedCount = 0;
    described.NextToReplace = 0;
    AppendRowText(entry, mask, separator, out, described);
}

void AppendRowText(const TLogEntry& entry, uint32_t mask, const wchar_t* separator, TTextBuffer& out,
                   TEntryDescription& described)
{
    wchar_t scratch[CellScratchUnits];
    size_t separatorLength = wcslen(separator);
    bool first = true;
    for (const TColumnInfo& column : LogColumns) {
        if (!(mask & column.Bit))
            continue;
        if (!first)
            out.Append(separator, separatorLength);
        size_t units = 0;
        const wchar_t* text = LogCellText(entry, column.Index, described, scratch, &units);
        out.Append(text, units);
        first = false;
    }
}

void AppendTextRow(const TLogEntry& entry, uint32_t mask, TTextBuffer& out, TEntryDescription& described)
{
    wchar_t scratch[CellScratchUnits];
    bool first = true;
    for (const TColumnInfo& column : LogColumns) {
        if (!(mask & column.Bit))
            continue;
        if (!first)
            out.Append(L"\t", 1);
        size_t units = 0;
        const wchar_t* text = LogCellText(entry, column.Index, described, scratch, &units);
        AppendTextField(out, text, units);
        first = false;
    }
}

wchar_t* GetRowText(HWND list, int row, uint32_t mask)
{
    return RowTextCopy(list, row, mask, L"\t");
}

wchar_t* GetRowSearchText(HWND list, int row, uint32_t mask)
{
    return AnyVisibleColumn(mask) ? RowTextCopy(list, row, mask, L" ") : nullptr;
}

wchar_t* GetHeaderText(uint32_t mask)
{
    wchar_t* header = JoinStrings(nullptr, L"", nullptr);
    for (const TColumnInfo& column : LogColumns) {
        if (!header || !(mask & column.Bit))
            continue;
        wchar_t buffer[258] = L"\t";
        CopyResourceText(column.TitleId, buffer + 1, 256);
        // A TAB between titles, none after the last: the rows have as many fields.
        header = Append(header, header[0] ? buffer : buffer + 1);
    }
    return header;
}

bool ContainsText(const wchar_t* text, const wchar_t* searched, bool caseSensitive)
{
    size_t textLength = wcslen(text);
    size_t searchedLength = wcslen(searched);
    if (searchedLength == 0 || searchedLength > textLength)
        return false;
    for (size_t at = 0; at + searchedLength <= textLength; ++at) {
        size_t i = 0;
        if (caseSensitive) {
            while (i < searchedLength && text[at + i] == searched[i])
                ++i;
        } else {
            while (i < searchedLength && FoldCase(text[at + i]) == FoldCase(searched[i]))
                ++i;
        }
        if (i == searchedLength)
            return true;
    }
    return false;
}
