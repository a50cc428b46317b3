// Saving and opening the program's own log file with a million entries of realistic
// shape (paths of 40 to 120 characters, a third with extra data), and its bytes per
// entry.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "log/log_file_reader.h"
#include "log/log_file_writer.h"

namespace {

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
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
    std::vector<TLogEntry*> entries(count);
    for (size_t i = 0; i < count; ++i) {
        std::wstring path = std::wstring(folders[i % 4]) + files[i % 5];
        uint32_t extraLength = i % 3 == 0 ? 16 + static_cast<uint32_t>(i % 89) : 0;
        TLogEntry* entry = CreateLogEntry(extra, extraLength, path.c_str(), path.size());
        if (!entry)
            return 1;
        entry->Number = static_cast<uint32_t>(i + 1);
        entry->Sequence = static_cast<uint32_t>(i);
        entry->ProcessId = 0x1000 + (i % 13) * 4;
        entry->Kind = 1 + i % 3;
        entry->Status = 0;
        entries[i] = entry;
    }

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
    DWORD error = writer.Begin(target.c_str(), info);
    for (size_t i = 0; i < count && !error; ++i)
        error = writer.WriteEntry(*entries[i]);
    if (!error)
        error = writer.Finish();
    QueryPerformanceCounter(&saved);
    if (error) {
        printf("save failed: %lu\n", error);
        return 1;
    }

    TLogFileContents contents;
    error = ReadLogFile(target.c_str(), contents);
    QueryPerformanceCounter(&opened);
    if (error || contents.EntryCount != count) {
        printf("open failed: %lu (%zu entries)\n", error, contents.EntryCount);
        return 1;
    }
    double bytesPerEntry = static_cast<double>(contents.FileBytes) / static_cast<double>(count);
    printf("log file: %zu entries, save %.3f s, open %.3f s, %.1f MB, %.1f bytes per entry\n", count,
           Seconds(start, saved), Seconds(saved, opened), static_cast<double>(contents.FileBytes) / 1e6,
           bytesPerEntry);
    printf("(allocating and filling the same entries in memory: %.3f s)\n", Seconds(made0, made1));
    ReleaseLogFileContents(contents);
    for (TLogEntry* entry : entries)
        FreeLogEntry(entry);
    DeleteFileW(target.c_str());
    return 0;
}
