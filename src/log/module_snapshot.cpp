/*
 * Fills a module table with the images loaded in a process or in the kernel. EnsureModulesOf loads
 * a process only when the table does not know it yet; TakeProcessModules walks a toolhelp
 * snapshot, or passes the kernel's id on to TakeKernelModules. That one asks ntdll for the system
 * module list and falls back to the device driver list when nothing was taken. The counts returned
 * cover only modules the table accepted.
 */
#include "log/module_snapshot.h"

#include <tlhelp32.h>
#include <psapi.h>
#include <winternl.h>

#include <cstring>
#include <cwchar>

#include "base/heap.h"

namespace {

constexpr ULONG SystemModuleInformationClass = 11;

struct TSystemModule {
    HANDLE Section;
    PVOID MappedBase;
    PVOID ImageBase;
    ULONG ImageSize;
    ULONG Flags;
    USHORT LoadOrderIndex;
    USHORT InitOrderIndex;
    USHORT LoadCount;
    USHORT OffsetToFileName;
    UCHAR FullPathName[256];
};
// Holds for 64-bit builds: three pointers (24), two ULONGs (8), four USHORTs (8) and the 256-byte
// name. A different size would misplace every module after the first.
static_assert(sizeof(TSystemModule) == 296);

struct TSystemModules {
    ULONG Count;
    TSystemModule Modules[1];
};

using TQuerySystemInformation = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);

// Gives the creation time in FILETIME units, or 0 when the process cannot be opened or queried.
uint64_t ProcessStartTime(uint64_t processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId));
    if (!process)
        return 0;
    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    uint64_t start = 0;
    if (GetProcessTimes(process, &created, &exited, &kernel, &user))
        start = uint64_t{created.dwHighDateTime} << 32 | created.dwLowDateTime;
    CloseHandle(process);
    return start;
}

uint32_t TakeSystemModuleList(TModuleTable& table)
{
    auto query = reinterpret_cast<TQuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query)
        return 0;
    ULONG bytes = 64 * 1024;
    void* buffer = nullptr;
    LONG status = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        buffer = HeapAllocZero(bytes);
        if (!buffer)
            return 0;
        ULONG needed = 0;
        status = query(SystemModuleInformationClass, buffer, bytes, &needed);
        if (status >= 0)
            break;
        HeapRelease(buffer);
        buffer = nullptr;
        // The list can grow between calls, hence the spare 4096 bytes: if 100000 are needed, the
        // next try has 104096. When no larger size is reported, the buffer doubles.
        bytes = needed > bytes ? needed + 4096 : bytes * 2;
    }
    if (!buffer)
        return 0;
    auto* list = static_cast<TSystemModules*>(buffer);
    uint32_t taken = 0;
    // Bounds the walk by what the buffer can hold, whatever Count says.
    size_t fits = (bytes - offsetof(TSystemModules, Modules)) / sizeof(TSystemModule);
    for (ULONG i = 0; i < list->Count && i < fits; ++i) {
        const TSystemModule& system = list->Modules[i];
        wchar_t path[ModulePathUnits];
        size_t units = 0;
        for (; units < sizeof(system.FullPathName) && system.FullPathName[units]; ++units)
            path[units] = static_cast<wchar_t>(system.FullPathName[units]);
        TModule module = {KernelModulesId, reinterpret_cast<uint64_t>(system.ImageBase), system.ImageSize, 0, 0, 0,
                          nullptr};
        if (table.Add(module, path, units))
            ++taken;
    }
    HeapRelease(buffer);
    return taken;
}

uint32_t TakeDeviceDriverList(TModuleTable& table)
{
    void* bases[1024] = {};
    DWORD bytes = 0;
    if (!EnumDeviceDrivers(bases, sizeof(bases), &bytes))
        return 0;
    size_t count = bytes / sizeof(void*);
    if (count > 1024)
        count = 1024;
    uint32_t taken = 0;
    for (size_t i = 0; i < count; ++i) {
        uint64_t base = reinterpret_cast<uint64_t>(bases[i]);
        // The list gives no sizes: an image reaches at most to the next one above it.
        uint64_t end = UINT64_MAX;
        // The bases need no order, so each is compared with all others: for 0x1000, 0x9000 and
        // 0x5000, the first ends at 0x5000 and gets size 0x4000.
        for (size_t j = 0; j < count; ++j) {
            uint64_t other = reinterpret_cast<uint64_t>(bases[j]);
            if (other > base && other < end)
                end = other;
        }
        // The highest image has none above it, so it gets a fixed 16 MB reach.
        if (end == UINT64_MAX)
            end = base + 0x1000000;
        wchar_t path[MAX_PATH] = {};
        DWORD units = GetDeviceDriverFileNameW(bases[i], path, MAX_PATH);
        TModule module = {KernelModulesId, base, end - base, 0, 0, 0, nullptr};
        // A result of MAX_PATH means the name may be cut off, so the module is added with an empty
        // path instead.
        if (table.Add(module, path, units < MAX_PATH ? units : 0))
            ++taken;
    }
    return taken;
}

}  // namespace

uint32_t TakeProcessModules(TModuleTable& table, uint64_t processId)
{
    // Marked before the snapshot is tried, so the mark stands even when that fails and 0 is
    // returned.
    table.MarkKnown(processId);
    if (processId == KernelModulesId)
        return TakeKernelModules(table);
    // The second flag adds the 32-bit modules of a 32-bit process when the caller is 64-bit.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, static_cast<DWORD>(processId));
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    uint64_t start = ProcessStartTime(processId);
    uint32_t taken = 0;
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
        entry.szExePath[MAX_PATH - 1] = L'\0';
        TModule module = {processId, reinterpret_cast<uint64_t>(entry.modBaseAddr), entry.modBaseSize, 0, start, 0,
                          nullptr};
        if (table.Add(module, entry.szExePath, wcslen(entry.szExePath)))
            ++taken;
        entry.dwSize = sizeof(entry);
    }
    CloseHandle(snapshot);
    return taken;
}

uint32_t TakeKernelModules(TModuleTable& table)
{
    table.MarkKnown(KernelModulesId);
    uint32_t taken = TakeSystemModuleList(table);
    return taken ? taken : TakeDeviceDriverList(table);
}

void EnsureModulesOf(TModuleTable& table, uint64_t processId)
{
    if (!table.Knows(processId))
        TakeProcessModules(table, processId);
}
