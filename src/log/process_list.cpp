#include "log/process_list.h"

#include <algorithm>
#include <cstddef>

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>
#include <cwchar>

#include "base/heap.h"
#include "base/text_format.h"
#include "log/filter_settings.h"
#include "log/log_list.h"

TProcessList ProcessList;

namespace {

constexpr LONG StatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr ULONG SystemProcessInformationClass = 5;
constexpr int MaxQueryAttempts = 8;
constexpr ULONG QuerySlackBytes = 16 * 1024;  // processes started between two queries

void FreeEntry(TProcessEntry* entry)
{
    if (!entry)
        return;
    if (entry->WaitHandle)
        CloseHandle(entry->WaitHandle);
    HeapRelease(entry);
}

void CloseWaitHandle(TProcessEntry* entry)
{
    if (entry->WaitHandle) {
        CloseHandle(entry->WaitHandle);
        entry->WaitHandle = nullptr;
    }
}

// Converts a name from a driver record, keeping at most ProcessPathUnits - 1 units.
void CopyAnsiName(const char* name, wchar_t* path)
{
    int units = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, name, -1, nullptr, 0);
    if (units <= 0)
        return;
    if (units <= static_cast<int>(ProcessPathUnits)) {
        MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, name, -1, path, ProcessPathUnits);
        return;
    }
    auto* whole = static_cast<wchar_t*>(HeapAllocZero(static_cast<size_t>(units) * sizeof(wchar_t)));
    if (!whole)
        return;
    MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, name, -1, whole, units);
    wmemcpy(path, whole, ProcessPathUnits - 1);
    path[ProcessPathUnits - 1] = L'\0';
    HeapRelease(whole);
}

uint64_t Combined(const FILETIME& time)
{
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The parent's id and the start time, which tell one process instance from a later
// one under the same id.
void ReadParentAndStart(HANDLE process, TProcessEntry* entry)
{
    PROCESS_BASIC_INFORMATION basic{};
    ULONG bytes = 0;
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &bytes) >= 0) {
        entry->ParentPid = basic.InheritedFromUniqueProcessId;
        entry->ParentKnown = true;
    }
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(process, &created, &exited, &kernel, &user))
        entry->CreateTime = Combined(created);
}

uint64_t Now()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return Combined(now);
}

// Steps that need no lock: the entry with its name and handle.
TProcessEntry* NewEntry(uint64_t pid, const wchar_t* name, const char* ansiName, bool logging,
                        TProcessAllocation allocate)
{
    auto* entry = static_cast<TProcessEntry*>(allocate(sizeof(TProcessEntry)));
    if (!entry)
        return nullptr;
    entry->Pid = pid;
    entry->DisplayName = entry->ImagePath;
    if (logging)
        entry->ProcessFlags |= ProcessLogged;

    DWORD id = static_cast<DWORD>(pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
    DWORD length = 0;
    if (process) {
        length = GetModuleFileNameExW(process, nullptr, entry->ImagePath, ProcessPathUnits - 1);
        ReadParentAndStart(process, entry);
        CloseHandle(process);
    }
    if (length > 0) {
        entry->ImagePath[ProcessPathUnits - 1] = L'\0';
        wchar_t* slash = wcsrchr(entry->ImagePath, L'\\');
        if (slash)
            entry->DisplayName = slash + 1;
    } else if (name && name[0]) {
        wcsncpy(entry->ImagePath, name, ProcessPathUnits - 1);
        entry->ImagePath[ProcessPathUnits - 1] = L'\0';
    } else if (ansiName && ansiName[0]) {
        CopyAnsiName(ansiName, entry->ImagePath);
        if (entry->ImagePath[0] == L'\0')
            FormatText(entry->ImagePath, ProcessPathUnits, L"<PID:%u>", id);
    } else {
        FormatText(entry->ImagePath, ProcessPathUnits, L"<PID:%u>", id);
    }
    entry->WaitHandle = OpenProcess(SYNCHRONIZE, FALSE, id);
    return entry;
}

}  // namespace

LONG QuerySystemProcesses(void* buffer, ULONG bytes, ULONG* neededBytes)
{
    return NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(SystemProcessInformationClass), buffer, bytes,
                                    neededBytes);
}

void* AllocateProcessMemory(size_t bytes)
{
    return HeapAllocZero(bytes);
}

