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
#include "log/log_entry.h"
#include "log/log_list.h"
#include "log/process_details.h"

TProcessList ProcessList;

// What the system's process list tells of a process that may not be opened.
struct TSystemProcessFacts {
    uint64_t ParentPid;
    bool ParentKnown;
    uint64_t CreateTime;
    uint32_t SessionId;
    bool SessionKnown;
};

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
    HeapRelease(entry->Details);
    HeapRelease(entry);
}

void CloseWaitHandle(TProcessEntry* entry)
{
    if (entry->WaitHandle) {
        CloseHandle(entry->WaitHandle);
        // Without this, FreeEntry would later close the same handle a second time.
        entry->WaitHandle = nullptr;
    }
}

// Converts a name from a driver record, keeping at most ProcessPathUnits - 1 units.
void CopyAnsiName(const char* name, wchar_t* path)
{
    // The length includes the terminator, because -1 makes the call convert up to and including
    // the NUL.
    int units = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, name, -1, nullptr, 0);
    if (units <= 0)
        return;
    if (units <= static_cast<int>(ProcessPathUnits)) {
        MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, name, -1, path, ProcessPathUnits);
        return;
    }
    // The conversion fails outright when the target is too small instead of cutting the name, so a
    // long name is converted whole and cut afterwards. If this allocation fails, the path stays
    // empty and NewEntry writes the pid text.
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

// Steps that need no lock: the entry with its name, what the system tells of the
// process, and its handle.
TProcessEntry* NewEntry(uint64_t pid, const wchar_t* name, const char* ansiName, bool logging, uint8_t backend,
                        const TSystemProcessFacts* known, TProcessAllocation allocate)
{
    auto* entry = static_cast<TProcessEntry*>(allocate(sizeof(TProcessEntry)));
    if (!entry)
        return nullptr;
    entry->Pid = pid;
    entry->DisplayName = entry->ImagePath;
    entry->Backend = backend;
    if (logging)
        entry->ProcessFlags |= ProcessLogged;

    DWORD id = static_cast<DWORD>(pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
    bool full = process != nullptr;
    if (!process)
        process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    DWORD length = 0;
    if (process) {
        if (full)
            length = GetModuleFileNameExW(process, nullptr, entry->ImagePath, ProcessPathUnits - 1);
        if (length == 0) {
            DWORD units = ProcessPathUnits - 1;
            if (QueryFullProcessImageNameW(process, 0, entry->ImagePath, &units))
                length = units;
        }
        ReadParentAndStart(process, entry);
        entry->Details = ReadProcessDetails(process, full, known && known->SessionKnown, known ? known->SessionId : 0,
                                            allocate);
        CloseHandle(process);
    }
    if (known) {
        if (!entry->ParentKnown && known->ParentKnown) {
            entry->ParentPid = known->ParentPid;
            entry->ParentKnown = true;
        }
        if (!entry->CreateTime)
            entry->CreateTime = known->CreateTime;
        if (!entry->Details && known->SessionKnown) {
            TProcessDetailFacts facts{};
            facts.SessionId = known->SessionId;
            facts.Known = ProcessKnowsSession;
            entry->Details = MakeProcessDetails(facts, allocate);
        }
    }
    if (length > 0) {
        entry->ImageRead = true;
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
    // No such process: it ended before it could be asked. It keeps what came with it.
    if (!entry->WaitHandle && !process && GetLastError() == ERROR_INVALID_PARAMETER)
        entry->NotFound = true;
    return entry;
}

// Whether `fresh`, met under the id of `known`, is the same process: not when the
// known one has ended, nor when both start times are known and differ.
bool SameInstance(const TProcessEntry* known, const TProcessEntry* fresh)
{
    if (known->ProcessFlags & ProcessExited)
        return false;
    // One the system did not know, then a process it does know: a later one.
    if (known->NotFound && !fresh->NotFound)
        return false;
    return !(known->CreateTime && fresh->CreateTime && known->CreateTime != fresh->CreateTime);
}

// Takes what `fresh` learnt into `known` (the same instance): its logging flag as
// given, and every value it knows that `known` does not, or knows better.
void Merge(TProcessEntry* known, TProcessEntry* fresh)
{
    known->ProcessFlags = (known->ProcessFlags & ~ProcessLogged) | (fresh->ProcessFlags & ProcessLogged) |
                          (fresh->ProcessFlags & ProcessExited);
    if (fresh->NotFound)
        known->NotFound = true;
    bool placeholder = wcsncmp(fresh->ImagePath, L"<PID:", 5) == 0;
    if (fresh->ImageRead || (!known->ImageRead && !placeholder)) {
        wmemcpy(known->ImagePath, fresh->ImagePath, ProcessPathUnits);
        known->DisplayName = known->ImagePath + (fresh->DisplayName - fresh->ImagePath);
        known->ImageRead = fresh->ImageRead;
    }
    if (fresh->ParentKnown) {
        known->ParentPid = fresh->ParentPid;
        known->ParentKnown = true;
    }
    if (!known->CreateTime)
        known->CreateTime = fresh->CreateTime;
    if (fresh->Backend != ProcessFromSystem)
        known->Backend = fresh->Backend;
    if (fresh->Details) {
        HeapRelease(known->Details);
        known->Details = fresh->Details;
        fresh->Details = nullptr;
    }
    if (!known->WaitHandle) {
        known->WaitHandle = fresh->WaitHandle;
        fresh->WaitHandle = nullptr;
    }
    if (known->ProcessFlags & ProcessExited) {
        CloseWaitHandle(known);
        if (!known->ExitTime)
            known->ExitTime = fresh->ExitTime;
    }
}

}  // namespace

LONG QuerySystemProcesses(void* buffer, ULONG bytes, ULONG* neededBytes)
{
    return NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(SystemProcessInformationClass), buffer, bytes,
                                    neededBytes);
}

