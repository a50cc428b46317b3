// Cost of the summaries of the log over a million rows: per path, per folder, per
// process, count by value and requests per time slice, each beside the floor of one
// look at every row (reading the fields a summary reads), measured in the same run;
// and the cost of catching up with one drain tick's rows.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "log/activity_slices.h"
#include "log/filter_settings.h"
#include "log/log_rows.h"
#include "log/log_summary.h"

namespace {

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

unsigned Seed = 12345;
unsigned Next()
{
    Seed = Seed * 1103515245 + 12345;
    return (Seed >> 16) & 0x7FFF;
}

std::vector<std::wstring> MakePaths(size_t count)
{
    const wchar_t* folders[] = {L"C:\\Windows\\System32", L"C:\\Users\\dev\\AppData\\Local\\Temp",
                                L"C:\\Program Files\\Common Files\\System", L"D:\\src\\kernel\\legacy",
                                L"C:\\Windows\\WinSxS\\amd64_microsoft.windows.common-controls_6595b64144ccf1df",
                                L"C:\\ProgramData\\Cache"};
    std::vector<std::wstring> paths;
    for (size_t i = 0; i < count; ++i)
        paths.push_back(std::wstring(folders[i % 6]) + L"\\sub" + std::to_wstring(i % 97) + L"\\file" +
                        std::to_wstring(i) + L".dat");
    return paths;
}

bool StatusKey(const TLogEntry& entry, void*, TSummaryKey& key)
{
    key = {nullptr, 0, entry.Status, false};
    return true;
}

struct TLook {
    uint64_t Sum;
};

// The floor: every row looked at once, reading what the summaries read.
void LookAtRow(const TLogEntry& entry, void* context)
{
    static_cast<TLook*>(context)->Sum += entry.Path[0] + entry.Duration + entry.Status + entry.ProcessId +
                                          entry.TimeSent.dwLowDateTime;
}

}  // namespace

int main()
{
    const size_t count = 1000000;
    std::vector<std::wstring> paths = MakePaths(20000);
    TLogRows rows;
    TLogEntryBatch batch;
    rows.Reserve(count + 200);
    const uint32_t majors[] = {0x00, 0x03, 0x03, 0x04, 0x12, 0x02, 0x0C, 0x05};
    uint64_t time = 133801632000000000ull;
    for (size_t i = 0; i < count; ++i) {
        const std::wstring& path = paths[(Next() * 7 + Next()) % paths.size()];
        TLogEntry* entry = batch.Create(nullptr, 0, path.c_str(), path.size());
        entry->Sequence = static_cast<uint32_t>(i);
        entry->Kind = KindIrp;
        entry->MajorFunction = majors[Next() % 8];
        entry->Parameters[0] = 4096;
        entry->Information = Next() % 4096;
        entry->Status = Next() % 10 ? 0 : 0xC0000034;
        entry->Duration = Next() % 5;
        entry->ProcessId = 1000 + Next() % 60;
        time += Next() % 3000;  // a request every 0.15 ms on average: about 2.5 minutes
        entry->TimeSent.dwLowDateTime = static_cast<DWORD>(time);
        entry->TimeSent.dwHighDateTime = static_cast<DWORD>(time >> 32);
        rows.Place(entry, false);
    }

    LARGE_INTEGER start, done;
    TLook look{};
    TRowFollower follower;
    bool restarted;
    QueryPerformanceCounter(&start);
    follower.Follow(rows, SIZE_MAX, LookAtRow, &look, restarted);
    QueryPerformanceCounter(&done);
    double floor = Seconds(start, done);
    printf("rows: %zu, distinct paths: %zu (check %llu)\n", count, paths.size(),
           static_cast<unsigned long long>(look.Sum & 0xFF));
    printf("floor, one look at every row: %.3f s\n", floor);

    struct TCase {
        const char* Name;
        TSummaryOptions Options;
    } cases[] = {
        {"file summary (by path)", {TSummaryGrouping::Paths, false, nullptr, nullptr}},
        {"file summary (by folder)", {TSummaryGrouping::Folders, false, nullptr, nullptr}},
        {"process summary", {TSummaryGrouping::Processes, false, nullptr, nullptr}},
        {"count by value (Status)", {TSummaryGrouping::Values, false, StatusKey, nullptr}},
    };
    for (const TCase& c : cases) {
        TLogSummary summary;
        summary.Configure(c.Options);
        QueryPerformanceCounter(&start);
        summary.CatchUp(rows, SIZE_MAX);
        QueryPerformanceCounter(&done);
        double seconds = Seconds(start, done);
        printf("%-28s %.3f s (%.1f x floor), %zu lines (limit 0.5 s)\n", c.Name, seconds, seconds / floor,
               summary.LineCount());
    }
    TActivitySlices slices;
    slices.Configure(false, 400);
    QueryPerformanceCounter(&start);
    slices.CatchUp(rows);
    QueryPerformanceCounter(&done);
    double chart = Seconds(start, done);
    printf("%-28s %.3f s (%.1f x floor), %zu slices of %llu ms (limit 0.5 s)\n", "activity over time", chart,
           chart / floor, slices.SliceCount(),
           static_cast<unsigned long long>(slices.SliceLength() / TicksPerMillisecond));

    // A live summary catching up with one drain tick (102 rows) after a million.
    TLogSummary live;
    live.Configure({TSummaryGrouping::Paths, false, nullptr, nullptr});
    live.CatchUp(rows, SIZE_MAX);
    for (size_t i = 0; i < 102; ++i) {
        const std::wstring& path = paths[Next() % paths.size()];
        TLogEntry* entry = batch.Create(nullptr, 0, path.c_str(), path.size());
        entry->Kind = KindIrp;
        time += 100;
        entry->TimeSent.dwLowDateTime = static_cast<DWORD>(time);
        entry->TimeSent.dwHighDateTime = static_cast<DWORD>(time >> 32);
        rows.Place(entry, false);
    }
    QueryPerformanceCounter(&start);
    size_t counted = live.CatchUp(rows, SIZE_MAX);
    QueryPerformanceCounter(&done);
    printf("catching up with one tick's %zu rows: %.1f us\n", counted, Seconds(start, done) * 1e6);
    return 0;
}
