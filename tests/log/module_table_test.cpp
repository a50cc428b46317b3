#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "log/module_snapshot.h"
#include "log/module_table.h"

namespace {

void Add(TModuleTable& table, uint64_t pid, uint64_t base, uint64_t size, uint64_t seen, const wchar_t* path)
{
    TModule module = {pid, base, size, 0x5F000000, seen, 0, nullptr};
    ASSERT_TRUE(table.Add(module, path, wcslen(path)));
}

std::wstring Named(const TModuleTable& table, uint64_t pid, uint64_t address, uint64_t time)
{
    TModule found;
    return table.Find(pid, address, time, found) ? found.Path : L"(none)";
}

TEST(ModuleTable, AnAddressResolvesWithinItsImageOnly)
{
    TModuleTable table;
    Add(table, 8, 0x10000, 0x2000, 100, L"C:\\a.dll");
    Add(table, 8, 0x20000, 0x1000, 100, L"C:\\b.dll");
    Add(table, KernelModulesId, 0xFFFFF80000000000, 0x100000, 0, L"\\SystemRoot\\system32\\ntoskrnl.exe");
    EXPECT_EQ(Named(table, 8, 0x10000, 200), L"C:\\a.dll");
    EXPECT_EQ(Named(table, 8, 0x11FFF, 200), L"C:\\a.dll");
    EXPECT_EQ(Named(table, 8, 0x12000, 200), L"(none)");
    EXPECT_EQ(Named(table, 8, 0xFFFF, 200), L"(none)");
    EXPECT_EQ(Named(table, 8, 0x20FFF, 200), L"C:\\b.dll");
    // Another process's images and the kernel's are apart.
    EXPECT_EQ(Named(table, 12, 0x10000, 200), L"(none)");
    EXPECT_EQ(Named(table, KernelModulesId, 0xFFFFF80000000010, 200), L"\\SystemRoot\\system32\\ntoskrnl.exe");
    // Before it was seen, an image was not there.
    EXPECT_EQ(Named(table, 8, 0x10000, 99), L"(none)");
}

// An id the system gave to a new process: the old process's frames keep their
// names, the new one's take its own.
TEST(ModuleTable, AReusedProcessIdResolvesByTheEntrysTime)
{
    TModuleTable table;
    Add(table, 40, 0x400000, 0x10000, 100, L"C:\\old.exe");
    table.EndProcess(40, 500);
    Add(table, 40, 0x400000, 0x20000, 600, L"C:\\new.exe");
    EXPECT_EQ(Named(table, 40, 0x400100, 300), L"C:\\old.exe");
    EXPECT_EQ(Named(table, 40, 0x400100, 499), L"C:\\old.exe");
    EXPECT_EQ(Named(table, 40, 0x400100, 500), L"(none)");
    EXPECT_EQ(Named(table, 40, 0x400100, 600), L"C:\\new.exe");
    EXPECT_EQ(Named(table, 40, 0x418000, 700), L"C:\\new.exe");
    EXPECT_EQ(Named(table, 40, 0x418000, 300), L"(none)");
}

// An image unloaded and another loaded where it was: the load ends the one before.
TEST(ModuleTable, AnImageLoadedOverAnotherEndsIt)
{
    TModuleTable table;
    Add(table, 8, 0x10000, 0x4000, 100, L"C:\\first.dll");
    Add(table, 8, 0x12000, 0x4000, 300, L"C:\\second.dll");
    EXPECT_EQ(Named(table, 8, 0x10000, 200), L"C:\\first.dll");
    EXPECT_EQ(Named(table, 8, 0x12000, 200), L"C:\\first.dll");
    EXPECT_EQ(Named(table, 8, 0x12000, 300), L"C:\\second.dll");
    EXPECT_EQ(Named(table, 8, 0x10000, 300), L"(none)");
    // The first one again, reloaded later.
    Add(table, 8, 0x10000, 0x4000, 500, L"C:\\first.dll");
    EXPECT_EQ(Named(table, 8, 0x13000, 400), L"C:\\second.dll");
    EXPECT_EQ(Named(table, 8, 0x13000, 500), L"C:\\first.dll");
    // The same image told twice (a snapshot and a load notice) is held once.
    size_t count = table.Count();
    Add(table, 8, 0x10000, 0x4000, 600, L"C:\\first.dll");
    EXPECT_EQ(table.Count(), count);
    EXPECT_EQ(Named(table, 8, 0x13000, 550), L"C:\\first.dll");
}

TEST(ModuleTable, ClearForgetsModulesAndKnownProcesses)
{
    TModuleTable table;
    Add(table, 8, 0x10000, 0x1000, 0, L"C:\\a.dll");
    table.MarkKnown(8);
    EXPECT_TRUE(table.Knows(8));
    EXPECT_FALSE(table.Knows(9));
    table.Clear();
    EXPECT_FALSE(table.Knows(8));
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(Named(table, 8, 0x10000, 5), L"(none)");
    // An empty image names nothing.
    TModule empty = {8, 0x10000, 0, 0, 0, 0, nullptr};
    EXPECT_FALSE(table.Add(empty, L"x", 1));
}

// This test's own process: its snapshot names the test program's image at the
// address of a function of it.
TEST(ModuleSnapshot, AProcessSnapshotNamesItsImages)
{
    TModuleTable table;
    uint64_t pid = GetCurrentProcessId();
    EXPECT_GT(TakeProcessModules(table, pid), 0u);
    EXPECT_TRUE(table.Knows(pid));
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    uint64_t time = uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime;
    TModule found;
    ASSERT_TRUE(table.Find(pid, reinterpret_cast<uint64_t>(&Add), time, found));
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    EXPECT_EQ(_wcsicmp(found.Path, own), 0) << std::wstring(found.Path).c_str();
    ASSERT_TRUE(table.Find(pid, reinterpret_cast<uint64_t>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "Sleep")),
                           time, found));
    EXPECT_NE(wcsstr(_wcslwr(const_cast<wchar_t*>(std::wstring(found.Path).c_str())), L"kernel"), nullptr);
    size_t count = table.Count();
    EnsureModulesOf(table, pid);
    EXPECT_EQ(table.Count(), count);
}

}  // namespace
