// Every process the program has seen, indexed directly by process id.
#pragma once
#include <windows.h>
#include <cstdint>

constexpr uint32_t ProcessLogged = 0x1;
constexpr uint32_t ProcessExited = 0x2;
constexpr uint32_t ProcessPathUnits = 260;
constexpr uint32_t InitialProcessMaxIndex = 4096;
// Windows hands out process ids below 2^26 (multiples of 4, taken from the same id
// table as thread ids). A larger id in a driver record is garbage: storing it would
// grow the directly indexed slot array to gigabytes. Ids that are not multiples of 4
// are accepted: they cost no more than their neighbours, and refusing one would hide
// every request of that process.
constexpr uint64_t ProcessIdLimit = 1ull << 26;

struct TProcessEntry {
    uint64_t Pid;
    HANDLE WaitHandle;  // SYNCHRONIZE handle while the process runs, else null
    uint32_t ProcessFlags;
    uint32_t PutOrder;  // an opened log's process: which Put came last for an id
    wchar_t* DisplayName;  // file-name part of ImagePath, or ImagePath itself
    uint64_t ParentPid;    // the process that started this one, when ParentKnown
    bool ParentKnown;
    uint64_t CreateTime;  // FILETIME (UTC) the process started; 0 when unknown
    uint64_t ExitTime;    // FILETIME (UTC) it was seen ended; 0 while running or unknown
    // Room for ProcessPathUnits units; an entry of an opened log has room only for its
    // own path and terminator, so the path stays the last field.
    wchar_t ImagePath[ProcessPathUnits];
};

// Fills `buffer` with the system's process records (SYSTEM_PROCESS_INFORMATION);
// answers as NtQuerySystemInformation does. Tests pass their own list.
using TSystemProcessQuery = LONG (*)(void* buffer, ULONG bytes, ULONG* neededBytes);
LONG QuerySystemProcesses(void* buffer, ULONG bytes, ULONG* neededBytes);

// Zero-filled process-heap blocks for the slot array and the entries (released with
// HeapRelease). Tests pass their own to count requests or make one fail.
using TProcessAllocation = void* (*)(size_t bytes);
void* AllocateProcessMemory(size_t bytes);

struct TProcessList {
    TProcessEntry** Slots;
    uint32_t MaxIndex;  // Slots holds MaxIndex + 1 pointers
    uint64_t Cursor;  // 64-bit so that it can stand past a MaxIndex of 0xFFFFFFFF
    CRITICAL_SECTION Mutex;  // guards every field and entry; recursive for its owner
    uint32_t LockDepth;
    uint32_t SortColumn;  // 0 process id, 1 name
    uint32_t SortAscending;
    TSystemProcessQuery QueryProcesses;
    TProcessAllocation Allocate;
    // Ids from here up are refused at once: ProcessIdLimit, lowered to the smallest id
    // for which the slot array could not grow, so that a repeat costs neither another
    // allocation nor process queries. A refresh from the system tries again.
    uint64_t RefusedFrom;
    // The processes of opened log files, by id, apart from Slots: a file may name any
    // id, and a table indexed by id would cost by the largest one, not by how many
    // there are. Sorted on the first look after a Put; an id that Slots holds is
    // shadowed by it.
    TProcessEntry** Opened;
    uint32_t OpenedCount;
    uint32_t OpenedCapacity;
    bool OpenedSorted;
    uint32_t NextPutOrder;

    // Takes the lock and fills the table from a process snapshot.
    void Create(TSystemProcessQuery query = QuerySystemProcesses, TProcessAllocation allocate = AllocateProcessMemory);
    void Destroy();

    // Returns the lock depth; nonzero means held.
    uint32_t Lock(bool wait);
    void Unlock();

    DWORD FillFromSnapshot();
    // The process's own image path is preferred over the name given. False when the
    // entry could not be stored (no memory, or a refused id).
    bool Add(uint64_t pid, const wchar_t* name, bool logging);
    bool Add(uint64_t pid, const char* ansiName, bool logging);
    // Stores a process as another machine or an earlier run knew it: the given path
    // and flags, without asking the system about the id. False when not stored.
    bool Put(uint64_t pid, const wchar_t* imagePath, uint32_t displayOffset, uint32_t flags);
    void MarkExited(uint64_t pid);
    bool IsLogged(uint64_t pid);
    TProcessEntry* Get(uint64_t pid);
    TProcessEntry* First();
    TProcessEntry* Next();
    // Every entry that Get can answer, exited ones too: Slots in id order, then the
    // opened ones not shadowed, in id order. `position` starts at 0. The caller holds
    // the lock.
    TProcessEntry* Walk(uint64_t& position);
    // The caller holds the lock.
    void RefreshFromSystem();
    void SetAllNotLogged(bool logNewProcesses);
    // Sets or clears the logging flag of every entry.
    void SetLoggingOfAll(bool logged);
    // Sorts the opened processes and frees those a later Put replaced: called after a
    // file's processes are put, so that opening again and again holds one set.
    void SettleOpened();
    void ToggleSort(uint32_t column);

private:
    bool AddEntry(uint64_t pid, const wchar_t* name, const char* ansiName, bool logging);
    bool Accepts(uint64_t pid);
    bool Grow(uint64_t pid);
    bool Store(TProcessEntry* entry);
    bool StoreOpened(TProcessEntry* entry);
    void SortOpened();
    TProcessEntry* FindOpened(uint64_t pid);
};

extern TProcessList ProcessList;
