// Multi-strings: NUL-terminated texts one after the other, the list ended by an
// empty text. "None" is a null pointer; an empty list is always held as none.
#pragma once
#include <cstddef>

// Units of the whole list including the final empty text; 0 for none.
size_t MultiStringUnits(const wchar_t* list);

// A heap copy of the list, or none when the list is none or starts with an empty text.
// `*failed` (optional) tells an allocation failure apart from an empty list.
wchar_t* CopyMultiString(const wchar_t* list, bool* failed = nullptr);

// A new heap list holding `list`'s texts followed by `text`; null when out of memory.
wchar_t* AppendToMultiString(const wchar_t* list, const wchar_t* text);

void FreeMultiString(wchar_t* list);
