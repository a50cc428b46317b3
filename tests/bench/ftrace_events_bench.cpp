// FileTrace file events through the session's event callback into the log store,
// against a floor measured in the same run: one zero-filled heap block of the entry's
// size and a copy of the event per event (the least an entry of one block allows).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "capture/file_event_builder.h"
#include "capture/ftrace_events.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/process_list.h"

namespace {

// 300 buffers of 1,000 events make 300,000 events; each buffer is timed as one stretch, so the
// clock is read only twice per 1,000 events.
constexpr size_t EventsPerBuffer = 1000;
constexpr size_t Buffers = 300;

// Stands in for the system's drive links, so the result doesn't depend on the machine's drives. It
// reports the target's full length in bytes, without a terminator, even when the copy is cut to
// the capacity; false means the letter has no link.
bool BenchLinks(wchar_t letter, wchar_t* buffer, uint32_t capacity, uint32_t* bytes)
{
    const wchar_t* target = letter == L'C' ? L"\\Device\\HarddiskVolume1"
                            : letter == L'D' ? L"\\Device\\HarddiskVolume3"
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

// TakeFirst hands the entry over to the caller, who must free it; null ends the loop.
void DrainLog()
{
    while (TLogEntry* entry = LogList.TakeFirst())
        FreeLogEntry(entry);
}

}  // namespace

int main()
{
    DeviceNameMap.Create(BenchLinks);
    ProcessList.Create();
    LogList.Init();
    SetDefaultFilters();
    // Each list is a run of strings ended by an empty one: the written \0 ends the last pattern
    // and the literal's own terminator ends the list. Of the four files below, the .tmp one
    // matches C:\* but is excluded, so fewer entries than events are expected.
    SetPathLists(L"C:\\*\0D:\\src\\*\0", L"*.tmp\0");

    const wchar_t* files[] = {L"\\Device\\HarddiskVolume1\\Windows\\System32\\ntdll.dll",
                              L"\\Device\\HarddiskVolume3\\src\\kernel\\legacy\\main.cpp",
                              L"\\Device\\HarddiskVolume1\\Users\\dev\\AppData\\Local\\Temp\\~DF3A1B.tmp",
                              L"\\Device\\HarddiskVolume1\\Users\\dev\\Documents\\report.docx"};
    const int32_t operations[] = {0x00, 0x03, 0x05, 0x0C, 0x12};
    // All events are built before any clock starts, so the cost of building them is in neither
    // figure.
    std::vector<std::vector<TBytes>> buffers(Buffers);
    std::vector<std::vector<size_t>> entryBytes(Buffers);  // the block each event's entry needs
    unsigned seed = 7;
    auto next = [&seed]() { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
    for (size_t b = 0; b < Buffers; ++b) {
        for (size_t i = 0; i < EventsPerBuffer; ++i) {
            TFileEvent event;
            event.Operation = operations[next() % 5];
            event.Minor = event.Operation == 0x0C ? 1 : 0;
            event.ProcessId = GetCurrentProcessId();
            event.Sequence = static_cast<uint32_t>(i);
            event.Parameters = ParameterBlock({48, 0, 3, 0, 0, 0}, Pattern(24));
            event.Data = event.Operation == 0x03 ? Pattern(512) : TBytes{};
            const wchar_t* file = files[next() % 4];
            event.Names = NameBlock({L":00000000-", file, L"", L""});
            buffers[b].push_back(BuildFileEvent(event));
            size_t extra = event.Operation == 0x03 ? 104 + 2 : 0;
            // The ntdll.dll path has 50 characters, so its entry needs (50 + 5) * 2 = 110 bytes
            // beyond the structure, and 106 more when the operation is 0x03. These sizes must
            // follow the entry's real layout, or the floor measures the wrong blocks.
            entryBytes[b].push_back(sizeof(TLogEntry) + extra + (wcslen(file) + 5) * sizeof(wchar_t));
        }
    }
    const double events = static_cast<double>(EventsPerBuffer * Buffers);

    double floorTime = 0;
    // The blocks are kept until the buffer is done, so that freeing stays out of the timing and no
    // block is reused within a buffer.
    std::vector<void*> blocks(EventsPerBuffer);
    for (size_t b = 0; b < Buffers; ++b) {
        const std::vector<TBytes>& buffer = buffers[b];
        double start = Now();
        for (size_t i = 0; i < EventsPerBuffer; ++i) {
            size_t bytes = entryBytes[b][i];
            blocks[i] = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
            // The event can be longer or shorter than its block; the smaller size keeps the copy
            // within both.
            size_t copy = buffer[i].size() < bytes ? buffer[i].size() : bytes;
            memcpy(blocks[i], buffer[i].data(), copy);
        }
        floorTime += Now() - start;
        for (void* block : blocks)
            HeapFree(GetProcessHeap(), 0, block);
    }

    double ingestTime = 0;
    size_t entries = 0;
    for (auto& buffer : buffers) {
        double start = Now();
        for (const TBytes& bytes : buffer) {
            // Only the fields set here are filled, the rest stay zero. The structure merely points
            // at the event's bytes, which stay alive in `buffers` during the call.
            EVENT_TRACE event = {};
            event.Header.Size = static_cast<USHORT>(sizeof(EVENT_TRACE));
            event.Header.Guid = FileTraceSessionGuid;
            event.MofData = const_cast<uint8_t*>(bytes.data());
            event.MofLength = static_cast<ULONG>(bytes.size());
            FileTraceEventCallback(&event);
        }
        ingestTime += Now() - start;
        // Emptied after each buffer and off the clock, as the floor's blocks are, so the log never
        // holds more than one buffer's entries.
        while (TLogEntry* entry = LogList.TakeFirst()) {
            ++entries;
            FreeLogEntry(entry);
        }
    }
    DrainLog();

    // For example, 0.3 s over 300,000 events is 1,000 ns an event. It divides by events, not by
    // entries made, so filtered events count too.
    auto ns = [events](double seconds) { return seconds * 1e9 / events; };
    printf("events: %.0f in %zu buffers, %zu entries made\n", events, Buffers, entries);
    printf("%-30s %12s %10s\n", "", "events/s", "ns/event");
    printf("%-30s %12.0f %10.1f\n", "event callback", events / ingestTime, ns(ingestTime));
    printf("%-30s %12.0f %10.1f\n", "floor: allocation + copy", events / floorTime, ns(floorTime));
    // 1.00 would mean that the callback costs no more than allocating and copying.
    printf("ratio to the floor: %.2f\n", ingestTime / floorTime);
    return 0;
}