void TProcessList::Create(TSystemProcessQuery query, TProcessAllocation allocate)
{
    Slots = nullptr;
    MaxIndex = InitialProcessMaxIndex;
    Cursor = 0;
    LockDepth = 0;
    SortColumn = 0;
    SortAscending = 1;
    QueryProcesses = query;
    Allocate = allocate;
    RefusedFrom = ProcessIdLimit;
    Opened = nullptr;
    OpenedCount = OpenedCapacity = 0;
    OpenedSorted = true;
    NextPutOrder = 0;
    InitializeCriticalSection(&Mutex);
    Lock(true);
    FillFromSnapshot();
    Unlock();
}

void TProcessList::Destroy()
{
    if (Slots) {
        for (uint64_t i = 0; i <= MaxIndex; ++i)
            FreeEntry(Slots[i]);
        HeapRelease(Slots);
        Slots = nullptr;
    }
    for (uint32_t i = 0; i < OpenedCount; ++i)
        FreeEntry(Opened[i]);
    HeapRelease(Opened);
    Opened = nullptr;
    OpenedCount = OpenedCapacity = 0;
    DeleteCriticalSection(&Mutex);
}

uint32_t TProcessList::Lock(bool wait)
{
    if (wait)
        EnterCriticalSection(&Mutex);
    else if (!TryEnterCriticalSection(&Mutex))
        return 0;
    return ++LockDepth;
}

void TProcessList::Unlock()
{
    --LockDepth;
    LeaveCriticalSection(&Mutex);
}

DWORD TProcessList::FillFromSnapshot()
{
    Lock(true);
    if (!Slots)
        Slots = static_cast<TProcessEntry**>(Allocate((static_cast<size_t>(MaxIndex) + 1) * sizeof(TProcessEntry*)));
    Cursor = 0;
    Unlock();

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return GetLastError();
    PROCESSENTRY32W process = {};
    process.dwSize = sizeof(process);
    for (BOOL more = Process32FirstW(snapshot, &process); more; more = Process32NextW(snapshot, &process))
        Add(process.th32ProcessID, process.szExeFile, true);
    CloseHandle(snapshot);
    return ERROR_SUCCESS;
}

// The caller holds the lock.
bool TProcessList::Accepts(uint64_t pid)
{
    return pid < RefusedFrom;
}

// Makes slot `pid` exist, doubling MaxIndex as often as needed. The caller holds the
// lock and has checked the id with Accepts. A failed growth refuses this id and every
// larger one, which would need at least as large an array.
bool TProcessList::Grow(uint64_t pid)
{
    if (pid <= MaxIndex)
        return true;
    uint64_t newMax = MaxIndex ? MaxIndex : 1;
    while (newMax < pid)
        newMax *= 2;
    auto* grown = static_cast<TProcessEntry**>(Allocate(static_cast<size_t>(newMax + 1) * sizeof(TProcessEntry*)));
    if (!grown) {
        RefusedFrom = pid;
        return false;
    }
    memcpy(grown, Slots, (static_cast<size_t>(MaxIndex) + 1) * sizeof(TProcessEntry*));
    HeapRelease(Slots);
    Slots = grown;
    MaxIndex = static_cast<uint32_t>(newMax);
    return true;
}

bool TProcessList::Store(TProcessEntry* entry)
{
    Lock(true);
    bool stored = false;
    if (!Slots)
        Slots = static_cast<TProcessEntry**>(Allocate((static_cast<size_t>(MaxIndex) + 1) * sizeof(TProcessEntry*)));
    if (Slots && Accepts(entry->Pid) && Grow(entry->Pid)) {
        FreeEntry(Slots[entry->Pid]);
        Slots[entry->Pid] = entry;
        stored = true;
    }
    Unlock();
    return stored;
}

bool TProcessList::AddEntry(uint64_t pid, const wchar_t* name, const char* ansiName, bool logging)
{
    Lock(true);
    bool accepted = Accepts(pid);
    Unlock();
    if (!accepted)
        return false;
    // The process queries run before the lock is taken again, so that no reader
    // thread waits for them.
    TProcessEntry* entry = NewEntry(pid, name, ansiName, logging, Allocate);
    if (!entry)
        return false;
    if (!Store(entry)) {
        FreeEntry(entry);
        return false;
    }
    return true;
}

bool TProcessList::Add(uint64_t pid, const wchar_t* name, bool logging)
{
    return AddEntry(pid, name, nullptr, logging);
}

bool TProcessList::Add(uint64_t pid, const char* ansiName, bool logging)
{
    return AddEntry(pid, nullptr, ansiName, logging);
}

