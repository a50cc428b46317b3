// Report list helpers.
#pragma once
#include <windows.h>
#include <cstdint>

// A column of ListViewInsertColumns: title string number and width (-1: the rest of
// the client width less a vertical scroll bar). A list ends with a title of 0.
struct TListColumnDef {
    uint32_t TitleId;
    int Width;
};

int ListViewInsertColumns(HWND list, const TListColumnDef* columns);
// Appends a row with the parts given (image when not -1, text when not null, item data
// when not 0). Returns the row index or -1.
int ListViewAppendItem(HWND list, int image, const wchar_t* text, LPARAM data);
LPARAM ListViewGetParam(HWND list, int row);
