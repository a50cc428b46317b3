// Memory a row costs with the requests' stacks, through the legacy reader as capture
// takes them: a million requests of an ordinary program's mix (creates, reads, writes,
// queries, closes over a few folders), each followed by its stack record, held in the
// log's rows. Run once for each way (a process each, so that no freed memory is reused):
//   stack_memory_bench off       no stack records ("CaptureStacks" 0)
//   stack_memory_bench shared    the stacks of 300 code paths (24 frames each)
//   stack_memory_bench distinct  every request a stack of its own (the worst case)
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "capture/record_builder.h"
#include "capture/vant_records.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/log_rows.h"
#include "log/module_table.h"
#include "log/process_list.h"
#include "log/stack_table.h"

namespace {

constexpr size_t Requests = 1000000;
constexpr size_t PerBuffer = 1000;
constexpr uint32_t KernelFrames = 14;
constexpr uint32_t UserFrames = 10;
constexpr uint32_t CodePaths = 300;

bool DriveC(wchar_t letter, wchar_t* buffer, uint32_t capacity, uint32_t* bytes)
{
    if (letter != L'C')
        return false;
    const wchar_t target[] = L"\\Device\\HarddiskVolume1";
    *bytes = sizeof(target) - sizeof(wchar_t);
    memcpy(buffer, target, *bytes < capacity ? *bytes : capacity);
    return true;
}

size_t PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

void AppendStack(std::vector<uint8_t>& buffer, uint32_t sequence, uint32_t path)
{
    VANT_STACK_RECORD record = {};
    record.Header.Flags = VANT_RECORD_STACK;
    record.Header.Sequence = sequence;
    record.Header.Length = VANT_STACK_RECORD_LENGTH(KernelFrames + UserFrames);
    record.RequestSequence = sequence;
    record.KernelFrames = KernelFrames;
    record.UserFrames = UserFrames;
    for (uint32_t i = 0; i < KernelFrames; ++i)
        record.Frames[i] = 0xFFFFF80000100000ull + i * 0x1000 + (i > 8 ? path % 7 : 0) * 0x10;
    for (uint32_t i = 0; i < UserFrames; ++i)
        record.Frames[KernelFrames + i] = 0x00007FF700000000ull + i * 0x2000 + path * 0x40;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    buffer.insert(buffer.end(), bytes, bytes + record.Header.Length);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    const wchar_t* way = argc > 1 ? argv[1] : L"shared";
    bool stacks = wcscmp(way, L"off") != 0;
    bool distinct = wcscmp(way, L"distinct") == 0;
    DeviceNameMap.Create(DriveC);
    ProcessList.Create();
    LogList.Init();
    SetDefaultFilters();
    const uint64_t pid = GetCurrentProcessId();
    // The process's modules are looked up once, before the measure.
    ModuleTable.MarkKnown(pid);
    ModuleTable.MarkKnown(KernelModulesId);

    const wchar_t* folders[] = {L"\\Device\\HarddiskVolume1\\Users\\dev\\Documents",
                                L"\\Device\\HarddiskVolume1\\Windows\\System32",
                                L"\\Device\\HarddiskVolume1\\Users\\dev\\AppData\\Local\\Temp"};
    const wchar_t* files[] = {L"\\report.docx", L"\\kernel32.dll", L"\\~DF3A1B.tmp", L"\\notes.txt"};
    const uint8_t majors[] = {0x00, 0x03, 0x03, 0x04, 0x05, 0x12, 0x02};
    TLogRows rows;
    size_t before = PrivateBytes();
    uint32_t sequence = 0;
    std::vector<uint8_t> buffer;
    while (rows.Count() < Requests) {
        buffer.clear();
        for (size_t i = 0; i < PerBuffer; ++i) {
            ++sequence;
            VANT_IRP_RECORD record = {};
            record.Header.Flags = VANT_RECORD_IRP;
            record.Header.Sequence = sequence;
            record.MajorFunction = majors[sequence % 7];
            record.ProcessId = pid;
            record.ThreadId = 0x1234;
            record.TimeSent = 0x01DC000000000000 + sequence * 1000ll;
            record.TimeCompleted = record.TimeSent + 500;
            record.Parameters[0] = 0x1000;
            record.Parameters[2] = sequence * 0x1000ull;
            wchar_t path[260];
            swprintf(path, 260, L"%ls%ls", folders[sequence % 3], files[(sequence / 3) % 4]);
            AppendRecord(buffer, record, path);
            if (stacks)
                AppendStack(buffer, sequence, distinct ? sequence : (sequence * 7919) % CodePaths);
        }
        TVantIngestCounters counters = {};
        IngestVantBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), nullptr, nullptr, counters);
        while (TLogEntry* entry = LogList.TakeFirst())
            rows.Place(entry, false);
    }
    size_t after = PrivateBytes();
    size_t withStack = 0;
    TStackFrames frames;
    for (size_t i = 0; i < rows.Count(); ++i)
        withStack += StackTable.Find(EntryStack(*rows.At(i)), frames);
    printf("stacks %ls: %zu rows (%zu with frames, %zu distinct stacks of %u frames): %.0f bytes a row "
           "(the stack table %.0f of them)\n",
           way, rows.Count(), withStack, StackTable.Count(), KernelFrames + UserFrames,
           static_cast<double>(after - before) / static_cast<double>(rows.Count()),
           static_cast<double>(StackTable.Bytes()) / static_cast<double>(rows.Count()));
    return 0;
}
