// An entry's frames and the processes' modules through a log file and back.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "log/log_file_reader.h"
#include "log/log_file_writer.h"

namespace {

// The process id in the name keeps test processes that run at the same time from sharing a file.
std::wstring TempFile(const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"vantrel-stacks-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

// Counts in FILETIME ticks of 100 ns, 10,000,000 to a second. Time(100) adds 1,000,000,000 ticks,
// which fits in the low 32 bits, so its high half stays 0x01DC0000.
uint64_t Time(uint64_t seconds)
{
    return 0x01DC000000000000ull + seconds * 10000000ull;
}

TEST(LogFileStacks, FramesAndModulesComeBack)
{
    TStackTable stacks;
    TModuleTable modules;
    // Kernel frames come first, then user frames. The first address lies 0x1234 into the driver
    // added below, the third 0x1010 into the executable.
    const uint64_t kernel[] = {0xFFFFF80000101234, 0xFFFFF80000205678, 0x00007FF700001010, 0x00007FF800002020};
    const uint64_t other[] = {0x00007FF700001234};
    std::vector<TLogEntry*> entries;
    for (int i = 0; i < 4; ++i) {
        wchar_t path[32];
        swprintf(path, 32, L"C:\\file%d", i);
        TLogEntry* entry = CreateSingleLogEntry("ab", 2, path, wcslen(path));
        ASSERT_NE(entry, nullptr);
        entry->Number = i + 1;
        entry->Kind = 1;
        entry->ProcessId = 0x40;
        entry->TimeSent.dwHighDateTime = static_cast<DWORD>(Time(100) >> 32);
        entries.push_back(entry);
    }
    // The two counts are kernel frames, then user frames. Entry 1 is left without a stack, and
    // entry 3 repeats entry 0's so that sharing can be checked after loading.
    SetEntryStack(*entries[0], stacks.Intern(kernel, 2, 2));
    SetEntryStack(*entries[2], stacks.Intern(other, 0, 1));
    SetEntryStack(*entries[3], stacks.Intern(kernel, 2, 2));
    TModule exe = {0x40, 0x00007FF700000000, 0x10000, 0x5F5E1000, Time(10), 0, nullptr};
    ASSERT_TRUE(modules.Add(exe, L"C:\\app\\app.exe", 14));
    TModule driver = {KernelModulesId, 0xFFFFF80000100000, 0x80000, 0x4A000000, 0, 0, nullptr};
    ASSERT_TRUE(modules.Add(driver, L"\\SystemRoot\\System32\\drivers\\fs.sys", 35));
    // Ends only the modules of process 0x40; the driver is filed under KernelModulesId and stays
    // loaded.
    modules.EndProcess(0x40, Time(500));

    std::wstring path = TempFile(L"round.vlog");
    TLogFileInfo info;
    FillLogFileInfo(info, LogBackendLegacy, {});
    TLogFileWriter writer;
    ASSERT_EQ(writer.Begin(path.c_str(), info), 0u);
    for (TLogEntry* entry : entries)
        ASSERT_EQ(writer.WriteEntry(*entry, stacks), 0u);
    ASSERT_EQ(writer.WriteModules(modules), 0u);
    ASSERT_EQ(writer.Finish(), 0u);
    for (TLogEntry* entry : entries)
        FreeLogEntry(entry);

    TLogFileContents contents;
    ASSERT_EQ(ReadLogFile(path.c_str(), contents), 0u);
    // Deleted before the checks, so a failed assertion further down leaves no file behind.
    DeleteFileW(path.c_str());
    EXPECT_EQ(contents.FormatVersion, 2u);
    ASSERT_EQ(contents.EntryCount, 4u);
    // Into this machine's tables, which held stacks and modules of their own.
    TStackTable shown;
    TModuleTable resolved;
    const uint64_t unrelated[] = {1, 2, 3};
    // Occupies the table first, so the loaded stacks have to be interned anew and the entries
    // pointed at the ids they get here.
    shown.Intern(unrelated, 3, 0);
    // Same process and base as the saved executable, but only 0x1000 bytes long. Loading must drop
    // it, or the count of 2 below would be 3.
    TModule stale = {0x40, 0x00007FF700000000, 0x1000, 0, 0, 0, nullptr};
    resolved.Add(stale, L"C:\\stale.exe", 12);
    ApplyLoadedStacks(contents, shown, resolved);

    TStackFrames frames;
    ASSERT_TRUE(shown.Find(EntryStack(*contents.Entries[0]), frames));
    EXPECT_EQ(frames.KernelFrames, 2u);
    EXPECT_EQ(frames.UserFrames, 2u);
    EXPECT_EQ(std::vector<uint64_t>(frames.Frames, frames.Frames + 4), std::vector<uint64_t>(kernel, kernel + 4));
    EXPECT_EQ(EntryStack(*contents.Entries[1]), NoStack);
    ASSERT_TRUE(shown.Find(EntryStack(*contents.Entries[2]), frames));
    EXPECT_EQ(frames.UserFrames, 1u);
    // With no kernel frames, the user frame sits at index 0.
    EXPECT_EQ(frames.Frames[0], other[0]);
    // Identical stacks are held once again.
    EXPECT_EQ(EntryStack(*contents.Entries[3]), EntryStack(*contents.Entries[0]));
    // The unrelated stack, the four-frame one and the single-frame one.
    EXPECT_EQ(shown.Count(), 3u);

    ASSERT_EQ(resolved.Count(), 2u);
    TModule found;
    // A module matches from its SeenTime up to, but not including, its EndTime: 100 lies within 10
    // to 500, while 500 and 9 below fall outside.
    ASSERT_TRUE(resolved.Find(0x40, 0x00007FF700001010, Time(100), found));
    EXPECT_STREQ(found.Path, L"C:\\app\\app.exe");
    EXPECT_EQ(found.TimeDateStamp, 0x5F5E1000u);
    EXPECT_EQ(found.SeenTime, Time(10));
    EXPECT_EQ(found.EndTime, Time(500));
    EXPECT_FALSE(resolved.Find(0x40, 0x00007FF700001010, Time(500), found));
    EXPECT_FALSE(resolved.Find(0x40, 0x00007FF700001010, Time(9), found));
    ASSERT_TRUE(resolved.Find(KernelModulesId, 0xFFFFF80000101234, Time(100), found));
    EXPECT_STREQ(found.Path, L"\\SystemRoot\\System32\\drivers\\fs.sys");
    EXPECT_EQ(found.SeenTime, 0u);
    EXPECT_EQ(found.EndTime, ModuleStillLoaded);
    ReleaseLogFileContents(contents);
}

}  // namespace