// The table relies on zeroed memory: new slots must read as null, and new entries must start
// without flags or a wait handle.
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
    InstanceChunks = nullptr;
    InstanceChunkCount = InstanceChunkCapacity = 0;
    InstanceCount = 0;
    InitializeCriticalSection(&Mutex);
    Lock(true);
    FillFromSnapshot();
    Unlock();
}

void TProcessList::Destroy()
{
    // Every entry stored is an instance: freed once, through the instance table.
    for (uint32_t chunk = 0; chunk < InstanceChunkCount; ++chunk) {
        for (uint32_t i = 0; i < ProcessInstanceChunk; ++i)
            FreeEntry(InstanceChunks[chunk][i]);
        HeapRelease(InstanceChunks[chunk]);
    }
    HeapRelease(InstanceChunks);
    InstanceChunks = nullptr;
    InstanceChunkCount = InstanceChunkCapacity = 0;
    InstanceCount = 0;
    HeapRelease(Slots);
    Slots = nullptr;
    HeapRelease(Opened);
    Opened = nullptr;
    OpenedCount = OpenedCapacity = 0;
    DeleteCriticalSection(&Mutex);
}

// The caller holds the lock. Gives the entry the next index; false when the table
// cannot hold another.
bool TProcessList::Register(TProcessEntry* entry)
{
    if (InstanceCount >= 0xFFFFFFFEu)
        return false;
    uint32_t index = InstanceCount + 1;
    uint32_t chunk = index >> ProcessInstanceChunkBits;
    if (chunk >= InstanceChunkCount) {
        if (InstanceChunkCount == InstanceChunkCapacity) {
            uint32_t grown = InstanceChunkCapacity ? InstanceChunkCapacity * 2 : 16;
            auto* bigger = static_cast<TProcessEntry***>(Allocate(static_cast<size_t>(grown) * sizeof(TProcessEntry**)));
            if (!bigger)
                return false;
            if (InstanceChunks)
                memcpy(bigger, InstanceChunks, static_cast<size_t>(InstanceChunkCount) * sizeof(TProcessEntry**));
            HeapRelease(InstanceChunks);
            InstanceChunks = bigger;
            InstanceChunkCapacity = grown;
        }
        auto* items = static_cast<TProcessEntry**>(Allocate(ProcessInstanceChunk * sizeof(TProcessEntry*)));
        if (!items)
            return false;
        InstanceChunks[InstanceChunkCount++] = items;
    }
    InstanceChunks[chunk][index & (ProcessInstanceChunk - 1)] = entry;
    entry->Instance = index;
    InstanceCount = index;
    return true;
}

