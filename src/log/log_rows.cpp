#include "log/log_rows.h"

size_t TLogRows::Place(TLogEntry* entry, bool byCall)
{
    size_t count = Rows.Count();
    size_t position = count;
    if (byCall && count >= 2) {
        size_t first = count > OrderWindowRows ? count - OrderWindowRows : 0;
        for (size_t row = first; row + 1 < count; ++row) {
            uint32_t lower = Rows.At(row)->Sequence;
            uint32_t upper = Rows.At(row + 1)->Sequence;
            if (lower <= entry->Sequence && entry->Sequence <= upper) {
                position = row + 1;
                break;
            }
        }
    }
    return Rows.Insert(position, entry) ? position : SIZE_MAX;
}

size_t TLogRows::Delete(size_t (*next)(void* context, size_t after), void* context)
{
    ++Changes;
    return Rows.RemoveIndexes(next, context, FreeLogEntry);
}

void TLogRows::Clear()
{
    ++Changes;
    size_t count = Rows.Count();
    for (size_t row = 0; row < count; ++row)
        FreeLogEntry(Rows.At(row));
    Rows.Clear();
}
