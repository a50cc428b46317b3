// The log list's nineteen columns, in column-index order. The widths are live: the
// "ColumnWidths" settings are read into and written from this table.
#pragma once
#include <cstdint>

struct TColumnInfo {
    uint32_t Bit;            // visibility bit in the "Columns" mask
    uint32_t Index;          // column index and sub-item number
    uint32_t TitleId;        // string-table number of the title
    uint32_t DescriptionId;  // string-table number of the description
    int32_t Width;           // pixels; -1 stands for the pointer width
};

constexpr uint32_t LogColumnCount = 19;
extern TColumnInfo LogColumns[LogColumnCount];

// The built-in width of each column (the default of its "ColumnWidths" setting).
int32_t DefaultColumnWidth(uint32_t index);

// The order in which the list shows its columns (the header can be dragged): column
// indexes, left to right. Every index once; the built-in order is 0 to 18.
extern int32_t LogColumnOrder[LogColumnCount];
bool IsColumnOrder(const int32_t* order);
void ResetColumnOrder();
