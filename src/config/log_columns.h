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