TProcessEntry* TProcessList::Instance(uint32_t index)
{
    if (index == 0 || index > InstanceCount)
        return nullptr;
    return InstanceChunks[index >> ProcessInstanceChunkBits][index & (ProcessInstanceChunk - 1)];
}

TProcessEntry* TProcessList::OfEntry(const TLogEntry& entry)
{
    if (TProcessEntry* instance = Instance(EntryProcessInstance(entry)))
        return instance;
    return Get(entry.ProcessId);
}

// The caller holds the lock. An instance that no longer answers for its id: a later
// one took the id, or an opened log's process shadows it. Its rows keep it.
void TProcessList::Retire(TProcessEntry* entry)
{
    CloseWaitHandle(entry);
}

// Returns the nesting depth after entering, at least 1, or 0 when `wait` is false and another
// thread holds the lock. LockDepth is changed only while the lock is held, so it needs no atomic
// operation.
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
    // Counted down before leaving, while this thread still owns the lock.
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
    for (BOOL more = Process32FirstW(snapshot, &process); more; more = Process32NextW(snapshot, &process)) {
        // The snapshot's parent stands for a process that cannot be opened.
        TSystemProcessFacts facts{};
        facts.ParentPid = process.th32ParentProcessID;
        facts.ParentKnown = true;
        AddEntry(process.th32ProcessID, process.szExeFile, nullptr, true, ProcessFromSystem, &facts);
    }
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
    // Doubling starts from 1 because 0 would never grow. With MaxIndex 4096 and pid 10000, newMax
    // goes to 8192 and then 16384, and 16385 slots are allocated.
    uint64_t newMax = MaxIndex ? MaxIndex : 1;
    while (newMax < pid)
        newMax *= 2;
    auto* grown = static_cast<TProcessEntry**>(Allocate(static_cast<size_t>(newMax + 1) * sizeof(TProcessEntry*)));
    if (!grown) {
        RefusedFrom = pid;
        return false;
    }
    // Only the pointers move; the entries stay where they are, so pointers to them remain valid
    // through a growth.
    memcpy(grown, Slots, (static_cast<size_t>(MaxIndex) + 1) * sizeof(TProcessEntry*));
    HeapRelease(Slots);
    Slots = grown;
    MaxIndex = static_cast<uint32_t>(newMax);
    return true;
}

// Takes `entry` over: stores it as the id's instance, or takes what it learnt into the
// instance it turns out to be (and frees it). Answers the instance stored, null when
// there was no room (the entry is freed then).
TProcessEntry* TProcessList::Store(TProcessEntry* entry)
{
    Lock(true);
    TProcessEntry* stored = nullptr;
    if (!Slots)
        Slots = static_cast<TProcessEntry**>(Allocate((static_cast<size_t>(MaxIndex) + 1) * sizeof(TProcessEntry*)));
    if (Slots && Accepts(entry->Pid) && Grow(entry->Pid)) {
        TProcessEntry*& slot = Slots[entry->Pid];
        if (slot && SameInstance(slot, entry)) {
            Merge(slot, entry);
            stored = slot;
        } else if (Register(entry)) {
            if (slot) {
                // The id was handed out again: the earlier process has ended.
                if (!(slot->ProcessFlags & ProcessExited))
                    slot->ProcessFlags |= ProcessExited;
                Retire(slot);
            }
            slot = entry;
            stored = entry;
            entry = nullptr;
        }
    }
    Unlock();
    if (stored != entry)
        FreeEntry(entry);
    return stored;
}

bool TProcessList::AddEntry(uint64_t pid, const wchar_t* name, const char* ansiName, bool logging, uint8_t backend,
                            const TSystemProcessFacts* known)
{
    Lock(true);
    bool accepted = Accepts(pid);
    Unlock();
    if (!accepted)
        return false;
    // The process queries run before the lock is taken again, so that no reader
    // thread waits for them.
    TProcessEntry* entry = NewEntry(pid, name, ansiName, logging, backend, known, Allocate);
    if (!entry)
        return false;
    return Store(entry) != nullptr;
}

