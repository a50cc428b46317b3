// Cost of naming and describing entries as the list fill does it: the request
// name, the status name and the single-line More info text of 100,000 varied entries.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "format/code_names.h"
#include "format/name_format.h"
#include "format/request_details.h"

namespace {

// Builds the entries before timing starts, then passes over the same vector three times, once for
// each formatter. A counter reading between passes closes one and opens the next, so work added
// between them lands in a figure. Characters of the results go into a printed checksum, which
// keeps the results in use. NsPer turns two readings into nanoseconds per entry and needs a
// nonzero count.
double NsPer(LARGE_INTEGER from, LARGE_INTEGER to, size_t count)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) * 1e9 / static_cast<double>(frequency.QuadPart) /
           static_cast<double>(count);
}

std::vector<TLogEntry*> MakeEntries(size_t count)
{
    const uint32_t majors[] = {0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0A, 0x0C, 0x0D, 0x0E, 0x12, 0xD8, 0xED, 0xF2};
    const uint32_t statuses[] = {0x00000000, 0xC0000034, 0xC0000022, 0x80000006, 0x00000103, 0xC0000043, 0x12345678};
    const uint32_t controls[] = {0x90018, 0x900A8, 0x70000, 0x2D4800, 0x8000E00B};
    uint8_t data[104];
    for (int i = 0; i < 104; ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    std::vector<TLogEntry*> entries;
    unsigned seed = 7;
    // The fixed seed gives the same entries on each run. A call returns 0 to 32767 and advances
    // the shared seed, so adding or moving one changes the values drawn after it.
    auto next = [&seed]() { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
    for (size_t i = 0; i < count; ++i) {
        // About two thirds of the entries carry 48 bytes of data; 29 is the path's length without
        // its terminator and must follow the literal.
        TLogEntry* entry = CreateLogEntry(data, next() % 3 ? 48 : 0, L"C:\\Windows\\System32\\ntdll.dll", 29);
        entry->Kind = 1;
        entry->MajorFunction = majors[next() % 14];
        entry->MinorFunction = entry->MajorFunction == 0x0C ? 1 : next() % 3;
        entry->Status = statuses[next() % 7];
        entry->Information = next();
        EditEntryTail(entry)->DesiredAccess = 0x00120089;
        entry->Parameters[0] = 0x1000;
        entry->Parameters[1] = entry->MajorFunction == 0 ? 0x01000060 : next() % 40;
        // Majors 0x0D and 0x0E draw a control code; the others get a value beyond 32 bits, so a
        // draw of 5 gives 0x100000405.
        entry->Parameters[2] = entry->MajorFunction >= 0x0D && entry->MajorFunction <= 0x0E ? controls[next() % 5]
                                                                                              : 0x100000400 + next();
        EditEntryTail(entry)->Transaction = 0xFFFFFA8001234560;
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace

int main()
{
    const size_t count = 100000;
    std::vector<TLogEntry*> entries = MakeEntries(count);
    wchar_t text[1024];
    size_t checksum = 0;

    LARGE_INTEGER start, irpNames, statusNames, details;
    QueryPerformanceCounter(&start);
    // The signed cast turns 0xD8 into -40. Index 7 needs a name of at least seven characters.
    for (TLogEntry* entry : entries)
        checksum += GetIrpName(static_cast<int8_t>(entry->MajorFunction), static_cast<uint8_t>(entry->MinorFunction))[7];
    QueryPerformanceCounter(&irpNames);
    for (TLogEntry* entry : entries)
        checksum += GetStatusName(entry->Status)[2];
    QueryPerformanceCounter(&statusNames);
    for (TLogEntry* entry : entries) {
        FormatIrpDetails(*entry, text, 1024, true);
        checksum += text[0];
    }
    QueryPerformanceCounter(&details);

    printf("entries: %zu (checksum %zu)\n", count, checksum);
    printf("GetIrpName: %.1f ns per entry\n", NsPer(start, irpNames, count));
    printf("GetStatusName: %.1f ns per entry\n", NsPer(irpNames, statusNames, count));
    printf("FormatIrpDetails (single line): %.1f ns per entry\n", NsPer(statusNames, details, count));
    for (TLogEntry* entry : entries)
        FreeLogEntry(entry);
    return 0;
}
