// The texts of log-list rows as copy, save and find use them: the visible cells (the
// columns whose bit is in the mask, in column order), each whole.
#pragma once
#include <windows.h>
#include <cstdint>

#include "base/text_buffer.h"
#include "log/log_entry.h"
#include "ui/log_list/log_cells.h"

// Appends the entry's visible cells joined by `separator` to `out`; an empty cell
// keeps its separator. A walk over many rows passes one zero-filled description for
// all of them, so that it remembers the process names it has looked up.
void AppendRowText(const TLogEntry& entry, uint32_t mask, const wchar_t* separator, TTextBuffer& out);
void AppendRowText(const TLogEntry& entry, uint32_t mask, const wchar_t* separator, TTextBuffer& out,
                   TEntryDescription& walk);
// The same cells as the text format writes them (save and copy): each cell escaped
// as text_field.h says, joined by TABs.
void AppendTextRow(const TLogEntry& entry, uint32_t mask, TTextBuffer& out, TEntryDescription& walk);
// The row's visible cells joined by TABs, as a new heap text; an empty cell keeps
// its TAB. Null when there is no such row or out of memory.
wchar_t* GetRowText(HWND list, int row, uint32_t mask);
// The row's visible cells joined by single spaces, as a new heap text; null when no
// column is visible, there is no such row or out of memory.
wchar_t* GetRowSearchText(HWND list, int row, uint32_t mask);
// The visible columns' titles joined by TABs (as many fields as a row has), as a new
// heap text.
wchar_t* GetHeaderText(uint32_t mask);
// Whether any column of `mask` is one of the log's columns.
bool AnyVisibleColumn(uint32_t mask);
// Whether `searched` (not empty) occurs in `text`. Without case sensitivity every
// character is compared after the system's upper-case conversion.
bool ContainsText(const wchar_t* text, const wchar_t* searched, bool caseSensitive);