bool TProcessList::Add(uint64_t pid, const wchar_t* name, bool logging)
{
    return AddEntry(pid, name, nullptr, logging, ProcessFromSystem, nullptr);
}

bool TProcessList::Add(uint64_t pid, const char* ansiName, bool logging)
{
    return AddEntry(pid, nullptr, ansiName, logging, ProcessFromSystem, nullptr);
}

bool TProcessList::AddReported(uint64_t pid, const char* ansiName, bool logging, uint8_t backend)
{
    return AddEntry(pid, nullptr, ansiName, logging, backend, nullptr);
}

bool TProcessList::Put(uint64_t pid, const wchar_t* imagePath, uint32_t displayOffset, uint32_t flags)
{
    TProcessFacts facts{};
    facts.Pid = pid;
    facts.ProcessFlags = flags;
    facts.ImagePath = imagePath;
    facts.DisplayOffset = displayOffset;
    return PutInstance(facts) != 0;
}

namespace {

bool SameText(const wchar_t* a, const wchar_t* b)
{
    return (!a && !b) || (a && b && wcscmp(a, b) == 0);
}

// Whether an opened instance is the one `facts` describe, in every field a file keeps.
bool Describes(const TProcessEntry* entry, const TProcessFacts& facts, size_t pathUnits)
{
    if (entry->Pid != facts.Pid || entry->ProcessFlags != facts.ProcessFlags || entry->CreateTime != facts.CreateTime ||
        entry->ExitTime != facts.ExitTime || entry->ParentKnown != facts.ParentKnown ||
        entry->ParentPid != facts.ParentPid || entry->Backend != facts.Backend ||
        static_cast<size_t>(entry->DisplayName - entry->ImagePath) != (facts.DisplayOffset <= pathUnits ? facts.DisplayOffset : 0) ||
        wcsncmp(entry->ImagePath, facts.ImagePath, pathUnits) != 0 || entry->ImagePath[pathUnits] != L'\0')
        return false;
    const TProcessDetails* details = entry->Details;
    const TProcessDetailFacts& wanted = facts.Details;
    if (!details)
        return !wanted.CommandLine && !wanted.UserName && !wanted.UserSid && !wanted.Known;
    return SameText(details->CommandLine, wanted.CommandLine) && SameText(details->UserName, wanted.UserName) &&
           SameText(details->UserSid, wanted.UserSid) && details->Known == wanted.Known &&
           details->SessionId == wanted.SessionId && details->IntegrityRid == wanted.IntegrityRid &&
           details->Wow64 == wanted.Wow64;
}

}  // namespace

uint32_t TProcessList::PutInstance(const TProcessFacts& facts)
{
    size_t length = wcsnlen(facts.ImagePath, ProcessPathUnits - 1);

    // An entry as large as its path: a file of many short process records costs a
    // small multiple of its size.
    size_t bytes = offsetof(TProcessEntry, ImagePath) + (length + 1) * sizeof(wchar_t);
    auto* entry = static_cast<TProcessEntry*>(Allocate(bytes));
    if (!entry)
        return 0;
    entry->Pid = facts.Pid;
    entry->ProcessFlags = facts.ProcessFlags;
    wmemcpy(entry->ImagePath, facts.ImagePath, length);
    entry->ImagePath[length] = L'\0';
    entry->DisplayName = entry->ImagePath + (facts.DisplayOffset <= length ? facts.DisplayOffset : 0);
    entry->ParentPid = facts.ParentPid;
    entry->ParentKnown = facts.ParentKnown;
    entry->Backend = facts.Backend;
    entry->CreateTime = facts.CreateTime;
    entry->ExitTime = facts.ExitTime;
    const TProcessDetailFacts& details = facts.Details;
    if (details.CommandLine || details.UserName || details.UserSid || details.Known) {
        entry->Details = MakeProcessDetails(details, Allocate);
        if (!entry->Details) {
            FreeEntry(entry);
            return 0;
        }
    }
    if (!StoreOpened(entry)) {
        FreeEntry(entry);
        return 0;
    }
    return entry->Instance;
}

