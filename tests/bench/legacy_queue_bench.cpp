// Records per second through the legacy driver's queue under Wine: the test file
// system floods Fast I/O reads on one thread while this thread reads the log with
// buffers of 1, 100 and 10,000 records.
//
// Each figure stands beside its floor, measured just before it: the raw round trip of
// a read of the same buffer size on the empty queue (the device I/O control alone, with
// Wine copying the buffer both ways). The queue rounds run in one order and then in the
// opposite one, so that a figure that follows the round rather than the buffer size
// shows as such.
//
// The driver host keeps freed heap blocks as they are, not filled with the tests' pattern:
// Wine's heap fills the whole free block at each free and split, neighbours it merged
// with included, so with the pattern each record freed or taken costs time in
// proportion to the records freed before it, and the figures fall from round to round
// (50,000 records: a read of 0.3 ms a record from the first round, and a fill at about
// 1,600 records a second after the first drain) whatever the driver does.
//
// With "--stacks" each round runs a second time at once with stack records on: each
// request then brings its frames, and the figures count requests (the records of calls),
// with half as many queued, so that the queue holds as many records as before.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "support/driver_install.h"
#include "test_fs_protocol.h"
#include "vant_protocol.h"

namespace {

std::atomic<bool> Flooding;
std::atomic<uint64_t> Sent;
constexpr uint32_t RecordsPerCommand = 100;
constexpr DWORD RecordBytes = 400;  // a Fast I/O record with the test device's name, rounded to 8
// A request's stack record under Wine: up to 32 kernel frames and no user frames.
constexpr DWORD StackBytes = VANT_STACK_RECORD_LENGTH(VANT_STACK_MAX_KERNEL_FRAMES);
DWORD RequestBytes = RecordBytes;  // a request's records, with its frames when they are on

HANDLE OpenTestFsControl()
{
    return CreateFileW(L"\\\\.\\VantTestFsControl", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// One control call asks the test file system for `count` reads, which keeps the cost of calls per
// record low. The call is synchronous, so it returns only when the command is done.
void SendReads(HANDLE control, uint32_t count)
{
    TESTFS_COMMAND command = {};
    command.Command = TESTFS_FASTIO_READ_MANY;
    command.Length = 4;
    command.Count = count;
    TESTFS_RESULT result;
    DWORD bytes;
    DeviceIoControl(control, TESTFS_IOCTL_SEND, &command, sizeof(command), &result, sizeof(result), &bytes, nullptr);
}

// The flag is checked between commands, so up to 100 more reads can be sent after it is cleared.
// The thread uses a control handle of its own.
DWORD WINAPI Flood(void*)
{
    HANDLE control = OpenTestFsControl();
    while (Flooding) {
        SendReads(control, RecordsPerCommand);
        Sent += RecordsPerCommand;
    }
    CloseHandle(control);
    return 0;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct TRun {
    uint64_t Records = 0;  // of requests; their stack records are not counted
    uint64_t Stacks = 0;
    uint64_t Lost = 0;
    uint64_t Reads = 0;
    double Elapsed = 0;
};

// Reads until the queue is empty (stopAtEmpty) or for `seconds`.
TRun Read(HANDLE vant, DWORD bufferBytes, bool stopAtEmpty, double seconds)
{
    std::vector<char> buffer(bufferBytes);
    memset(buffer.data(), 0, bufferBytes);  // touch the pages before timing
    TRun run;
    uint32_t lastSequence = 0;
    LARGE_INTEGER start, now;
    QueryPerformanceCounter(&start);
    for (;;) {
        DWORD returned = 0;
        if (!DeviceIoControl(vant, VANT_IOCTL_READ_LOG, nullptr, 0, buffer.data(), bufferBytes, &returned, nullptr))
            returned = 0;
        ++run.Reads;
        for (DWORD at = 0; at + sizeof(VANT_RECORD_HEADER) <= returned;) {
            auto* header = reinterpret_cast<const VANT_RECORD_HEADER*>(buffer.data() + at);
            if (header->Length < VANT_RECORD_MIN_LENGTH)
                break;
            if ((header->Flags & VANT_RECORD_TYPE_MASK) == VANT_RECORD_STACK) {
                ++run.Stacks;
                at += header->Length;
                continue;
            }
            if (lastSequence && header->Sequence > lastSequence + 1)
                run.Lost += header->Sequence - lastSequence - 1;
            lastSequence = header->Sequence;
            ++run.Records;
            at += header->Length;
        }
        QueryPerformanceCounter(&now);
        if (stopAtEmpty ? returned == 0 : Seconds(start, now) >= seconds)
            break;
    }
    run.Elapsed = Seconds(start, now);
    return run;
}

// Seconds of one read of an empty queue with a buffer of `bufferBytes` (median of 9).
double EmptyReadSeconds(HANDLE vant, DWORD bufferBytes)
{
    std::vector<char> buffer(bufferBytes, 0);
    std::vector<double> samples;
    for (int i = 0; i < 9; ++i) {
        DWORD returned = 0;
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        DeviceIoControl(vant, VANT_IOCTL_READ_LOG, nullptr, 0, buffer.data(), bufferBytes, &returned, nullptr);
        QueryPerformanceCounter(&end);
        samples.push_back(Seconds(start, end));
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Stack records on or off for the rounds that follow; a request's records then take
// RequestBytes.
void SetStacks(HANDLE vant, bool on)
{
    uint32_t state = on ? VANT_SWITCH_ON : VANT_SWITCH_OFF;
    DWORD bytes = 0;
    DeviceIoControl(vant, VANT_IOCTL_CAPTURE_STACKS, &state, sizeof(state), &state, sizeof(state), &bytes, nullptr);
    RequestBytes = RecordBytes + (on ? StackBytes : 0);
}

// With stack records the same round runs again at once, so that the two figures of a row
// meet the same state of the host.
void QueueRounds(HANDLE vant, HANDLE control, bool withStacks)
{
    printf("Queue read: 50000 queued records (25000 requests and their frames with stacks on) read back with buffers of\n");
    printf("%10s %7s %12s %12s %14s %16s\n", "requests", "stacks", "requests/s", "reads/s", "producer/s",
           "floor ms/read");
    for (DWORD records : {1u, 100u, 10000u, 10000u, 100u, 1u}) {
        for (bool stacks : {false, true}) {
            if (stacks && !withStacks)
                break;
            SetStacks(vant, stacks);
            uint32_t queued = stacks ? 25000 : 50000;
            Read(vant, 10000 * RequestBytes, true, 0);
            double floor = EmptyReadSeconds(vant, records * RequestBytes);
            LARGE_INTEGER start, filled;
            QueryPerformanceCounter(&start);
            for (uint32_t sent = 0; sent < queued; sent += 1000)
                SendReads(control, 1000);
            QueryPerformanceCounter(&filled);
            TRun run = Read(vant, records * RequestBytes, true, 0);
            printf("%10lu %7s %12.0f %12.0f %14.0f %16.3f   (%llu read, %llu frames, %llu lost; %.3f ms a read)\n",
                   records, stacks ? "on" : "off", run.Records / run.Elapsed, run.Reads / run.Elapsed,
                   queued / Seconds(start, filled), floor * 1e3, static_cast<unsigned long long>(run.Records),
                   static_cast<unsigned long long>(run.Stacks), static_cast<unsigned long long>(run.Lost),
                   run.Elapsed * 1e3 / static_cast<double>(run.Reads));
        }
    }
}

void FloodRounds(HANDLE vant, bool withStacks)
{
    printf("Flood: one thread sends Fast I/O reads while this one reads for 2 s\n");
    printf("%10s %7s %12s %12s %10s %10s %16s\n", "requests", "stacks", "requests/s", "reads/s", "sent", "lost",
           "floor ms/read");
    for (DWORD records : {1u, 100u, 10000u}) {
        for (bool stacks : {false, true}) {
            if (stacks && !withStacks)
                break;
            SetStacks(vant, stacks);
            Read(vant, 10000 * RequestBytes, true, 0);
            double floor = EmptyReadSeconds(vant, records * RequestBytes);
            Flooding = true;
            Sent = 0;
            HANDLE flood = CreateThread(nullptr, 0, Flood, nullptr, 0, nullptr);
            TRun run = Read(vant, records * RequestBytes, false, 2.0);
            Flooding = false;
            WaitForSingleObject(flood, INFINITE);
            CloseHandle(flood);
            printf("%10lu %7s %12.0f %12.0f %10llu %10llu %16.3f\n", records, stacks ? "on" : "off",
                   run.Records / run.Elapsed, run.Reads / run.Elapsed, static_cast<unsigned long long>(Sent.load()),
                   static_cast<unsigned long long>(run.Lost), floor * 1e3);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    bool stackRounds = argc > 1 && strcmp(argv[1], "--stacks") == 0;
    std::wstring error;
    if (!InstallTestDrivers(&error, TFreedMemory::Kept)) {
        printf("installing the drivers failed: %ls\n", error.c_str());
        RemoveTestDrivers();
        return 1;
    }
    HANDLE vant = CreateFileW(VANT_DOS_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    const wchar_t* device = L"\\Device\\VantTestFs";
    uint32_t options[2] = {1000, 100000};
    DWORD bytes;
    DeviceIoControl(vant, VANT_IOCTL_SET_OPTIONS, options, sizeof(options), nullptr, 0, &bytes, nullptr);
    DeviceIoControl(vant, VANT_IOCTL_ATTACH, const_cast<wchar_t*>(device),
                    static_cast<DWORD>((wcslen(device) + 1) * sizeof(wchar_t)), nullptr, 0, &bytes, nullptr);
    HANDLE file = CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);

    HANDLE control = OpenTestFsControl();
    QueueRounds(vant, control, stackRounds);
    FloodRounds(vant, stackRounds);
    CloseHandle(control);
    CloseHandle(file);
    CloseHandle(vant);
    RemoveTestDrivers();
    return 0;
}
