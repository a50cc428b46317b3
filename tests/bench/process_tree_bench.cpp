// Building the process tree and its row counts over a million rows of 300 process
// instances (some ids used twice), beside the floor of one look at every row's process.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>

#include "log/log_entry.h"
#include "log/log_rows.h"
#include "log/process_list.h"
#include "log/process_tree.h"

namespace {

LONG NoProcesses(void*, ULONG, ULONG* needed)
{
    *needed = 0;
    return 0;
}

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

size_t PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof(counters));
    // Wine may leave PrivateUsage at 0; the commit charge says the same.
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

}  // namespace

int main()
{
    constexpr size_t RowCount = 1000000;
    constexpr uint64_t Processes = 300;
    TProcessList table{};
    table.Create(NoProcesses);
    // Every tenth id is used twice: an instance that ended and a later one.
    uint32_t instances[Processes];
    for (uint64_t i = 0; i < Processes; ++i) {
        wchar_t path[64];
        _snwprintf(path, 63, L"C:\\Lab\\p%u.exe", static_cast<unsigned>(i));
        path[63] = L'\0';
        TProcessFacts facts{};
        facts.Pid = 0x3F00000 + 4 * (i % 10 == 9 ? i - 1 : i);
        facts.ProcessFlags = ProcessLogged;
        facts.ImagePath = path;
        facts.DisplayOffset = 7;
        facts.ParentKnown = true;
        facts.ParentPid = 0x3F00000 + 4 * (i / 3);
        facts.CreateTime = 1000 + i;
        instances[i] = table.PutInstance(facts);
    }
    TLogRows rows;
    TLogEntryBatch batch;
    // The rows' memory: entries with one of 64 paths of a demo's length, and their slots.
    wchar_t paths[64][64];
    for (unsigned i = 0; i < 64; ++i) {
        _snwprintf(paths[i], 63, L"T:\\Users\\Demo\\Documents\\Quarterly report %u.docx", i);
        paths[i][63] = L'\0';
    }
    size_t memoryBefore = PrivateBytes();
    uint32_t seed = 12345;
    uint64_t process = 0;
    for (size_t row = 0; row < RowCount; ++row) {
        seed = seed * 1103515245 + 12345;
        if ((seed >> 16) % 8 == 0)  // runs of about eight rows of one process
            process = (seed >> 8) % Processes;
        const wchar_t* path = paths[(seed >> 4) % 64];
        TLogEntry* entry = batch.Create(nullptr, 0, path, wcslen(path));
        entry->ProcessId = 0x3F00000 + 4 * (process % 10 == 9 ? process - 1 : process);
        SetEntryProcessInstance(*entry, instances[process]);
        rows.Place(entry, false);
    }

    std::printf("memory per row (entry, its path, its slot): %.0f bytes; sizeof(TLogEntry) %zu\n",
                static_cast<double>(PrivateBytes() - memoryBefore) / static_cast<double>(RowCount), sizeof(TLogEntry));

    LARGE_INTEGER start, middle, end;
    QueryPerformanceCounter(&start);
    volatile uint64_t sum = 0;
    uint64_t local = 0;
    for (size_t row = 0; row < rows.TotalCount(); ++row)
        local += EntryProcessKey(*rows.HeldAt(row));
    sum = local;
    QueryPerformanceCounter(&middle);
    TProcessTree tree;
    bool built = tree.Build(rows, table);
    QueryPerformanceCounter(&end);
    std::printf("process tree and row counts over %zu rows, %u process instances: %.1f ms%s\n", RowCount,
                tree.Count(), Milliseconds(middle, end), built ? "" : " (FAILED)");
    std::printf("floor, one look at every row's process instance:               %.1f ms (sum %llu)\n",
                Milliseconds(start, middle), static_cast<unsigned long long>(sum));
    rows.Clear();
    table.Destroy();
    return built ? 0 : 1;
}
