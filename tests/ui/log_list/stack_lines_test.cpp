// The Stack page's lines: each frame named by its module at the entry's time, by a
// function where the system's debug help finds one.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <iostream>

#include <string>
#include <vector>

#include "log/device_name_map.h"
#include "ui/log_list/stack_lines.h"
#include "ui/log_list/stack_symbols.h"

namespace {

constexpr uint64_t Pid = 0x1F0;

uint64_t Time(uint64_t seconds)
{
    return 0x01DC000000000000ull + seconds * 10000000ull;
}

struct TStackFixture {
    TStackFixture()
    {
        TModule kernel = {KernelModulesId, 0xFFFFF80000100000, 0x80000, 0, 0, 0, nullptr};
        const wchar_t* driver = L"\\SystemRoot\\System32\\drivers\\testfs.sys";
        Modules.Add(kernel, driver, wcslen(driver));
        TModule app = {Pid, 0x00007FF700000000, 0x20000, 0, Time(10), 0, nullptr};
        Modules.Add(app, L"C:\\app\\app.exe", 14);
        // The same address in another process names another module.
        TModule other = {Pid + 4, 0x00007FF700000000, 0x20000, 0, Time(10), 0, nullptr};
        Modules.Add(other, L"C:\\other.exe", 12);
    }
    TLogEntry Entry(uint64_t seconds)
    {
        TLogEntry entry = {};
        entry.ProcessId = Pid;
        uint64_t time = Time(seconds);
        entry.TimeSent.dwLowDateTime = static_cast<DWORD>(time);
        entry.TimeSent.dwHighDateTime = static_cast<DWORD>(time >> 32);
        entry.Path = const_cast<wchar_t*>(L"");
        return entry;
    }
    std::vector<std::wstring> Lines(const TLogEntry& entry, TSymbolLookup symbols = TSymbolLookup::None)
    {
        std::vector<TStackLine> lines(MaxStackLines);
        size_t count = DescribeStack(entry, Stacks, Modules, symbols, lines.data());
        std::vector<std::wstring> texts;
        for (size_t i = 0; i < count; ++i)
            texts.push_back(lines[i].Text);
        return texts;
    }

