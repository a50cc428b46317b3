/*
 * Measures, copies and extends lists of texts that each lie in one block of memory. Copying and
 * appending leave the source list alone and return a new block, which the caller releases with
 * FreeMultiString.
 */
#include "log/multi_string.h"

#include <cstring>
#include <cwchar>

#include "base/heap.h"

size_t MultiStringUnits(const wchar_t* list)
{
    if (!list)
        return 0;
    const wchar_t* p = list;
    while (*p)
        p += wcslen(p) + 1;
    return static_cast<size_t>(p - list) + 1;
}

wchar_t* CopyMultiString(const wchar_t* list, bool* failed)
{
    if (failed)
        *failed = false;
    if (!list || !list[0])
        return nullptr;
    size_t units = MultiStringUnits(list);
    auto* copy = static_cast<wchar_t*>(HeapAllocZero(units * sizeof(wchar_t)));
    if (!copy) {
        if (failed)
            *failed = true;
        return nullptr;
    }
    memcpy(copy, list, units * sizeof(wchar_t));
    return copy;
}

// Copies the old list without its final NUL and puts the text in that place. For a list holding
// "a" and the text "bc", oldUnits is 2 and textUnits 3, so 6 units are allocated. The text must
// not be null.
wchar_t* AppendToMultiString(const wchar_t* list, const wchar_t* text)
{
    size_t oldUnits = list && list[0] ? MultiStringUnits(list) - 1 : 0;
    size_t textUnits = wcslen(text) + 1;
    auto* joined = static_cast<wchar_t*>(HeapAllocZero((oldUnits + textUnits + 1) * sizeof(wchar_t)));
    if (!joined)
        return nullptr;
    if (oldUnits)
        memcpy(joined, list, oldUnits * sizeof(wchar_t));
    memcpy(joined + oldUnits, text, textUnits * sizeof(wchar_t));
    return joined;  // the final empty text is already zero
}

void FreeMultiString(wchar_t* list)
{
    HeapRelease(list);
}
