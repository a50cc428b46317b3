// The selection and the focus among the last rows, kept with their entries while the
// drain places new rows among those rows ("Sort by request call" may put a new entry
// above older ones): the control keeps its selection by row number, so without this a
// row placed above a selected one would hand the selection to its neighbour.
#pragma once
#include <windows.h>
#include <cstddef>

#include "log/log_rows.h"

struct TTailSelection {
    size_t First;  // the first row watched; rows above it never move
    int Focused;   // its row before the drain, -1 when not in the tail
    TLogEntry* FocusedEntry;
    size_t SelectedCount;
    int SelectedRows[OrderWindowRows];
    TLogEntry* SelectedEntries[OrderWindowRows];
};

// Notes which of the rows a drain can reach are selected and focused.
void RememberTailSelection(HWND list, const TLogRows& rows, TTailSelection& kept);
// After rows were placed above older ones, gives the selection and the focus back
// to the entries that had them.
void RestoreTailSelection(HWND list, const TLogRows& rows, const TTailSelection& kept);