// Grows Opened to `capacity` pointers; false when there is no memory for it.
bool TProcessList::GrowOpened(uint32_t capacity)
{
    auto* bigger = static_cast<TProcessEntry**>(Allocate(static_cast<size_t>(capacity) * sizeof(TProcessEntry*)));
    if (!bigger)
        return false;
    if (Opened)
        memcpy(bigger, Opened, static_cast<size_t>(OpenedCount) * sizeof(TProcessEntry*));
    HeapRelease(Opened);
    Opened = bigger;
    OpenedCapacity = capacity;
    return true;
}

void TProcessList::ReserveOpened(size_t more)
{
    Lock(true);
    if (more < 0x40000000u - OpenedCount && OpenedCount + more > OpenedCapacity)
        GrowOpened(static_cast<uint32_t>(OpenedCount + more));
    Unlock();
}

uint32_t TProcessList::FindOpenedInstance(const TProcessFacts& facts)
{
    size_t length = wcsnlen(facts.ImagePath, ProcessPathUnits - 1);
    Lock(true);
    SortOpened();
    uint32_t found = 0;
    TProcessEntry** end = Opened + OpenedCount;
    TProcessEntry** at = std::lower_bound(Opened, end, facts.Pid,
                                          [](const TProcessEntry* item, uint64_t pid) { return item->Pid < pid; });
    for (; at < end && (*at)->Pid == facts.Pid; ++at)
        if (Describes(*at, facts, length))
            found = (*at)->Instance;
    Unlock();
    return found;
}

void TProcessList::RenewOpened(uint32_t index)
{
    Lock(true);
    if (TProcessEntry* entry = Instance(index)) {
        entry->PutOrder = NextPutOrder++;
        OpenedSorted = false;
        if (Slots && entry->Pid <= MaxIndex && Slots[entry->Pid]) {
            Retire(Slots[entry->Pid]);
            Slots[entry->Pid] = nullptr;
        }
    }
    Unlock();
}

bool TProcessList::StoreOpened(TProcessEntry* entry)
{
    Lock(true);
    bool stored = false;
    if (OpenedCount == OpenedCapacity && OpenedCapacity < 0x40000000u) {
        GrowOpened(OpenedCapacity ? OpenedCapacity * 2 : 64);
    }
    if (OpenedCount < OpenedCapacity && Register(entry)) {
        entry->PutOrder = NextPutOrder++;
        if (OpenedSorted && OpenedCount && Opened[OpenedCount - 1]->Pid >= entry->Pid)
            OpenedSorted = false;
        Opened[OpenedCount++] = entry;
        // The file's name for the id wins over what this machine knew of it, until a
        // live process with that id is met again.
        if (Slots && entry->Pid <= MaxIndex && Slots[entry->Pid]) {
            Retire(Slots[entry->Pid]);
            Slots[entry->Pid] = nullptr;
        }
        stored = true;
    }
    Unlock();
    return stored;
}

// The caller holds the lock. Sorts by id, and the entries of one id in the order put:
// the last answers for the id, the earlier ones are instances rows still name.
void TProcessList::SortOpened()
{
    if (OpenedSorted)
        return;
    std::sort(Opened, Opened + OpenedCount, [](const TProcessEntry* a, const TProcessEntry* b) {
        return a->Pid != b->Pid ? a->Pid < b->Pid : a->PutOrder < b->PutOrder;
    });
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
    // The last entry of the id: the first one past it, less one.
    uint32_t low = 0, high = OpenedCount;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (Opened[middle]->Pid <= pid)
            low = middle + 1;
        else
            high = middle;
    }
    return low > 0 && Opened[low - 1]->Pid == pid ? Opened[low - 1] : nullptr;
}

void TProcessList::MarkExited(uint64_t pid)
{
    Lock(true);
    // A process of this machine: an opened log's processes have ended already.
    if (TProcessEntry* entry = Live(pid)) {
        if (!(entry->ProcessFlags & ProcessExited))
            entry->ExitTime = Now();
        entry->ProcessFlags |= ProcessExited;
        CloseWaitHandle(entry);
    }
    Unlock();
}

