#include "log/process_list.h"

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
    auto* entry = static_cast<TProcessEntry*>(Allocate(sizeof(TProcessEntry)));
    if (!entry)
        return false;
    entry->Pid = pid;
    entry->ProcessFlags = flags;
    wcsncpy(entry->ImagePath, imagePath, ProcessPathUnits - 1);
    entry->ImagePath[ProcessPathUnits - 1] = L'\0';
    size_t length = wcslen(entry->ImagePath);
    entry->DisplayName = entry->ImagePath + (displayOffset <= length ? displayOffset : 0);
    if (!Store(entry)) {
        FreeEntry(entry);
        return false;
    }
    return true;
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
    if (!Slots || pid > MaxIndex)
        return nullptr;
    return Slots[pid];
}

TProcessEntry* TProcessList::First()
{
    Cursor = 0;
    return Next();
}

TProcessEntry* TProcessList::Next()
{
    if (!Slots)
        return nullptr;
    while (Cursor <= MaxIndex) {
        TProcessEntry* entry = Slots[Cursor++];
        if (entry && !(entry->ProcessFlags & ProcessExited))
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
    if (Slots) {
        for (uint64_t i = 0; i <= MaxIndex; ++i) {
            if (TProcessEntry* entry = Slots[i]) {
                if (logged)
                    entry->ProcessFlags |= ProcessLogged;
                else
                    entry->ProcessFlags &= ~ProcessLogged;
            }
        }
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
