#include "ui/log_list/row_typing.h"

#include <cwchar>

#include "base/heap.h"
#include "config/log_columns.h"
#include "ui/log_list/log_cells.h"
#include "ui/log_list/log_view_rows.h"

namespace {

bool AllDigits(const wchar_t* text, uint64_t* value)
{
    uint64_t number = 0;
    for (const wchar_t* at = text; *at; ++at) {
        if (*at < L'0' || *at > L'9' || number > 0xFFFFFFFFull)
            return false;
        number = number * 10 + static_cast<uint64_t>(*at - L'0');
    }
    *value = number;
    return text[0] != L'\0';
}

bool BeginsWith(const wchar_t* text, const wchar_t* prefix)
{
    for (; *prefix; ++text, ++prefix) {
        wchar_t a = *text, b = *prefix;
        if (a >= L'a' && a <= L'z')
            a = static_cast<wchar_t>(a - 32);
        if (b >= L'a' && b <= L'z')
            b = static_cast<wchar_t>(b - 32);
        if (a != b)
            return false;
    }
    return true;
}

// Walks the rows from `start` to the end and then from the first up to `start`.
template <typename TTest>
int FindFrom(const TLogRows& rows, size_t start, TTest test)
{
    size_t count = rows.Count();
    if (start >= count)
        start = 0;
    for (size_t step = 0; step < count; ++step) {
        size_t row = (start + step) % count;
        if (test(*rows.At(row)))
            return static_cast<int>(row);
    }
    return -1;
}

}  // namespace

int FindTypedRow(HWND list, const NMLVFINDITEMW& find, uint32_t visibleColumns)
{
    TLogRows* rows = LogRowsOf(list);
    const wchar_t* typed = find.lvfi.psz;
    if (!rows || !rows->Count() || !typed || !typed[0] || !(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)))
        return -1;
    size_t start = find.iStart > 0 ? static_cast<size_t>(find.iStart) : 0;
    uint64_t number = 0;
    if (AllDigits(typed, &number)) {
        // The row of that number; while it is not (yet) typed whole, the next whose
        // number begins with the digits.
        int row = FindFrom(*rows, start, [&](const TLogEntry& entry) { return entry.Number == number; });
        if (row >= 0)
            return row;
        return FindFrom(*rows, start, [&](const TLogEntry& entry) {
            wchar_t text[16];
            _snwprintf(text, 16, L"%u", static_cast<unsigned>(entry.Number));
            text[15] = L'\0';
            return BeginsWith(text, typed);
        });
    }
    static const uint32_t searched[] = {ColumnProcess, ColumnRequest, ColumnPath, ColumnStatus};
    // Too large for the stack of a notification handler.
    auto* described = static_cast<TEntryDescription*>(HeapAllocZero(sizeof(TEntryDescription)));
    if (!described)
        return -1;
    wchar_t scratch[CellScratchUnits];
    int found = FindFrom(*rows, start, [&](const TLogEntry& entry) {
        for (uint32_t column : searched) {
            if (!(visibleColumns & LogColumns[column].Bit))
                continue;
            if (BeginsWith(LogCellText(entry, column, *described, scratch), typed))
                return true;
        }
        return false;
    });
    HeapRelease(described);
    return found;
}
