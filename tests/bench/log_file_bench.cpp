// Saving and opening the program's own log file with a million entries of realistic
// shape (paths of 40 to 120 characters, a third with extra data), and its bytes per
// entry.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log/log_file_reader.h"
#include "log/log_file_writer.h"

namespace {

// Both readings must come from QueryPerformanceCounter: the tick difference divided by ticks per
// second gives seconds, so 5,000,000 ticks at 10,000,000 a second are 0.5.
double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The floor of opening: every byte of the file read through a view, and as many bytes
// of zero-filled memory taken in the blocks the reader lays entries out in.
void MeasureFloor(const std::wstring& path, uint64_t bytes)
{
    // t0 to t1 covers opening, mapping, reading and closing the file; t1 to t2 covers taking and
    // filling the memory.
    LARGE_INTEGER t0, t1, t2;
    QueryPerformanceCounter(&t0);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const auto* view = static_cast<const uint64_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    // The sum goes into the fill byte below, which gives the reads a use, so the loop can't be
    // dropped as dead code.
    uint64_t sum = 0;
    // Only whole 8-byte words are read: 1,003 bytes give 125 words, and the last 3 bytes are left
    // out. A null view skips the loop.
    for (uint64_t i = 0; view && i < bytes / 8; ++i)
        sum += view[i];
    if (view)
        UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
    QueryPerformanceCounter(&t1);
    std::vector<void*> blocks;
    // The amount is rounded up to whole blocks of 1,048,576 bytes, so a file of 2,500,000 bytes
    // takes three.
    for (uint64_t taken = 0; taken < bytes; taken += 1 << 20) {
        auto* block = static_cast<uint64_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 1 << 20));
        if (!block)
            break;
        // Written all over, as the entries are: the pages are only made on first touch.
        memset(block, static_cast<int>(sum & 0x7F) | 1, 1 << 20);
        blocks.push_back(block);
    }
    // Read before the blocks are freed, so that giving the memory back is not counted.
    QueryPerformanceCounter(&t2);
    for (void* block : blocks)
        HeapFree(GetProcessHeap(), 0, block);
    printf("(floor of opening: reading the file through a view %.3f s, filling as much fresh memory %.3f s)\n",
           Seconds(t0, t1), Seconds(t1, t2));
}

}  // namespace

int main(int argc, char** argv)
{
    size_t count = argc > 1 ? strtoul(argv[1], nullptr, 10) : 1000000;
    const wchar_t* folders[] = {L"C:\\Windows\\System32\\", L"C:\\Users\\dev\\AppData\\Local\\Temp\\",
                                L"D:\\Projects\\vantrel\\src\\kernel\\legacy\\",
                                L"C:\\Program Files\\Common Files\\Microsoft Shared\\ink\\"};
    const wchar_t* files[] = {L"ntdll.dll", L"~DF3A1B.tmp", L"report for the quarterly review.docx", L"main.cpp",
                              L"desktop.ini"};
    uint8_t extra[MaxExtraLength];
    for (uint32_t i = 0; i < MaxExtraLength; ++i)
        extra[i] = static_cast<uint8_t>(i);

    LARGE_INTEGER made0, made1;
    QueryPerformanceCounter(&made0);
    // Holds plain pointers; each entry stays allocated until the FreeLogEntry loop at the end,
    // since the save reads them all.
    std::vector<TLogEntry*> entries(count);
    for (size_t i = 0; i < count; ++i) {
        // 4 and 5 share no factor, so the indexes run through all 20 folder and file pairs before
        // repeating.
        std::wstring path = std::wstring(folders[i % 4]) + files[i % 5];
        // Every third entry gets 16 to 104 bytes: entry 0 takes 16, entry 177 takes 16 + 88 = 104,
        // entry 178 none.
        uint32_t extraLength = i % 3 == 0 ? 16 + static_cast<uint32_t>(i % 89) : 0;
        TLogEntry* entry = CreateLogEntry(extra, extraLength, path.c_str(), path.size());
        if (!entry)
            return 1;
        // Number counts from 1 while Sequence counts from 0, so the first entry has 1 and 0.
        entry->Number = static_cast<uint32_t>(i + 1);
        entry->Sequence = static_cast<uint32_t>(i);
        // Thirteen ids in steps of 4, from 0x1000 to 0x1030, recur through the log.
        entry->ProcessId = 0x1000 + (i % 13) * 4;
        entry->Kind = 1 + i % 3;
        entry->Status = 0;
        entries[i] = entry;
    }

    // The span since made0 also includes building the path strings, not just CreateLogEntry.
    QueryPerformanceCounter(&made1);
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring target = std::wstring(folder) + L"vantrel-log-file-bench.vlog";
    TLogFileInfo info;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    FillLogFileInfo(info, 1, now);

    LARGE_INTEGER start, saved, opened;
    QueryPerformanceCounter(&start);
    TLogFileWriter writer;
    // The first error sticks: it ends the loop, skips Finish and is the code printed below.
    DWORD error = writer.Begin(target.c_str(), info);
    for (size_t i = 0; i < count && !error; ++i)
        error = writer.WriteEntry(*entries[i]);
    if (!error)
        error = writer.Finish();
    // Taken after Finish, so the save figure covers completing the file as well as writing the
    // entries.
    QueryPerformanceCounter(&saved);
    if (error) {
        printf("save failed: %lu\n", error);
        return 1;
    }

    TLogFileContents contents;
    error = ReadLogFile(target.c_str(), contents);
    QueryPerformanceCounter(&opened);
    // A read that reports no error but yields a different number of entries also counts as a
    // failure.
    if (error || contents.EntryCount != count) {
        printf("open failed: %lu (%zu entries)\n", error, contents.EntryCount);
        return 1;
    }
    double bytesPerEntry = static_cast<double>(contents.FileBytes) / static_cast<double>(count);
    printf("log file: %zu entries, save %.3f s, open %.3f s, %.1f MB, %.1f bytes per entry\n", count,
           Seconds(start, saved), Seconds(saved, opened), static_cast<double>(contents.FileBytes) / 1e6,
           bytesPerEntry);
    printf("(allocating and filling the same entries in memory, one heap block each: %.3f s)\n",
           Seconds(made0, made1));
    // Copied out first because the contents are released before the floor is measured.
    uint64_t fileBytes = contents.FileBytes;
    ReleaseLogFileContents(contents);
    // Needs the file still on disk, so the deletion comes after it.
    MeasureFloor(target, fileBytes);
    for (TLogEntry* entry : entries)
        FreeLogEntry(entry);
    DeleteFileW(target.c_str());
    return 0;
}
