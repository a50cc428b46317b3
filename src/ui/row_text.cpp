#include "ui/row_text.h"

#include <commctrl.h>
#include <cwchar>

#include "base/heap.h"
#include "base/resource_string.h"
#include "config/log_columns.h"
#include "ui/text_helpers.h"

namespace {

constexpr int SearchCellLimit = 511;

// Reads a cell into a heap block, at most `limit` characters (0: no limit).
wchar_t* ReadCell(HWND list, int row, int column, int limit)
{
    int capacity = 256;
    for (;;) {
        if (limit > 0 && capacity > limit + 1)
            capacity = limit + 1;
        auto* text = static_cast<wchar_t*>(HeapAllocZero(static_cast<size_t>(capacity) * sizeof(wchar_t)));
        if (!text)
            return nullptr;
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = capacity;
        int length = static_cast<int>(SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item)));
        text[capacity - 1] = L'\0';
        // A text that filled the buffer may have been cut: read again with more room.
        if (length < capacity - 1 || (limit > 0 && capacity >= limit + 1) || capacity >= (1 << 24))
            return text;
        HeapRelease(text);
        capacity *= 4;
    }
}

// Appends `part`; on failure frees the text and returns null.
wchar_t* Append(wchar_t* text, const wchar_t* part)
{
    // The caller must replace its pointer with the result, since the old text is gone after a
    // failure.
    wchar_t* joined = JoinStrings(text, part, nullptr);
    if (!joined)
        HeapRelease(text);
    return joined;
}

bool AnyVisibleColumn(uint32_t mask)
{
    for (const TColumnInfo& column : LogColumns)
        if (mask & column.Bit)
            return true;
    return false;
}

// The visible cells joined by `separator`; an empty cell keeps its separator. An
// empty text when no column is visible; null when out of memory.
wchar_t* JoinCells(HWND list, int row, uint32_t mask, const wchar_t* separator, int limit)
{
    wchar_t* joined = JoinStrings(nullptr, L"", nullptr);
    bool first = true;
    for (const TColumnInfo& column : LogColumns) {
        if (!joined)
            return nullptr;
        if (!(mask & column.Bit))
            continue;
        wchar_t* cell = ReadCell(list, row, static_cast<int>(column.Index), limit);
        if (!cell) {
            HeapRelease(joined);
            return nullptr;
        }
        if (!first)
            joined = Append(joined, separator);
        if (joined)
            joined = Append(joined, cell);
        HeapRelease(cell);
        first = false;
    }
    return joined;
}

wchar_t FoldCase(wchar_t c)
{
    // CharUpperW converts a single character when the pointer's high part is zero and returns it
    // the same way, so 0x61 comes back as 0x41.
    return static_cast<wchar_t>(reinterpret_cast<UINT_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(c)))));
}

}  // namespace

wchar_t* GetRowText(HWND list, int row, uint32_t mask)
{
    return JoinCells(list, row, mask, L"\t", 0);
}

wchar_t* GetRowSearchText(HWND list, int row, uint32_t mask)
{
    return AnyVisibleColumn(mask) ? JoinCells(list, row, mask, L" ", SearchCellLimit) : nullptr;
}

wchar_t* GetHeaderText(uint32_t mask)
{
    wchar_t* header = JoinStrings(nullptr, L"", nullptr);
    for (const TColumnInfo& column : LogColumns) {
        // After a failed join header is null, and the remaining columns are skipped.
        if (!header || !(mask & column.Bit))
            continue;
        // One unit more than the title may use, for the TAB.
        wchar_t buffer[257];
        CopyResourceText(column.TitleId, buffer, 256);
        wcscat(buffer, L"\t");
        header = Append(header, buffer);
    }
    return header;
}

bool ContainsText(const wchar_t* text, const wchar_t* searched, bool caseSensitive)
{
    size_t textLength = wcslen(text);
    size_t searchedLength = wcslen(searched);
    if (searchedLength == 0 || searchedLength > textLength)
        return false;
    // Tries each start that leaves room for the whole search text. Ignoring case, "ab" in "xAB"
    // fails at 0 and matches at 1, where i reaches 2.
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