bool TProcessList::Put(uint64_t pid, const wchar_t* imagePath, uint32_t displayOffset, uint32_t flags)
{
    // An entry as large as its path: a file of many short process records costs a
    // small multiple of its size.
    size_t length = wcsnlen(imagePath, ProcessPathUnits - 1);
    size_t bytes = offsetof(TProcessEntry, ImagePath) + (length + 1) * sizeof(wchar_t);
    auto* entry = static_cast<TProcessEntry*>(Allocate(bytes));
    if (!entry)
        return false;
    entry->Pid = pid;
    entry->ProcessFlags = flags;
    wmemcpy(entry->ImagePath, imagePath, length);
    entry->ImagePath[length] = L'\0';
    entry->DisplayName = entry->ImagePath + (displayOffset <= length ? displayOffset : 0);
    if (!StoreOpened(entry)) {
        FreeEntry(entry);
        return false;
    }
    return true;
}

bool TProcessList::StoreOpened(TProcessEntry* entry)
{
    Lock(true);
    bool stored = false;
    if (OpenedCount == OpenedCapacity && OpenedCapacity < 0x40000000u) {
        uint32_t grown = OpenedCapacity ? OpenedCapacity * 2 : 64;
        auto* bigger = static_cast<TProcessEntry**>(Allocate(static_cast<size_t>(grown) * sizeof(TProcessEntry*)));
        if (bigger) {
            if (Opened)
                memcpy(bigger, Opened, static_cast<size_t>(OpenedCount) * sizeof(TProcessEntry*));
            HeapRelease(Opened);
            Opened = bigger;
            OpenedCapacity = grown;
        }
    }
    if (OpenedCount < OpenedCapacity) {
        entry->PutOrder = NextPutOrder++;
        if (OpenedSorted && OpenedCount && Opened[OpenedCount - 1]->Pid >= entry->Pid)
            OpenedSorted = false;
        Opened[OpenedCount++] = entry;
        // The file's name for the id wins over what this machine knew of it, until a
        // live process with that id is met again.
        if (Slots && entry->Pid <= MaxIndex && Slots[entry->Pid]) {
            FreeEntry(Slots[entry->Pid]);
            Slots[entry->Pid] = nullptr;
        }
        stored = true;
    }
    Unlock();
    return stored;
}

// The caller holds the lock. Sorts by id and keeps, of several entries for one id, the
// one put last.
void TProcessList::SortOpened()
{
    if (OpenedSorted)
        return;
    std::sort(Opened, Opened + OpenedCount, [](const TProcessEntry* a, const TProcessEntry* b) {
        return a->Pid != b->Pid ? a->Pid < b->Pid : a->PutOrder < b->PutOrder;
    });
    uint32_t kept = 0;
    for (uint32_t i = 0; i < OpenedCount; ++i) {
        if (i + 1 < OpenedCount && Opened[i + 1]->Pid == Opened[i]->Pid) {
            FreeEntry(Opened[i]);
            continue;
        }
        Opened[kept++] = Opened[i];
    }
    OpenedCount = kept;
    OpenedSorted = true;
}

void TProcessList::SettleOpened()
{
    Lock(true);
    SortOpened();
    Unlock();
}

// The caller holds the lock.
TProcessEntry* TProcessList::FindOpened(uint64_t pid)
{
    if (OpenedCount == 0)
        return nullptr;
    SortOpened();
    uint32_t low = 0, high = OpenedCount;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (Opened[middle]->Pid < pid)
            low = middle + 1;
        else
            high = middle;
    }
    return low < OpenedCount && Opened[low]->Pid == pid ? Opened[low] : nullptr;
}

void TProcessList::MarkExited(uint64_t pid)
{
    Lock(true);
    if (TProcessEntry* entry = Get(pid)) {
        if (!(entry->ProcessFlags & ProcessExited))
            entry->ExitTime = Now();
        entry->ProcessFlags |= ProcessExited;
        CloseWaitHandle(entry);
    }
    Unlock();
}

bool TProcessList::IsLogged(uint64_t pid)
{
    Lock(true);
    if (TProcessEntry* entry = Get(pid)) {
        bool logged = (entry->ProcessFlags & ProcessLogged) != 0;
        Unlock();
        return logged;
    }
    bool accepted = Accepts(pid);
    Unlock();
    if (!accepted)
        return false;

    // An unknown process: its queries run without the lock, as in Add.
    TProcessEntry* fresh = NewEntry(pid, nullptr, nullptr, FilterSettings.LogNewProcesses != 0, Allocate);
    if (!fresh)
        return false;
    bool logged = false;
    Lock(true);
    if (TProcessEntry* known = Get(pid)) {
        // Another thread met the process meanwhile; its entry stands.
        logged = (known->ProcessFlags & ProcessLogged) != 0;
    } else if (Store(fresh)) {
        LogList.MarkProcessListChanged();
        logged = (fresh->ProcessFlags & ProcessLogged) != 0;
        fresh = nullptr;
    }
    Unlock();
    FreeEntry(fresh);
    return logged;
}

