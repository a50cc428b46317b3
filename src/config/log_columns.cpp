#include "config/log_columns.h"

namespace {

// Row n has bit 1 << n and index n: row 16 holds 0x10000 and 16. Keep all three in step.
constexpr TColumnInfo BuiltInColumns[LogColumnCount] = {
    {0x1, 0, 3, 15, 50},         // "#"
    {0x2, 1, 4, 16, 80},         // "Time sent"
    {0x4, 2, 25, 26, 40},        // "Dur."
    {0x8, 3, 5, 17, 80},         // "Process"
    {0x10, 4, 11, 19, 65},       // "Thread ID"
    {0x20, 5, 29, 31, -1},       // "DeviceObject"
    {0x40, 6, 101, 102, 50},     // "Type"
    {0x80, 7, 85, 86, -1},       // "IRP"
    {0x100, 8, 6, 21, 180},      // "Request"
    {0x200, 9, 34, 35, 70},      // "IRP Flags"
    {0x400, 10, 80, 83, 70},     // "TopLvlIrp"
    {0x800, 11, 30, 32, -1},     // "FileObject"
    {0x1000, 12, 58, 61, -1},    // "FsContext"
    {0x2000, 13, 59, 62, -1},    // "FsContext2"
    {0x4000, 14, 60, 63, 70},    // "FO Flags"
    {0x8000, 15, 10, 95, -1},    // "Sop"
    {0x10000, 16, 7, 22, 200},   // "Path"
    {0x20000, 17, 8, 23, 120},   // "Status"
    {0x40000, 18, 9, 24, 120},   // "More info"
};

}  // namespace

TColumnInfo LogColumns[LogColumnCount] = {
    BuiltInColumns[0],  BuiltInColumns[1],  BuiltInColumns[2],  BuiltInColumns[3],  BuiltInColumns[4],
    BuiltInColumns[5],  BuiltInColumns[6],  BuiltInColumns[7],  BuiltInColumns[8],  BuiltInColumns[9],
    BuiltInColumns[10], BuiltInColumns[11], BuiltInColumns[12], BuiltInColumns[13], BuiltInColumns[14],
    BuiltInColumns[15], BuiltInColumns[16], BuiltInColumns[17], BuiltInColumns[18],
};

// An index of 19 or more gives 0. Index 5 gives -1, the pointer-width marker, not a pixel count.
int32_t DefaultColumnWidth(uint32_t index)
{
    return index < LogColumnCount ? BuiltInColumns[index].Width : 0;
}

int32_t LogColumnOrder[LogColumnCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

bool IsColumnOrder(const int32_t* order)
{
    uint32_t seen = 0;
    for (uint32_t position = 0; position < LogColumnCount; ++position) {
        if (order[position] < 0 || order[position] >= static_cast<int32_t>(LogColumnCount) ||
            (seen & (1u << order[position])))
            return false;
        seen |= 1u << order[position];
    }
    return true;
}

void ResetColumnOrder()
{
    for (uint32_t position = 0; position < LogColumnCount; ++position)
        LogColumnOrder[position] = static_cast<int32_t>(position);
}