    TStackTable Stacks;
    TModuleTable Modules;
};

TEST(StackLines, KernelAndUserFramesAreNamedByModuleAndOffset)
{
    TStackFixture fixture;
    const uint64_t frames[] = {0xFFFFF80000101A2C, 0xFFFFF80000300000, 0x00007FF700001234, 0x00007FF700020000};
    TLogEntry entry = fixture.Entry(100);
    SetEntryStack(entry, fixture.Stacks.Intern(frames, 2, 2));
    std::vector<std::wstring> expected = {
        L"K  testfs.sys+0x1A2C",
        L"K  0xFFFFF80000300000",  // outside every kernel image
        L"U  app.exe+0x1234",
        L"U  0x00007FF700020000",  // one past the image's end
    };
    EXPECT_EQ(fixture.Lines(entry), expected);

    // Before the process's image was there, its frames have no module.
    TLogEntry early = fixture.Entry(5);
    SetEntryStack(early, EntryStack(entry));
    EXPECT_EQ(fixture.Lines(early)[2], L"U  0x00007FF700001234");
    EXPECT_EQ(fixture.Lines(early)[0], L"K  testfs.sys+0x1A2C");

    // Another process's frames are its own modules'; a kernel frame never a process's.
    const uint64_t user[] = {0x00007FF700000010};
    TLogEntry other = fixture.Entry(100);
    other.ProcessId = Pid + 4;
    SetEntryStack(other, fixture.Stacks.Intern(user, 0, 1));
    EXPECT_EQ(fixture.Lines(other), std::vector<std::wstring>{L"U  other.exe+0x10"});
    TLogEntry asKernel = fixture.Entry(100);
    SetEntryStack(asKernel, fixture.Stacks.Intern(user, 1, 0));
    EXPECT_EQ(fixture.Lines(asKernel), std::vector<std::wstring>{L"K  0x00007FF700000010"});

    // No stack, no lines.
    TLogEntry none = fixture.Entry(100);
    EXPECT_TRUE(fixture.Lines(none).empty());
    TTextBuffer text;
    std::vector<TStackLine> lines(MaxStackLines);
    size_t count = DescribeStack(entry, fixture.Stacks, fixture.Modules, TSymbolLookup::None, lines.data());
    AppendStackLines(lines.data(), count, text);
    EXPECT_STREQ(text.Get(),
                 L"K  testfs.sys+0x1A2C\r\nK  0xFFFFF80000300000\r\nU  app.exe+0x1234\r\nU  0x00007FF700020000\r\n");
}

// A system path names the file on this machine; one that names no drive does not.
TEST(StackLines, ModulePathsNameTheirFiles)
{
    DeviceNameMap.Create();
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    wchar_t file[MAX_PATH];
    ASSERT_TRUE(ModuleFileOf(L"\\SystemRoot\\System32\\drivers\\x.sys", file, MAX_PATH));
    EXPECT_EQ(std::wstring(file), std::wstring(windows) + L"\\System32\\drivers\\x.sys");
    ASSERT_TRUE(ModuleFileOf(L"System32\\drivers\\x.sys", file, MAX_PATH));
    EXPECT_EQ(std::wstring(file), std::wstring(windows) + L"\\System32\\drivers\\x.sys");
    ASSERT_TRUE(ModuleFileOf(L"\\??\\C:\\a\\b.dll", file, MAX_PATH));
    EXPECT_STREQ(file, L"C:\\a\\b.dll");
    ASSERT_TRUE(ModuleFileOf(L"C:\\a\\b.dll", file, MAX_PATH));
    EXPECT_STREQ(file, L"C:\\a\\b.dll");
    wchar_t device[MAX_PATH] = L"";
    ASSERT_NE(QueryDosDeviceW(L"C:", device, MAX_PATH), 0u);
    ASSERT_TRUE(ModuleFileOf((std::wstring(device) + L"\\a\\b.dll").c_str(), file, MAX_PATH));
    EXPECT_STREQ(file, L"C:\\a\\b.dll");
    EXPECT_FALSE(ModuleFileOf(L"\\Device\\NoSuchVolume\\b.dll", file, MAX_PATH));
    EXPECT_FALSE(ModuleFileOf(L"b.dll", file, MAX_PATH));
    EXPECT_STREQ(ModuleNameOf(L"\\SystemRoot\\System32\\drivers\\x.sys"), L"x.sys");
    EXPECT_STREQ(ModuleNameOf(L"x.sys"), L"x.sys");
    DeviceNameMap.Destroy();
}

// The symbol path is the user's, then the modules' folders; nothing of a symbol
// server is added.
TEST(StackLines, TheSymbolPathIsTheUsersAndTheModulesFolders)
{
    wchar_t path[512];
    SetEnvironmentVariableW(L"_NT_SYMBOL_PATH", nullptr);
    TStackSymbols::SearchPath(L"C:\\app;C:\\lib", path, 512);
    EXPECT_STREQ(path, L"C:\\app;C:\\lib");
    SetEnvironmentVariableW(L"_NT_SYMBOL_PATH", L"D:\\symbols");
    TStackSymbols::SearchPath(L"C:\\app", path, 512);
    EXPECT_STREQ(path, L"D:\\symbols;C:\\app");
    TStackSymbols::SearchPath(L"", path, 512);
    EXPECT_STREQ(path, L"D:\\symbols");
    SetEnvironmentVariableW(L"_NT_SYMBOL_PATH", nullptr);
}

// A frame inside a function a system image exports: the debug help names it, or the
// line stays module+offset; an address no module holds is never named.
TEST(StackLines, FunctionNamesComeFromTheDebugHelpWhereItFindsThem)
{
    SetEnvironmentVariableW(L"_NT_SYMBOL_PATH", nullptr);
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    auto function = reinterpret_cast<uint64_t>(GetProcAddress(kernel32, "GetTickCount"));
    ASSERT_NE(function, 0u);
    HMODULE holder = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<const wchar_t*>(function), &holder));
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(holder, path, MAX_PATH);
    MODULEINFO info = {};
    ASSERT_TRUE(GetModuleInformation(GetCurrentProcess(), holder, &info, sizeof(info)));

    TStackFixture fixture;
    TModule module = {Pid, reinterpret_cast<uint64_t>(info.lpBaseOfDll), info.SizeOfImage, 0, 0, 0, nullptr};
    fixture.Modules.Add(module, path, wcslen(path));
    const uint64_t frames[] = {function + 1, 0x10};
    TLogEntry entry = fixture.Entry(100);
    SetEntryStack(entry, fixture.Stacks.Intern(frames, 0, 2));
    std::wstring name = ModuleNameOf(path);
    std::vector<std::wstring> plain = fixture.Lines(entry);
    ASSERT_EQ(plain.size(), 2u);
    wchar_t offset[32];
    swprintf(offset, 32, L"+0x%llX", static_cast<unsigned long long>(function + 1 - module.Base));
    EXPECT_EQ(plain[0], L"U  " + name + offset);
    std::vector<std::wstring> named = fixture.Lines(entry, TSymbolLookup::DebugHelp);
    ASSERT_EQ(named.size(), 2u);
    EXPECT_TRUE(named[0] == plain[0] || named[0].rfind(L"U  " + name + L"!", 0) == 0) << named[0];
    if (named[0] != plain[0]) {
        EXPECT_NE(named[0].find(L"+0x1"), std::wstring::npos) << named[0];
    }
    EXPECT_EQ(named[1], L"U  0x0000000000000010");
    std::wcout << L"with the debug help: " << named[0] << std::endl;
}

}  // namespace