TProcessEntry* TProcessList::Get(uint64_t pid)
{
    if (Slots && pid <= MaxIndex && Slots[pid])
        return Slots[pid];
    return FindOpened(pid);
}

TProcessEntry* TProcessList::First()
{
    Cursor = 0;
    return Next();
}

TProcessEntry* TProcessList::Next()
{
    while (TProcessEntry* entry = Walk(Cursor))
        if (!(entry->ProcessFlags & ProcessExited))
            return entry;
    return nullptr;
}

TProcessEntry* TProcessList::Walk(uint64_t& position)
{
    uint64_t slotCount = Slots ? uint64_t{MaxIndex} + 1 : 0;
    while (position < slotCount) {
        if (TProcessEntry* entry = Slots[position++])
            return entry;
    }
    SortOpened();
    while (position - slotCount < OpenedCount) {
        TProcessEntry* entry = Opened[position++ - slotCount];
        bool shadowed = Slots && entry->Pid <= MaxIndex && Slots[entry->Pid];
        if (!shadowed)
            return entry;
    }
    return nullptr;
}

void TProcessList::RefreshFromSystem()
{
    // Memory may have come back since a growth failed: such ids are tried again.
    RefusedFrom = ProcessIdLimit;
    void* buffer = nullptr;
    ULONG bytes = 0;
    ULONG needed = 0;
    LONG status = QueryProcesses(buffer, bytes, &needed);
    for (int attempt = 0; status == StatusInfoLengthMismatch && attempt < MaxQueryAttempts; ++attempt) {
        HeapRelease(buffer);
        ULONG grown = needed > bytes ? needed : bytes * 2;
        bytes = grown > 0xFFFFFFFF - QuerySlackBytes ? grown : grown + QuerySlackBytes;
        buffer = HeapAllocZero(bytes);
        if (!buffer) {
            status = -1;
            break;
        }
        needed = 0;
        status = QueryProcesses(buffer, bytes, &needed);
    }

    if (Slots) {
        for (uint64_t i = 0; i <= MaxIndex; ++i) {
            TProcessEntry* entry = Slots[i];
            if (entry && entry->WaitHandle && WaitForSingleObject(entry->WaitHandle, 0) == WAIT_OBJECT_0) {
                entry->ProcessFlags |= ProcessExited;
                entry->ExitTime = Now();
                CloseWaitHandle(entry);
            }
        }
    }

    // The records are read only from an answer the system gave in full.
    if (status >= 0 && buffer) {
        const auto* base = static_cast<const BYTE*>(buffer);
        ULONG offset = 0;
        for (;;) {
            if (bytes - offset < sizeof(SYSTEM_PROCESS_INFORMATION))
                break;
            const auto* record = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(base + offset);
            uint64_t pid = reinterpret_cast<uintptr_t>(record->UniqueProcessId);
            TProcessEntry* known = Get(pid);
            if (!known || (known->ProcessFlags & ProcessExited)) {
                wchar_t name[264];
                size_t units = record->ImageName.Buffer ? record->ImageName.Length / sizeof(wchar_t) : 0;
                if (units > 263)
                    units = 263;
                wmemcpy(name, record->ImageName.Buffer ? record->ImageName.Buffer : L"", units);
                name[units] = L'\0';
                Add(pid, name, FilterSettings.LogNewProcesses != 0);
            }
            if (record->NextEntryOffset == 0 || record->NextEntryOffset > bytes - offset)
                break;
            offset += record->NextEntryOffset;
        }
    }
    HeapRelease(buffer);
}

void TProcessList::SetLoggingOfAll(bool logged)
{
    Lock(true);
    uint64_t position = 0;
    while (TProcessEntry* entry = Walk(position)) {
        if (logged)
            entry->ProcessFlags |= ProcessLogged;
        else
            entry->ProcessFlags &= ~ProcessLogged;
    }
    Unlock();
}

void TProcessList::SetAllNotLogged(bool logNewProcesses)
{
    SetLoggingOfAll(false);
    FilterSettings.LogNewProcesses = logNewProcesses ? 1 : 0;
}

void TProcessList::ToggleSort(uint32_t column)
{
    if (column == SortColumn) {
        SortAscending = !SortAscending;
    } else {
        SortColumn = column;
        SortAscending = 1;
    }
}
