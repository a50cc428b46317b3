// The common ingestion path over one million synthetic legacy-driver records, with the
// entries held as the program holds them (they go to the rows and stay), under the
// default filters and under twenty path patterns; against two floors measured in the
// same run: copying the records' bytes, and one zero-filled heap block of each entry's
// size allocated, filled from its record and held the same way (what an entry of a
// block of its own costs at the least).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/record_builder.h"
#include "capture/vant_records.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/process_list.h"
#include "log/wildcard.h"

namespace {

constexpr size_t RecordsPerBuffer = 1000;
constexpr size_t Buffers = 1000;

bool BenchLinks(wchar_t letter, wchar_t* buffer, uint32_t capacity, uint32_t* bytes)
{
    const wchar_t* target = letter == L'C' ? L"\\Device\\HarddiskVolume1"
                            : letter == L'D' ? L"\\Device\\HarddiskVolume3"
                            : letter == L'E' ? L"\\Device\\HarddiskVolume10"
                                             : nullptr;
    if (!target)
        return false;
    *bytes = static_cast<uint32_t>(wcslen(target) * sizeof(wchar_t));
    memcpy(buffer, target, *bytes < capacity ? *bytes : capacity);
    return true;
}

double Now()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::vector<std::vector<uint8_t>> MakeBuffers(const std::vector<uint64_t>& pids)
{
    const wchar_t* volumes[] = {L"\\Device\\HarddiskVolume1", L"\\Device\\HarddiskVolume3", L"\\Device\\HarddiskVolume10"};
    const wchar_t* folders[] = {L"\\Windows\\System32", L"\\Users\\dev\\AppData\\Local\\Temp", L"\\src\\kernel\\legacy",
                                L"\\Program Files\\Common Files", L"\\ProgramData\\Cache"};
    const wchar_t* files[] = {L"\\ntdll.dll", L"\\~DF3A1B.tmp", L"\\report.docx", L"\\main.cpp", L"\\index.dat"};
    unsigned seed = 99;
    auto next = [&seed]() { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
    std::vector<std::vector<uint8_t>> buffers(Buffers);
    for (auto& buffer : buffers) {
        buffer.reserve(RecordsPerBuffer * 480);
        for (size_t i = 0; i < RecordsPerBuffer; ++i) {
            std::wstring path = std::wstring(volumes[next() % 3]) + folders[next() % 5] + files[next() % 5];
            uint64_t pid = pids[next() % pids.size()];
            if (next() % 4 == 0) {
                VANT_FAST_IO_RECORD record = {};
                record.Header.Flags = VANT_RECORD_FAST_IO;
                record.FastIoCode = 2;
                record.Information = 64;
                record.ProcessId = pid;
                AppendRecord(buffer, record, path.c_str());
            } else {
                VANT_IRP_RECORD record = {};
                record.Header.Flags = VANT_RECORD_IRP;
                record.MajorFunction = static_cast<uint8_t>(next() % 28);
                record.Status = next() % 8 ? 0 : 0xC0000034;
                record.ProcessId = pid;
                record.DataLength = next() % 2 ? 48 : 0;
                AppendRecord(buffer, record, path.c_str());
            }
        }
    }
    return buffers;
}

// Bytes of an entry as a block of its own: fixed fields, extra data, path with its spare.
size_t EntryBytes(const TLogEntry& entry)
{
    size_t extra = entry.ExtraLength ? (entry.ExtraLength + 3) & ~size_t{1} : 0;
    return sizeof(TLogEntry) + extra + (wcslen(entry.Path) + PathSpareUnits) * sizeof(wchar_t);
}

// Takes the entries that one buffer made into `held`, noting their sizes in order.
void DrainLog(std::vector<size_t>& sizes, std::vector<TLogEntry*>& held)
{
    sizes.clear();
    while (TLogEntry* entry = LogList.TakeFirst()) {
        sizes.push_back(EntryBytes(*entry));
        held.push_back(entry);
    }
}

void FreeHeld(std::vector<TLogEntry*>& held)
{
    for (TLogEntry* entry : held)
        FreeLogEntry(entry);
    held.clear();
}

// The path filter as it was before its patterns were prepared: the matcher walking the
// lists under the lock, for a figure of both in the same run.
bool MatcherOverLists(const wchar_t* path)
{
    auto any = [path](const wchar_t* list) {
        for (const wchar_t* pattern = list; pattern && *pattern; pattern += wcslen(pattern) + 1)
            if (MatchWildcard(path, pattern))
                return true;
        return false;
    };
    DeviceNameMap.Lock();
    bool passes = any(FilterSettings.IncludePaths) && !any(FilterSettings.ExcludePaths);
    DeviceNameMap.Unlock();
    return passes;
}

}  // namespace

int main()
{
    DeviceNameMap.Create(BenchLinks);
    ProcessList.Create();
    LogList.Init();
    SetDefaultFilters();
    const auto setPatterns = [] {
    // Ten include and ten exclude patterns.
    SetPathLists(L"C:\\Windows\\*\0C:\\Users\\*\0D:\\src\\*\0E:\\Program Files\\*\0*.docx\0*.cpp\0*\\Temp\\*\0"
                 L"C:\\ProgramData\\*\0D:\\*\0E:\\*\0",
                 L"*.tmp\0*\\Cache\\index.dat\0C:\\Windows\\System32\\config\\*\0*.log\0*.etl\0D:\\src\\kernel\\*.obj\0"
                 L"*\\$Recycle.Bin\\*\0*.pf\0C:\\pagefile.sys\0*\\~$*\0");
    };

    // Processes: our own and thirty known ones, and ten the table meets for the first time.
    std::vector<uint64_t> pids = {GetCurrentProcessId()};
    for (uint64_t pid = 0x7000; pid < 0x7000 + 30 * 4; pid += 4) {
        ProcessList.Add(pid, "known.exe", true);
        pids.push_back(pid);
    }
    for (uint64_t pid = 0x9000; pid < 0x9000 + 10 * 4; pid += 4)
        pids.push_back(pid);

    std::vector<std::vector<uint8_t>> templates = MakeBuffers(pids);
    std::vector<uint8_t> work(templates[0].size() * 2);
    size_t totalBytes = 0;
    for (auto& buffer : templates)
        totalBytes += buffer.size();
    const double records = static_cast<double>(RecordsPerBuffer * Buffers);

    // Floor 1: the records' bytes copied.
    double copyTime = 0;
    for (auto& buffer : templates) {
        double start = Now();
        memcpy(work.data(), buffer.data(), buffer.size());
        copyTime += Now() - start;
    }

    // The ingestion path, on a fresh copy of each buffer (it rewrites paths in place),
    // the entries taken (untimed) and held as rows hold them; freed after the pass.
    TVantIngestCounters counters = {};
    std::vector<std::vector<size_t>> entrySizes(Buffers);
    std::vector<TLogEntry*> held;
    auto ingestAll = [&]() {
        double time = 0;
        counters = {};
        for (size_t b = 0; b < Buffers; ++b) {
            const auto& buffer = templates[b];
            memcpy(work.data(), buffer.data(), buffer.size());
            double start = Now();
            IngestVantBuffer(work.data(), static_cast<uint32_t>(buffer.size()), nullptr, nullptr, counters);
            time += Now() - start;
            DrainLog(entrySizes[b], held);
        }
        return time;
    };
    double defaultTime = ingestAll();
    uint64_t defaultEntries = counters.Entries;
    FreeHeld(held);
    setPatterns();
    double ingestTime = ingestAll();

    // Floor 2: blocks of the entries' sizes, each filled from a record, held the same
    // way, all freed after the pass.
    double allocTime = 0;
    std::vector<void*> blocks;
    blocks.reserve(held.size());
    for (size_t b = 0; b < Buffers; ++b) {
        const auto& buffer = templates[b];
        size_t at = 0;
        double start = Now();
        for (size_t bytes : entrySizes[b]) {
            uint32_t length = reinterpret_cast<const VANT_RECORD_HEADER*>(buffer.data() + at)->Length;
            void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
            memcpy(block, buffer.data() + at, length < bytes ? length : bytes);
            blocks.push_back(block);  // room reserved: no allocation here
            at += length;
        }
        allocTime += Now() - start;
    }
    for (void* block : blocks)
        HeapFree(GetProcessHeap(), 0, block);
    FreeHeld(held);

    // Where the time goes: each step alone over the same records.
    double translateTime = 0, pathTime = 0, processTime = 0;
    wchar_t path[300];
    for (auto& buffer : templates) {
        size_t at = 0;
        for (size_t i = 0; i < RecordsPerBuffer; ++i) {
            const auto* header = reinterpret_cast<const VANT_RECORD_HEADER*>(buffer.data() + at);
            const wchar_t* native = reinterpret_cast<const wchar_t*>(buffer.data() + at + VANT_RECORD_PATH_OFFSET);
            uint64_t pid = (header->Flags & 0xFFFF) == VANT_RECORD_IRP
                               ? reinterpret_cast<const VANT_IRP_RECORD*>(header)->ProcessId
                               : reinterpret_cast<const VANT_FAST_IO_RECORD*>(header)->ProcessId;
            wcscpy(path, native);
            double t0 = Now();
            ProcessList.IsLogged(pid);
            double t1 = Now();
            DeviceNameMap.Translate(path);
            double t2 = Now();
            PassesPath(path);
            double t3 = Now();
            processTime += t1 - t0;
            translateTime += t2 - t1;
            pathTime += t3 - t2;
            at += header->Length;
        }
    }

    // What a pair of clock readings costs, to take out of the step timings.
    double timerTime = 0;
    for (size_t i = 0; i < RecordsPerBuffer * Buffers; ++i) {
        double t0 = Now();
        double t1 = Now();
        timerTime += t1 - t0;
    }
    processTime -= timerTime;
    translateTime -= timerTime;
    pathTime -= timerTime;

    // The path filter alone over translated paths, in one timed loop each (no clock
    // readings per record); the best of several rounds, since the machine may be busy.
    std::vector<std::wstring> paths;
    for (size_t b = 0; b < 100; ++b) {
        size_t at = 0;
        for (size_t i = 0; i < RecordsPerBuffer; ++i) {
            const auto* header = reinterpret_cast<const VANT_RECORD_HEADER*>(templates[b].data() + at);
            wcscpy(path, reinterpret_cast<const wchar_t*>(templates[b].data() + at + VANT_RECORD_PATH_OFFSET));
            DeviceNameMap.Translate(path);
            paths.push_back(path);
            at += header->Length;
        }
    }
    double preparedBest = 1e9, matcherBest = 1e9;
    size_t agreed = 0;
    for (int round = 0; round < 5; ++round) {
        double start = Now();
        size_t passed = 0;
        for (const auto& p : paths)
            passed += PassesPath(p.c_str());
        double middle = Now();
        size_t matched = 0;
        for (const auto& p : paths)
            matched += MatcherOverLists(p.c_str());
        double end = Now();
        preparedBest = std::min(preparedBest, middle - start);
        matcherBest = std::min(matcherBest, end - middle);
        agreed = passed == matched ? passed : 0;
    }

    auto ns = [records](double seconds) { return seconds * 1e9 / records; };
    printf("records: %.0f in %zu buffers (%.1f MB), %llu entries made\n", records, Buffers, totalBytes / 1e6,
           static_cast<unsigned long long>(counters.Entries));
    printf("%-34s %12s %10s\n", "", "records/s", "ns/record");
    printf("%-34s %12.0f %10.1f   (%llu entries)\n", "ingestion, default filters", records / defaultTime,
           ns(defaultTime), static_cast<unsigned long long>(defaultEntries));
    printf("%-34s %12.0f %10.1f\n", "ingestion, twenty path patterns", records / ingestTime, ns(ingestTime));
    printf("%-34s %12.0f %10.1f\n", "floor: memcpy of the records", records / copyTime, ns(copyTime));
    printf("%-34s %12.0f %10.1f\n", "floor: entries' allocation + copy", records / allocTime, ns(allocTime));
    printf("ratio to memcpy floor: %.1f, to allocation + copy floor: %.2f\n", ingestTime / copyTime,
           ingestTime / allocTime);
    printf("work beyond the allocation floor: %.1f ns/record with default filters, %.1f with the patterns\n",
           ns(defaultTime - allocTime), ns(ingestTime - allocTime));
    printf("work beyond the memcpy floor: %.1f ns/record with default filters, %.1f with the patterns\n",
           ns(defaultTime - copyTime), ns(ingestTime - copyTime));
    printf("steps alone: process lookup %.1f, translation %.1f, path filter %.1f ns/record\n",
           ns(processTime), ns(translateTime), ns(pathTime));
    double pathCount = static_cast<double>(paths.size());
    printf("path filter alone over %.0f paths (%zu pass): prepared %.1f, matcher over the lists %.1f ns/path\n",
           pathCount, agreed, preparedBest * 1e9 / pathCount, matcherBest * 1e9 / pathCount);
    return 0;
}