bool TProcessList::IsLogged(uint64_t pid)
{
    return IsLogged(pid, nullptr);
}

bool TProcessList::IsLogged(uint64_t pid, uint32_t* instance)
{
    if (instance)
        *instance = 0;
    Lock(true);
    // Only a process of this machine answers: a request of an id that an opened log
    // names comes from a live process, which becomes an instance of its own.
    if (TProcessEntry* entry = Live(pid)) {
        bool logged = (entry->ProcessFlags & ProcessLogged) != 0;
        if (instance)
            *instance = entry->Instance;
        Unlock();
        return logged;
    }
    bool accepted = Accepts(pid);
    Unlock();
    if (!accepted)
        return false;

    // An unknown process: its queries run without the lock, as in Add.
    TProcessEntry* fresh =
        NewEntry(pid, nullptr, nullptr, FilterSettings.LogNewProcesses != 0, ProcessFromSystem, nullptr, Allocate);
    if (!fresh)
        return false;
    bool logged = false;
    Lock(true);
    if (TProcessEntry* known = Live(pid)) {
        // Another thread met the process meanwhile; its entry stands.
        logged = (known->ProcessFlags & ProcessLogged) != 0;
        if (instance)
            *instance = known->Instance;
    } else if (TProcessEntry* stored = Store(fresh)) {
        LogList.MarkProcessListChanged();
        logged = (stored->ProcessFlags & ProcessLogged) != 0;
        if (instance)
            *instance = stored->Instance;
        fresh = nullptr;
    } else {
        fresh = nullptr;  // Store freed it
    }
    Unlock();
    FreeEntry(fresh);
    return logged;
}

TProcessEntry* TProcessList::Live(uint64_t pid)
{
    return Slots && pid <= MaxIndex ? Slots[pid] : nullptr;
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
        uint64_t at = position++ - slotCount;
        TProcessEntry* entry = Opened[at];
        bool shadowed = Slots && entry->Pid <= MaxIndex && Slots[entry->Pid];
        bool superseded = at + 1 < OpenedCount && Opened[at + 1]->Pid == entry->Pid;
        if (!shadowed && !superseded)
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
            TSystemProcessFacts facts{};
            facts.ParentPid = reinterpret_cast<uintptr_t>(record->InheritedFromUniqueProcessId);
            facts.ParentKnown = true;
            facts.CreateTime = static_cast<uint64_t>(record->CreateTime.QuadPart);
            facts.SessionId = record->SessionId;
            facts.SessionKnown = true;
            TProcessEntry* known = Get(pid);
            // A start time other than the known one: the id names another process now.
            bool reused = known && known->CreateTime && facts.CreateTime && known->CreateTime != facts.CreateTime;
            if (!known || reused || (known->ProcessFlags & ProcessExited)) {
                wchar_t name[264];
                size_t units = record->ImageName.Buffer ? record->ImageName.Length / sizeof(wchar_t) : 0;
                if (units > 263)
                    units = 263;
                wmemcpy(name, record->ImageName.Buffer ? record->ImageName.Buffer : L"", units);
                name[units] = L'\0';
                if (reused && !(known->ProcessFlags & ProcessExited)) {
                    known->ProcessFlags |= ProcessExited;
                    known->ExitTime = Now();
                    CloseWaitHandle(known);
                }
                AddEntry(pid, name, nullptr, FilterSettings.LogNewProcesses != 0, ProcessFromSystem, &facts);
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
    // Every instance, earlier ones of a reused id too: the rows they issued follow.
    Lock(true);
    for (uint32_t index = 1; index <= InstanceCount; ++index) {
        TProcessEntry* entry = Instance(index);
        if (!entry)
            continue;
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

// Records the wanted order only; the slots stay in pid order. From the initial column 0 ascending,
// choosing 0 turns it descending, and choosing 2 after that starts ascending again.
void TProcessList::ToggleSort(uint32_t column)
{
    if (column == SortColumn) {
        SortAscending = !SortAscending;
    } else {
        SortColumn = column;
        SortAscending = 1;
    }
}
